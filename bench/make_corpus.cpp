// Writes a benchmark corpus: about SIZE bytes of code page 1251 text with
// CR LF line ends, the same lines with LF line ends, or all of them run on
// in one line; or (mixed) UTF-8 text of many scripts with CR LF line ends.
//
//   make_corpus crlf|lf|one-line|mixed SIZE OUTPUT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corpus.h"

int main(int argc, char* argv[]) {
    const std::string_view kind = argc == 4 ? argv[1] : "";
    if (kind != "crlf" && kind != "lf" && kind != "one-line" && kind != "mixed") {
        std::fputs("usage: make_corpus crlf|lf|one-line|mixed SIZE OUTPUT\n", stderr);
        return 2;
    }
    const std::size_t size = std::strtoull(argv[2], nullptr, 10);
    std::FILE* output = std::fopen(argv[3], "wb");
    if (output == nullptr) {
        std::perror(argv[3]);
        return 1;
    }

    // Made a slice at a time, so that memory stays small for any size.
    constexpr std::size_t kSlice = std::size_t{16} << 20;
    const std::string_view lineEnd = kind == "crlf" ? "\r\n" : kind == "lf" ? "\n" : "";
    Corpus corpus;
    MixedCorpus mixed;
    std::string slice;
    for (std::size_t made = 0; made < size;) {
        slice.clear();
        while (slice.size() < kSlice && made < size) {
            made += kind == "mixed" ? mixed.AppendLine(slice) : corpus.AppendLine(slice, lineEnd);
        }
        if (std::fwrite(slice.data(), 1, slice.size(), output) != slice.size()) break;
    }
    const bool writeFailed = std::ferror(output) != 0;
    if (std::fclose(output) != 0 || writeFailed) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
