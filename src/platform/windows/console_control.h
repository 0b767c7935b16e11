#pragma once

// Ctrl+C, Ctrl+Break, a closed console, a logoff and a shutdown end the run
// at once, with STATUS_CONTROL_C_EXIT, the status that Windows' own handler
// ends a console program with on Ctrl+C: never 0, so a script sees that the
// run did not finish. The new file goes with the process, as it is marked
// for deletion; the old output stays as it was. Ctrl+C stays ignored when
// the tool was started with it ignored (CREATE_NEW_PROCESS_GROUP).
void EndOnConsoleControl();

// Holds the end back for its lifetime, so that a step that must not be cut
// in two (clearing the new file's mark for deletion and renaming it) is
// done whole before the process ends. Any thread may hold it, and several
// at once.
class ConsoleControlHeld {
public:
    ConsoleControlHeld();
    ~ConsoleControlHeld();
    ConsoleControlHeld(const ConsoleControlHeld&) = delete;
    ConsoleControlHeld& operator=(const ConsoleControlHeld&) = delete;
};
