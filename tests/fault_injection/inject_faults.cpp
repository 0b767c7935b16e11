// Loaded with LD_PRELOAD into the tool, makes one of its system calls fail.
//
//   TOVRUN_FAULT_AT=N        the Nth call (counting from 1) of those below
//                            that the thread TOVRUN_FAULT_THREAD makes
//   TOVRUN_FAULT_THREAD=K    0 (the default) for the main thread, K for the
//                            Kth thread the tool starts (counting from 1):
//                            each thread's calls come in the same order in
//                            every run, where their interleaving does not
//   TOVRUN_FAULT=ERRNO       EIO, ENOSPC or EINTR: the call fails with it;
//                            SHORT: the Nth read or write moves half its bytes;
//                            SIGTERM: the calling thread gets SIGTERM, and
//                            the call is then made as it was asked
//   TOVRUN_FAULT_REPORT=FILE where to note the call that was made to fail
//   TOVRUN_NO_TMPFILE=1      O_TMPFILE fails with EOPNOTSUPP, as on a file
//                            system without it (such calls are not counted)
//   TOVRUN_PATH_NOT_FOUND=1  open with O_PATH fails with ENOENT, as when a
//                            name is planted just after the kernel looked
//                            (such calls are not counted)
//   TOVRUN_REFUSE_THREAD=K   the Kth thread the tool starts (counting from
//                            1), or every one for 0, cannot be started
//                            (EAGAIN), as when the process may have no more;
//                            noted in the report (such calls are not counted)
//
// Without TOVRUN_FAULT_AT every call goes through unchanged. The calls are
// all those the tool makes on files and descriptors (nm -D lists them).
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every real function is looked up once, while the library is loaded, and
// the plan read then too, so that an intercepted call takes no lock. The
// tool's signal handler calls unlinkat, and a lookup takes the dynamic
// loader's lock: a signal landing while the code it interrupts is halfway
// through taking or letting go of that lock would leave a lookup in the
// handler waiting for itself for good.
template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

enum class Fault { None, Errno, Short, Signal };

struct Plan {
    long at = 0;
    long thread = 0;
    Fault fault = Fault::None;
    int error = 0;
    const char* report = nullptr;
    bool noTmpfile = false;
    bool pathNotFound = false;
    long refusedThread = -1;  // none
};

const Plan thePlan = [] {
    Plan p;
    p.noTmpfile = std::getenv("TOVRUN_NO_TMPFILE") != nullptr;
    p.pathNotFound = std::getenv("TOVRUN_PATH_NOT_FOUND") != nullptr;
    p.report = std::getenv("TOVRUN_FAULT_REPORT");
    if (const char* refused = std::getenv("TOVRUN_REFUSE_THREAD")) p.refusedThread = std::strtol(refused, nullptr, 10);
    const char* at = std::getenv("TOVRUN_FAULT_AT");
    const char* fault = std::getenv("TOVRUN_FAULT");
    if (at == nullptr || fault == nullptr) return p;
    p.at = std::strtol(at, nullptr, 10);
    if (const char* thread = std::getenv("TOVRUN_FAULT_THREAD")) p.thread = std::strtol(thread, nullptr, 10);
    if (std::strcmp(fault, "SHORT") == 0) {
        p.fault = Fault::Short;
    } else if (std::strcmp(fault, "SIGTERM") == 0) {
        p.fault = Fault::Signal;
    } else {
        p.fault = Fault::Errno;
        p.error = std::strcmp(fault, "EIO") == 0      ? EIO
                  : std::strcmp(fault, "ENOSPC") == 0 ? ENOSPC
                                                      : EINTR;
    }
    return p;
}();

const auto real_open = Real<int (*)(const char*, int, ...)>("open");
const auto real_openat = Real<int (*)(int, const char*, int, ...)>("openat");
const auto real_fcntl = Real<int (*)(int, int, ...)>("fcntl");
const auto real_read = Real<ssize_t (*)(int, void*, size_t)>("read");
const auto real_write = Real<ssize_t (*)(int, const void*, size_t)>("write");
const auto real_close = Real<int (*)(int)>("close");
const auto real_pthread_create =
    Real<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");

