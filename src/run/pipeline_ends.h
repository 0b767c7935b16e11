#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/system_failure.h"

// What the block pipeline talks to, and nothing else: where its text comes
// from, where the converted text goes, and where its -verbose echo is shown.
// Each is called from one stage of the pipeline only, so from one thread at
// a time. The tool's own are over its files and its console (see
// platform_ends.h); the tests give it fakes.

// The text to convert.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to buffer.size() bytes; 0 at the end of the text.
    virtual ReadCount ReadSome(std::span<char> buffer) = 0;
};

// Where the converted text goes, in order. The sink holds the room it needs
// as the text grows, as its platform wants.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all of `text` after what was written before.
    virtual Outcome Write(std::span<const char> text) = 0;
};

// Where the -verbose echo is shown. What cannot be shown does not stop the
// run: the display itself reports it when it is closed.
class EchoDisplay {
public:
    virtual ~EchoDisplay() = default;
    // Text of the converted file, in the run's encoding.
    virtual void Show(std::string_view text) = 0;
    // From now on what is shown is UTF-8; told again before each block
    // of UTF-8 echo, which changes nothing more.
    virtual void UseUtf8() = 0;
};
