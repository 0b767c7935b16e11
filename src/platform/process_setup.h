#pragma once

// Sets up the process for the run, before anything is opened: that a
// reader going away or a file size limit fails a write instead of ending
// the process halfway.
void SetUpProcess();