// Notes the injected call, with the real open and write, so that the test
// knows the fault was reached.
void Report(const char* call, int fd) {
    if (thePlan.report == nullptr) return;
    const int file = real_open(thePlan.report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) return;
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "thread %ld, call %ld: %s(%d)\n", thePlan.thread, thePlan.at, call, fd);
    if (length > 0) real_write(file, line, static_cast<size_t>(length));
    real_close(file);
}

// The thread that loaded the library: the main one.
const pthread_t theMainThread = pthread_self();

// The number StartNumbered gave this thread, 0 for none. Initial-exec, as a
// preloaded library may have it: reaching it then takes no lock and
// allocates nothing, as the dynamic model may.
[[gnu::tls_model("initial-exec")]] thread_local long numberOfThisThread = 0;
[[gnu::tls_model("initial-exec")]] thread_local long callsOfThisThread = 0;

// 0 for the main thread, K for the Kth that the tool started, -1 for one
// that is neither (past the numbered ones).
long ThisThread() {
    if (numberOfThisThread != 0) return numberOfThisThread;
    return pthread_equal(pthread_self(), theMainThread) ? 0 : -1;
}

// Whether this call is the one to fail. A short transfer only makes sense
// for read and write, so only they are counted then.
bool IsTheOne(bool movesBytes) {
    if (thePlan.fault == Fault::None || (thePlan.fault == Fault::Short && !movesBytes)) return false;
    if (ThisThread() != thePlan.thread || ++callsOfThisThread != thePlan.at) return false;
    if (thePlan.fault != Fault::Signal) return true;
    // Pending while the thread holds the signal back, and ending the run
    // (or running its handler) once it lets it through.
    Report("SIGTERM before", -1);
    ::raise(SIGTERM);
    return false;
}

int Failed(const char* call, int fd) {
    Report(call, fd);
    errno = thePlan.error;
    return -1;
}

bool RefusedTmpfile(int flags) {
    if (!thePlan.noTmpfile || (flags & O_TMPFILE) != O_TMPFILE) return false;
    errno = EOPNOTSUPP;
    return true;
}

bool PathNotFound(int flags) {
    if (!thePlan.pathNotFound || (flags & O_PATH) == 0) return false;
    errno = ENOENT;
    return true;
}

// A started thread learns its number before it runs what it was given.
// The slots are fixed, so that starting one allocates nothing; a thread past
// them is never counted.
struct ThreadStart {
    void* (*start)(void*);
    void* argument;
    long number;
};
constexpr long kNumberedThreads = 16;
ThreadStart threadStarts[kNumberedThreads];

void* StartNumbered(void* slot) {
    const ThreadStart& started = *static_cast<const ThreadStart*>(slot);
    numberOfThisThread = started.number;
    return started.start(started.argument);
}

// The mode is there only when the call may create a file.
#define TOVRUN_MODE_ARGUMENT(flags, mode)                                    \
    int mode = 0;                                                            \
    if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {    \
        va_list rest;                                                        \
        va_start(rest, flags);                                               \
        mode = va_arg(rest, int);                                            \
        va_end(rest);                                                        \
    }

}  // namespace

// One definition per call: it fails when it is the one, and otherwise goes
// to the real function. `exceptions` matches the C library's declaration.
#define TOVRUN_INTERCEPT(result, name, fd, parameters, arguments, exceptions) \
    namespace {                                                              \
    const auto real_##name = Real<result(*) parameters>(#name);             \
    }                                                                        \
    extern "C" result name parameters exceptions {                           \
        if (IsTheOne(false)) return Failed(#name, fd);                       \
        return real_##name arguments;                                        \
    }

TOVRUN_INTERCEPT(int, fstat, fd, (int fd, struct stat* status), (fd, status), noexcept)
TOVRUN_INTERCEPT(int, stat, -1, (const char* path, struct stat* status), (path, status), noexcept)
TOVRUN_INTERCEPT(int, fstatat, dir, (int dir, const char* path, struct stat* status, int flags),
                 (dir, path, status, flags), noexcept)
TOVRUN_INTERCEPT(int, statx, dir, (int dir, const char* path, int flags, unsigned mask, struct statx* status),
                 (dir, path, flags, mask, status), noexcept)
TOVRUN_INTERCEPT(int, ftruncate, fd, (int fd, off_t length), (fd, length), noexcept)
TOVRUN_INTERCEPT(int, fallocate, fd, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length), )
TOVRUN_INTERCEPT(int, fstatfs, fd, (int fd, struct statfs* status), (fd, status), noexcept)
TOVRUN_INTERCEPT(int, faccessat, dir, (int dir, const char* path, int mode, int flags), (dir, path, mode, flags),
                 noexcept)
