#include "platform/removal_on_signal.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

sigset_t StoppingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStoppingSignals) sigaddset(&set, signal);
    return set;
}

void InstallHandlers() {
    for (const int signal : kStoppingSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction removal {};
        removal.sa_handler = RemoveAndStop;
        removal.sa_mask = StoppingSignals();
        removal.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &removal, nullptr);
    }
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
    const sigset_t set = StoppingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
