#pragma once

#include <csignal>

// A named temporary file must not outlive a run that a signal stops. While
// one is armed, every signal whose default action ends the process removes
// it and then ends the process as it would have: all but SIGKILL, which
// nothing can catch, and the two real-time signals below SIGRTMIN, which
// the C library keeps for its threads and lets no one else handle. Signals
// the tool was started with ignored, or that it ignores itself, stay
// ignored.

// Arms the removal of `name` in the directory `directory`. Call it, and the
// step that makes the file, inside one SignalsHeld, while no other thread
// runs: the first call sets the handlers, and only a held signal can wait
// until an ignored one is ignored again.
void RemoveOnSignal(int directory, const char* name);
// Disarms it, once the file is gone or has taken its final name.
void KeepOnSignal();

// Holds those signals back for its lifetime, so that a file's creation or
// renaming and the arming that goes with it happen as one step.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;  // as the tool was started: those it had blocked stay blocked
};
