#pragma once

// What the tool found of its standard input, output and error.
struct StandardStreams {
    bool secured;          // each is open, so no file the tool opens takes its number
    bool outputWasClosed;  // the tool was started without a standard output
};

// Opens /dev/null in place of any of the three that the tool was started
// without. Otherwise the input or the output file would take its number,
// and the -verbose echo would go into the output file.
StandardStreams SecureStandardStreams();
