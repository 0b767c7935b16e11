// The floor under the tool's run: writes SIZE bytes of text into a new file
// in blocks of 1 MiB, after holding room for them as the tool does (on every
// file system but tmpfs), with nothing read and nothing converted. The new
// file is OUTPUT; where OUTPUT is already there, the file is made beside it
// and renamed over it, as the tool replaces an existing output, so that the
// old file's end is paid for as in the tool's run.
//
//   write_loop SIZE OUTPUT
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

int Fail(const char* what) {
    std::perror(what);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: write_loop SIZE OUTPUT\n", stderr);
        return 2;
    }
    const auto size = static_cast<off_t>(std::strtoll(argv[1], nullptr, 10));
    std::string text;
    Corpus corpus;
    while (text.size() < kBlock) corpus.AppendLine(text, "\r\n");
    text.resize(kBlock);

    const bool replacing = ::access(argv[2], F_OK) == 0;
    const std::string name = replacing ? std::string(argv[2]) + ".new" : argv[2];
    const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return Fail(name.c_str());
    struct statfs fileSystem {};
    if (::fstatfs(file, &fileSystem) != 0) return Fail(argv[2]);
    if (fileSystem.f_type != TMPFS_MAGIC && ::fallocate(file, 0, 0, size) != 0 && errno != EOPNOTSUPP) {
        return Fail(argv[2]);
    }
    for (off_t left = size; left > 0;) {
        const ssize_t put = ::write(file, text.data(), static_cast<std::size_t>(std::min<off_t>(left, kBlock)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return Fail(argv[2]);
        left -= put;
    }
    if (::close(file) != 0) return Fail(argv[2]);
    if (replacing && ::rename(name.c_str(), argv[2]) != 0) return Fail(argv[2]);
    return 0;
}
