#include "platform/output_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "file_name_literal.h"
#include "platform/file_io.h"
#include "scratch_directory.h"
#include "system_failure_printer.h"

namespace {

#ifdef _WIN32
constexpr const NameChar* kDevice = FILE_NAME("NUL");
#else
constexpr const NameChar* kDevice = FILE_NAME("/dev/null");
#endif

bool MakeFile(const FileName& name) { return static_cast<bool>(std::ofstream(std::filesystem::path(name)) << "old"); }

// A device is written in place, through the handle Open found it by; that
// is also the file that existing() tells of, as for a regular file, so that
// standard output can be compared with it on every platform.
TEST(OutputFile, ExistingIsTheDeviceThatIsWrittenInPlace) {
    OutputFile output;
    const OutputFile::Opened opened = output.Open(kDevice, FileStatus{});
    ASSERT_EQ(opened.opening, OutputFile::Opening::Ready);
    EXPECT_FALSE(opened.failure);
    EXPECT_FALSE(output.WritesRegularFile());
    ASSERT_TRUE(output.existing());
    EXPECT_FALSE(output.existing()->regular);
}

// An output that cannot be opened, made in a scratch directory by `make`
// (which gives the name to open, or an empty one when it could not make it).
struct RefusedOutput {
    const char* name;
    FileName (*make)(const ScratchDirectory& scratch);
    OutputFile::Opening opening;
    SystemFailure failure;
};

FileName ADirectory(const ScratchDirectory& scratch) {
    const FileName name = scratch / "directory";
    return std::filesystem::create_directory(name) ? name : FileName();
}

FileName InADirectoryThatIsNotThere(const ScratchDirectory& scratch) { return scratch / "none/output"; }

#ifdef _WIN32
// CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, and
// tells a missing directory on the way from a missing file.
const RefusedOutput kRefusedOutputs[] = {
    {"a directory", ADirectory, OutputFile::Opening::CannotOpen, {"CreateFileW", ERROR_ACCESS_DENIED}},
    {"in a directory that is not there", InADirectoryThatIsNotThere, OutputFile::Opening::CannotOpen,
     {"CreateFileW", ERROR_PATH_NOT_FOUND}},
};
#else
// The kernel refuses to open a directory for writing; a directory on the
// way that is missing shows as the place of a new output is looked for.
const RefusedOutput kRefusedOutputs[] = {
    {"a directory", ADirectory, OutputFile::Opening::CannotOpen, {"open", EISDIR}},
    {"in a directory that is not there", InADirectoryThatIsNotThere, OutputFile::Opening::CannotOpen,
     {"openat", ENOENT}},
};
#endif

TEST(OutputFile, AnOutputThatCannotBeOpenedTellsTheCallAndItsError) {
    for (const RefusedOutput& refused : kRefusedOutputs) {
        SCOPED_TRACE(refused.name);
        const ScratchDirectory scratch;
        ASSERT_TRUE(scratch);
        const FileName name = refused.make(scratch);
        ASSERT_FALSE(name.empty());
        OutputFile output;
        const OutputFile::Opened opened = output.Open(name, FileStatus{});
        EXPECT_EQ(opened.opening, refused.opening);
        ASSERT_TRUE(opened.failure);
        EXPECT_EQ(*opened.failure, refused.failure);
    }
}

TEST(OutputFile, AnOutputThatIsTheInputIsRefusedByTheCheckThatFoundIt) {
    const ScratchDirectory scratch;
    ASSERT_TRUE(scratch);
    const FileName name = scratch / "text";
    ASSERT_TRUE(MakeFile(name));
    const InputFile input = OpenForReading(name);
    ASSERT_TRUE(input.file);
    OutputFile output;
    const OutputFile::Opened opened = output.Open(name, input.status);
    EXPECT_EQ(opened.opening, OutputFile::Opening::IsTheInput);
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(*opened.failure, (SystemFailure{"IsSameFile", 0}));
}

#ifndef _WIN32
// /dev/full takes no byte, as a disk with no room left.
TEST(OutputFile, AWriteOntoAFullDeviceTellsEnospc) {
    OutputFile output;
    ASSERT_EQ(output.Open("/dev/full", FileStatus{}).opening, OutputFile::Opening::Ready);
    const Outcome written = output.Write(std::string_view("text"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure(), (SystemFailure{"write", ENOSPC}));
}

// Lowers the limit on the size of a file this process may make, for its
// lifetime, with SIGXFSZ ignored so that passing it fails the call instead
// of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &before_) != 0) return;
        ignored_ = std::signal(SIGXFSZ, SIG_IGN);
        if (ignored_ == SIG_ERR) return;
        rlimit lowered = before_;
        lowered.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        if (set_) ::setrlimit(RLIMIT_FSIZE, &before_);
        if (ignored_ != SIG_ERR) std::signal(SIGXFSZ, ignored_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    explicit operator bool() const { return set_; }

private:
    rlimit before_{};
    void (*ignored_)(int) = SIG_ERR;
    bool set_ = false;
};

// The room for a new output is held before anything is written, where the
// file system can hold it (tmpfs is left to fill as it is written): room
// past the file size limit is refused as room past a full disk is.
TEST(OutputFile, AReservationPastTheFileSizeLimitTellsFallocate) {
    const ScratchDirectory scratch;
    ASSERT_TRUE(scratch);
    const std::string name = scratch / "output";
    struct statfs fileSystem {};
    ASSERT_EQ(::statfs((scratch / ".").c_str(), &fileSystem), 0);
    if (fileSystem.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the scratch directory is on a tmpfs";
    OutputFile output;
    ASSERT_EQ(output.Open(name, FileStatus{}).opening, OutputFile::Opening::Ready);
    const FileSizeLimit limit(4096);
    ASSERT_TRUE(limit);
    const Outcome reserved = output.Reserve(1 << 20);
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.failure(), (SystemFailure{"fallocate", EFBIG}));
}

// A new output with no name yet is linked into its directory at the
// commit: a directory removed meanwhile refuses the link.
TEST(OutputFile, ACommitIntoADirectoryRemovedMeanwhileTellsTheLink) {
    const ScratchDirectory scratch;
    ASSERT_TRUE(scratch);
    const std::string directory = scratch / "directory";
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    OutputFile output;
    ASSERT_EQ(output.Open(directory + "/output", FileStatus{}).opening, OutputFile::Opening::Ready);
    ASSERT_TRUE(output.Write(std::string_view("text")));
    ASSERT_EQ(::rmdir(directory.c_str()), 0) << "the new file has a name in the directory";
    const Outcome committed = output.Commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.failure(), (SystemFailure{"linkat", ENOENT}));
}
#endif

}  // namespace
