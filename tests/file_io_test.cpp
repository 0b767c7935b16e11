#include "platform/file_io.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

#include <string_view>

#include "file_name_literal.h"
#include "platform/process_setup.h"
#include "system_failure_printer.h"

namespace {

struct Pipe {
    FileHandle reader;
    FileHandle writer;
};

Pipe MakePipe() {
#ifdef _WIN32
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!::CreatePipe(&reader, &writer, nullptr, 64 * 1024)) return {};
    return {FileHandle(reader), FileHandle(writer)};
#else
    int ends[2];
    if (::pipe(ends) != 0) return {};
    return {FileHandle(ends[0]), FileHandle(ends[1])};
#endif
}

#ifdef _WIN32
constexpr std::string_view kRead = "ReadFile";
constexpr std::string_view kWrite = "WriteFile";
// A pipe's read end has no GENERIC_WRITE, nor its write end GENERIC_READ.
constexpr int kWrongWay = ERROR_ACCESS_DENIED;
#else
constexpr std::string_view kRead = "read";
constexpr std::string_view kWrite = "write";
// Neither end of a pipe is open the other way.
constexpr int kWrongWay = EBADF;
#endif

constexpr std::string_view kText = "abc";

// A name that leads to no file, looked for in the test's working directory.
constexpr const NameChar* kNoSuchFile = FILE_NAME("tovrun-test-no-such-file");

struct UnreadableInput {
    const NameChar* name;
    SystemFailure failure;
};

#ifdef _WIN32
// CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
const UnreadableInput kUnreadableInputs[] = {
    {kNoSuchFile, {"CreateFileW", ERROR_FILE_NOT_FOUND}},
    {FILE_NAME("."), {"CreateFileW", ERROR_ACCESS_DENIED}},
};
#else
// A directory opens for reading on POSIX systems, and is refused after.
const UnreadableInput kUnreadableInputs[] = {
    {kNoSuchFile, {"open", ENOENT}},
    {FILE_NAME("."), {"open", EISDIR}},
};
#endif

TEST(FileIo, AnInputThatCannotBeOpenedTellsTheCallAndItsError) {
    for (const UnreadableInput& input : kUnreadableInputs) {
        SCOPED_TRACE(testing::PrintToString(FileNameView(input.name)));
        const InputFile opened = OpenForReading(input.name);
        EXPECT_FALSE(opened.file);
        ASSERT_TRUE(opened.failure);
        EXPECT_EQ(*opened.failure, input.failure);
    }
}

TEST(FileIo, AReadGivesWhatWasWrittenThenTheEnd) {
    Pipe pipe = MakePipe();
    ASSERT_TRUE(pipe.reader && pipe.writer);
    ASSERT_TRUE(WriteAll(pipe.writer, kText));
    ASSERT_TRUE(pipe.writer.Close());
    char buffer[16];
    const ReadCount got = ReadSome(pipe.reader, buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string_view(buffer, *got), kText);
    const ReadCount end = ReadSome(pipe.reader, buffer);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 0U);
}

TEST(FileIo, AFailedReadOrWriteTellsTheCallAndItsError) {
    Pipe pipe = MakePipe();
    ASSERT_TRUE(pipe.reader && pipe.writer);
    char buffer[16];
    const ReadCount read = ReadSome(pipe.writer, buffer);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure(), (SystemFailure{kRead, kWrongWay}));
    const Outcome written = WriteAll(pipe.reader, kText);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure(), (SystemFailure{kWrite, kWrongWay}));
}

#ifndef _WIN32
// As in the tool, a reader that has gone fails the write instead of ending the process.
TEST(FileIo, AWriteIntoAPipeWhoseReaderHasGoneTellsEpipe) {
    SetUpProcess();
    Pipe pipe = MakePipe();
    ASSERT_TRUE(pipe.reader && pipe.writer);
    ASSERT_TRUE(pipe.reader.Close());
    const Outcome written = WriteAll(pipe.writer, kText);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure(), (SystemFailure{kWrite, EPIPE}));
}
#endif

}  // namespace
