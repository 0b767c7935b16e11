/*
 * Takes page-aligned memory from the C heap and returns it there.
 */
#include <cstdlib>

#include "platform/buffer.h"

char* AllocatePages(std::size_t size) { return static_cast<char*>(std::aligned_alloc(kPageSize, size)); }

void FreePages(char* memory) { std::free(memory); }
