#include "platform/process_setup.h"

#include <csignal>

void SetUpProcess() {
    // A reader that goes away must not stop the conversion halfway: writes to
    // it fail instead, and the run reports that at its end.
    std::signal(SIGPIPE, SIG_IGN);
    // A limit on the file size then fails the write instead of killing the
    // run, which can then leave the old output as it was.
    std::signal(SIGXFSZ, SIG_IGN);
}
