#include "platform/linux/removal_on_signal.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The signals whose default action ends the process, the real-time ones
// (SIGRTMIN to SIGRTMAX, which are known only at run time) apart.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};

template <typename Each>
void ForEachEndingSignal(Each each) {
    for (const int signal : kEndingSignals) each(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

// What the handler removes. Written only while the signals are held, so
// the handler never sees half of it.
volatile std::sig_atomic_t armedDirectory = -1;
char armedName[256];

void RemoveAndStop(int signal) {
    const int savedErrno = errno;
    if (armedDirectory >= 0) ::unlinkat(armedDirectory, armedName, 0);
    errno = savedErrno;
    // SA_RESETHAND has put the default action back: the signal, pending
    // until the handler returns, then ends the process.
    ::raise(signal);
}

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    ForEachEndingSignal([&](int signal) { sigaddset(&set, signal); });
    return set;
}

void InstallHandlers() {
    struct sigaction removal {};
    removal.sa_handler = RemoveAndStop;
    removal.sa_mask = EndingSignals();
    removal.sa_flags = SA_RESETHAND;
    ForEachEndingSignal([&](int signal) {
        // One call sets the handler and reads the one before. The signals
        // are held meanwhile, so one that was ignored and comes now stays
        // pending until its SIG_IGN is back, which drops it. A signal whose
        // handler cannot be set (none the kernel has) ends the run as
        // before; there is nothing better to do for it.
        struct sigaction before {};
        if (::sigaction(signal, &removal, &before) == 0 && before.sa_handler == SIG_IGN) {
            ::sigaction(signal, &before, nullptr);
        }
    });
}

}  // namespace

void RemoveOnSignal(int directory, const char* name) {
    static const bool installed = (InstallHandlers(), true);
    (void)installed;
    std::strncpy(armedName, name, sizeof armedName - 1);
    armedDirectory = directory;
}

void KeepOnSignal() { armedDirectory = -1; }

SignalsHeld::SignalsHeld() {
    const sigset_t set = EndingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