TOVRUN_INTERCEPT(int, fchmod, fd, (int fd, mode_t mode), (fd, mode), noexcept)
TOVRUN_INTERCEPT(int, fchown, fd, (int fd, uid_t owner, gid_t group), (fd, owner, group), noexcept)
TOVRUN_INTERCEPT(ssize_t, readlinkat, dir, (int dir, const char* path, char* target, size_t size),
                 (dir, path, target, size), noexcept)
TOVRUN_INTERCEPT(ssize_t, flistxattr, fd, (int fd, char* names, size_t size), (fd, names, size), noexcept)
TOVRUN_INTERCEPT(ssize_t, fgetxattr, fd, (int fd, const char* name, void* value, size_t size), (fd, name, value, size),
                 noexcept)
TOVRUN_INTERCEPT(int, fsetxattr, fd, (int fd, const char* name, const void* value, size_t size, int flags),
                 (fd, name, value, size, flags), noexcept)
TOVRUN_INTERCEPT(int, fremovexattr, fd, (int fd, const char* name), (fd, name), noexcept)
TOVRUN_INTERCEPT(int, linkat, to, (int from, const char* path, int to, const char* name, int flags),
                 (from, path, to, name, flags), noexcept)
TOVRUN_INTERCEPT(int, renameat, dir, (int dir, const char* from, int toDir, const char* to), (dir, from, toDir, to),
                 noexcept)
TOVRUN_INTERCEPT(int, unlinkat, dir, (int dir, const char* path, int flags), (dir, path, flags), noexcept)
// glibc declares poll's array write-only, though poll reads the descriptors
// in it first, as this does; g++ takes the read for one of memory not yet set.
namespace {
const auto real_poll = Real<int (*)(pollfd*, nfds_t, int)>("poll");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    if (IsTheOne(false)) return Failed("poll", fds->fd);
    return real_poll(fds, count, timeout);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

extern "C" {

int open(const char* path, int flags, ...) {
    TOVRUN_MODE_ARGUMENT(flags, mode)
    if (RefusedTmpfile(flags) || PathNotFound(flags)) return -1;
    if (IsTheOne(false)) return Failed("open", -1);
    return real_open(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    TOVRUN_MODE_ARGUMENT(flags, mode)
    if (RefusedTmpfile(flags)) return -1;
    if (IsTheOne(false)) return Failed("openat", dir);
    return real_openat(dir, path, flags, mode);
}

int fcntl(int fd, int command, ...) {
    va_list rest;
    va_start(rest, command);
    void* argument = va_arg(rest, void*);  // an int or a pointer: passed on as it came
    va_end(rest);
    if (IsTheOne(false)) return Failed("fcntl", fd);
    return real_fcntl(fd, command, argument);
}

ssize_t read(int fd, void* buffer, size_t count) {
    if (IsTheOne(true)) {
        if (thePlan.fault == Fault::Errno) return Failed("read", fd);
        Report("short read", fd);
        count = count > 1 ? count / 2 : count;
    }
    return real_read(fd, buffer, count);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    if (IsTheOne(true)) {
        if (thePlan.fault == Fault::Errno) return Failed("write", fd);
        Report("short write", fd);
        count = count > 1 ? count / 2 : count;
    }
    return real_write(fd, bytes, count);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) noexcept {
    static std::atomic<long> starts = 0;
    const long refused = thePlan.refusedThread;
    const long nth = ++starts;
    if (refused == 0 || refused == nth) {
        Report("pthread_create", -1);
        return EAGAIN;
    }
    if (nth > kNumberedThreads) return real_pthread_create(thread, attributes, start, argument);
    ThreadStart& slot = threadStarts[nth - 1];
    slot = {start, argument, nth};
    return real_pthread_create(thread, attributes, StartNumbered, &slot);
}

int close(int fd) {
    if (IsTheOne(false)) {
        // Linux frees the descriptor even when close reports an error.
        real_close(fd);
        return Failed("close", fd);
    }
    return real_close(fd);
}

}  // extern "C"
