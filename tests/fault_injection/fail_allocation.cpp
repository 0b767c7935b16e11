// Loaded with LD_PRELOAD into the tool, makes one of its allocations fail,
// as when memory has run out: malloc returns null with ENOMEM, and the C++
// library's operator new throws std::bad_alloc.
//
//   TOVRUN_FAIL_ALLOCATION=K  the Kth malloc (counting from 1) from the
//                             tool's first fcntl on; allocations before it
//                             are the loader's and the libraries' own
//   TOVRUN_FAULT_REPORT=FILE  where to note that the allocation was failed
//
// A library of its own, apart from inject_faults: a malloc of the tests'
// would stand between a sanitizer's runtime and the tool, and these tests
// do not run under one.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(size_t size);

namespace {

const long failedAllocation = [] {
    const char* failed = std::getenv("TOVRUN_FAIL_ALLOCATION");
    return failed == nullptr ? 0L : std::strtol(failed, nullptr, 10);
}();
const char* const report = std::getenv("TOVRUN_FAULT_REPORT");
const auto real_fcntl = reinterpret_cast<int (*)(int, int, ...)>(dlsym(RTLD_NEXT, "fcntl"));

std::atomic<bool> toolHasStarted = false;

void Report() {
    if (report == nullptr) return;
    const int file = ::open(report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) return;
    constexpr char kLine[] = "malloc\n";
    static_cast<void>(::write(file, kLine, sizeof kLine - 1));
    ::close(file);
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    static std::atomic<long> allocations = 0;
    if (failedAllocation != 0 && toolHasStarted && ++allocations == failedAllocation) {
        Report();
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

int fcntl(int fd, int command, ...) {
    toolHasStarted = true;
    va_list rest;
    va_start(rest, command);
    void* argument = va_arg(rest, void*);  // an int or a pointer: passed on as it came
    va_end(rest);
    return real_fcntl(fd, command, argument);
}

}  // extern "C"
