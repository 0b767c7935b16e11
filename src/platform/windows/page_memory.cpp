#include <malloc.h>

#include "platform/buffer.h"

// The C run-time has no aligned_alloc: its aligned blocks need their own free.
char* AllocatePages(std::size_t size) { return static_cast<char*>(::_aligned_malloc(size, kPageSize)); }

void FreePages(char* memory) { ::_aligned_free(memory); }
