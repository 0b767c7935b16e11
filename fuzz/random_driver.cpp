// Runs a fuzz target where libFuzzer is not at hand (a cross build run under
// an emulator): every file named, or in a directory named, then random
// changes of them for a number of seconds. Finds less than libFuzzer, since
// nothing guides it, but runs the same checks on the target's own machine.
// An input that makes the target abort is written to crash-input first.
//   random_driver SECONDS FILE_OR_DIRECTORY...
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

// The input under test, for the abort handler.
const Input* current = nullptr;

void WriteCrashInput(int signal) {
    const int fd = open("crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && current != nullptr) {
        std::size_t done = 0;
        while (done < current->size()) {
            const ssize_t wrote = write(fd, current->data() + done, current->size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        close(fd);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void Run(const Input& input) {
    current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

Input ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One random change: bytes flipped, put in (line-end bytes and letters
// more often than others), taken out, or a piece of another input spliced in.
void Mutate(Input& input, const std::vector<Input>& corpus, std::mt19937_64& random) {
    static constexpr std::uint8_t kTelling[] = {'\r', '\n', 'a', 'Z', 0xE0, 0xDF, 0xB8, 0xA8, 0x83, 0x98, 0x1A, 0};
    const auto pick = [&](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
    switch (pick(5)) {
        case 0:
            if (!input.empty()) input[pick(input.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            break;
        case 1:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)), kTelling[pick(sizeof kTelling)]);
            break;
        case 2:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)), static_cast<std::uint8_t>(random()));
            break;
        case 3:
            if (!input.empty()) {
                const std::size_t from = pick(input.size());
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(from),
                            input.begin() + static_cast<std::ptrdiff_t>(from + pick(std::min<std::size_t>(input.size() - from, 64) + 1)));
            }
            break;
        default: {
            const Input& other = corpus[pick(corpus.size())];
            if (other.empty()) break;
            const std::size_t from = pick(other.size());
            const std::size_t length = 1 + pick(other.size() - from);
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)), other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + length));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    ::signal(SIGABRT, WriteCrashInput);
    const auto seconds = std::chrono::seconds(std::strtol(argv[1], nullptr, 10));

    std::vector<Input> corpus;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path named = argv[i];
        if (std::filesystem::is_directory(named)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(named)) {
                if (entry.is_regular_file()) corpus.push_back(ReadFile(entry.path()));
            }
        } else {
            corpus.push_back(ReadFile(named));
        }
    }
    if (corpus.empty()) corpus.emplace_back();
    for (const Input& input : corpus) Run(input);

    std::printf("%zu inputs run; random changes of them for %lld s\n", corpus.size(), static_cast<long long>(seconds.count()));
    std::mt19937_64 random(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + seconds;
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        Input input = corpus[static_cast<std::size_t>(random() % corpus.size())];
        const std::size_t changes = 1 + static_cast<std::size_t>(random() % 8);
        for (std::size_t i = 0; i < changes; ++i) Mutate(input, corpus, random);
        if (input.size() > 65536) input.resize(65536);
        Run(input);
        ++runs;
        // Some changed inputs join the corpus, so that changes build on each other.
        if (runs % 16 == 0 && corpus.size() < 4096) corpus.push_back(std::move(input));
    }
    std::printf("%llu runs, no finding\n", static_cast<unsigned long long>(runs));
    return 0;
}
