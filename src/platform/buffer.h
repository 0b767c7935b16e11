#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

// The kernel's page: the unit in which it moves file data, and copies it
// fastest when both the memory and the file offset are aligned to it.
inline constexpr std::size_t kPageSize = 4096;

// Memory aligned to the page, `size` a multiple of it; null when there is
// none to be had. Given back with FreePages.
char* AllocatePages(std::size_t size);
void FreePages(char* memory);

// Memory for the run's blocks: aligned to the page, not zero-filled, and
// allocated without exceptions, so that a lack of memory is a value the
// run can report before it touches any file.
class Buffer {
public:
    Buffer() = default;  // holds nothing

    // Empty when the memory cannot be had; a size of 0 allocates nothing.
    static std::optional<Buffer> Allocate(std::size_t size) {
        if (size == 0) return Buffer(nullptr, 0);
        const std::size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
        char* memory = AllocatePages(rounded);
        if (memory == nullptr) return std::nullopt;
        return Buffer(memory, size);
    }

    std::span<char> bytes() const { return {memory_.get(), size_}; }

private:
    struct Free {
        void operator()(char* memory) const { FreePages(memory); }
    };
    Buffer(char* memory, std::size_t size) : memory_(memory), size_(size) {}

    std::unique_ptr<char, Free> memory_;
    std::size_t size_ = 0;
};
