/*
 * Each class forwards the calls of one pipeline end to an object it only refers to, so that object
 * must outlive it.
 */
#pragma once

#include "platform/console.h"
#include "platform/file_handle.h"
#include "platform/file_io.h"
#include "platform/output_file.h"
#include "run/pipeline_ends.h"

// The pipeline's ends over the tool's input file, output file and console.

class InputFileSource final : public ByteSource {
public:
    explicit InputFileSource(const FileHandle& file) : file_(file) {}
    // The leading :: reaches the free function, since this method hides its name; the result is
    // passed on unchanged, failure included.
    ReadCount ReadSome(std::span<char> buffer) override { return ::ReadSome(file_, buffer); }

private:
    const FileHandle& file_;
};

class OutputFileSink final : public ByteSink {
public:
    explicit OutputFileSink(OutputFile& file) : file_(file) {}
    Outcome Write(std::span<const char> text) override { return file_.Write(text); }

private:
    OutputFile& file_;
};

class ConsoleDisplay final : public EchoDisplay {
public:
    explicit ConsoleDisplay(Console& console) : console_(console) {}
    void Show(std::string_view text) override { console_.WriteFileText(text); }
    void UseUtf8() override { console_.UseUtf8(); }

private:
    Console& console_;
};
