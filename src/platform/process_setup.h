#pragma once

// Sets up the process for the run, before anything is opened: what the
// terminal shows, and that a reader going away or a file size limit fails a
// write instead of ending the process halfway.
void SetUpProcess();
