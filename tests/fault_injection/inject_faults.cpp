// Loaded with LD_PRELOAD into the tool, makes one of its system calls fail.
//
//   TOVRUN_FAULT_AT=N        the Nth call (counting from 1) of open, read,
//                            write and close
//   TOVRUN_FAULT=ERRNO       EIO, ENOSPC or EINTR: the call fails with it;
//                            SHORT: the Nth read or write moves half its bytes
//   TOVRUN_FAULT_REPORT=FILE where to note the call that was made to fail
//
// Without TOVRUN_FAULT_AT every call goes through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using CloseFunction = int (*)(int);

enum class Fault { None, Errno, Short };

struct Plan {
    long at = 0;
    Fault fault = Fault::None;
    int error = 0;
    const char* report = nullptr;
};

const Plan& ThePlan() {
    static const Plan plan = [] {
        Plan p;
        const char* at = std::getenv("TOVRUN_FAULT_AT");
        const char* fault = std::getenv("TOVRUN_FAULT");
        if (at == nullptr || fault == nullptr) return p;
        p.at = std::strtol(at, nullptr, 10);
        p.report = std::getenv("TOVRUN_FAULT_REPORT");
        if (std::strcmp(fault, "SHORT") == 0) {
            p.fault = Fault::Short;
        } else {
            p.fault = Fault::Errno;
            p.error = std::strcmp(fault, "EIO") == 0      ? EIO
                      : std::strcmp(fault, "ENOSPC") == 0 ? ENOSPC
                                                          : EINTR;
        }
        return p;
    }();
    return plan;
}

// Notes the injected call, with the real open and write, so that the test
// knows the fault was reached.
void Report(const char* call, int fd) {
    const Plan& plan = ThePlan();
    if (plan.report == nullptr) return;
    const int file = Real<OpenFunction>("open")(plan.report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) return;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "call %ld: %s(%d)\n", plan.at, call, fd);
    if (length > 0) Real<WriteFunction>("write")(file, line, static_cast<size_t>(length));
    Real<CloseFunction>("close")(file);
}

// Whether this call is the one to fail. A short transfer only makes sense
// for read and write, so only they are counted then.
bool IsTheOne(bool movesBytes) {
    const Plan& plan = ThePlan();
    if (plan.fault == Fault::None || (plan.fault == Fault::Short && !movesBytes)) return false;
    static long calls = 0;
    return ++calls == plan.at;
}

int Failed(const char* call, int fd) {
    Report(call, fd);
    errno = ThePlan().error;
    return -1;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    // The mode is there only when the call may create a file.
    int mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    if (IsTheOne(false)) return Failed("open", -1);
    return Real<OpenFunction>("open")(path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
    if (IsTheOne(true)) {
        if (ThePlan().fault == Fault::Errno) return Failed("read", fd);
        Report("short read", fd);
        count = count > 1 ? count / 2 : count;
    }
    return Real<ReadFunction>("read")(fd, buffer, count);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    if (IsTheOne(true)) {
        if (ThePlan().fault == Fault::Errno) return Failed("write", fd);
        Report("short write", fd);
        count = count > 1 ? count / 2 : count;
    }
    return Real<WriteFunction>("write")(fd, bytes, count);
}

int close(int fd) {
    if (IsTheOne(false)) {
        // Linux frees the descriptor even when close reports an error.
        Real<CloseFunction>("close")(fd);
        return Failed("close", fd);
    }
    return Real<CloseFunction>("close")(fd);
}

}  // extern "C"
