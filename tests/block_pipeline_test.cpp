#include "run/block_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "convert/text_converter.h"
#include "convert/verbose_echo.h"
#include "platform/buffer.h"
#include "platform/system_failure.h"

namespace {

// More than a piece that is streamed to another thread, so that a block is
// made in pieces.
constexpr std::size_t kBlockSize = PipelineStages::kStreamPiece + 10 * kPageSize;
// A read as large as the pipeline asks for.
constexpr std::size_t kWholeBlocks = std::numeric_limits<std::size_t>::max();

// `size` bytes of text of every kind of line end, a CR that is data, and
// letters of both alphabets, in lines of every length, some longer than a
// block; the same every time.
std::string MakeInput(std::size_t size) {
    static constexpr std::string_view kPieces[] = {"\r\n", "\n", "\r", "abc", "\xC0\xE0\xDF\xFF", " ", "\r\r\n"};
    std::string input;
    std::uint32_t state = 12345;
    while (input.size() < size) {
        state = state * 1664525 + 1013904223;
        const std::size_t kind = (state >> 16) % std::size(kPieces);
        const std::size_t times = kind >= 3 && (state >> 8) % 50 == 0 ? 30000 : 1 + (state >> 4) % 40;
        for (std::size_t time = 0; time < times; ++time) input += kPieces[kind];
    }
    input.resize(size);
    return input;
}

// What the text is once converted whole: the pipeline makes the same of it
// in blocks.
struct Reference {
    std::string output;
    std::string echo;
    std::int64_t lines = 0;
};

std::string EchoOf(std::string_view text) {
    VerboseEcho echo;
    std::string shown(VerboseEcho::Capacity(text.size()), '\0');
    shown.resize(echo.Echo(text, shown));
    return shown;
}

Reference ReferenceOf(std::string_view input, CaseMode mode) {
    TextConverter converter(mode);
    std::string output(TextConverter::OutputCapacity(input.size()) + TextConverter::kFinishCapacity, '\0');
    std::size_t size = converter.Convert(input, output);
    size += converter.Finish(std::span(output).subspan(size));
    output.resize(size);
    return {output, EchoOf(output), converter.lines()};
}

// The first place where two texts differ, rather than megabytes of both.
testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
    const auto [differs, _] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (actual.size() == expected.size() && differs == actual.end()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << (differs - actual.begin());
}

// What the fakes' failing calls give, so that a run can be seen to pass on
// the reason of the call that stopped it.
const SystemFailure kReadFailure{"read", EIO};
const SystemFailure kWriteFailure{"write", ENOSPC};

// Gives the text in reads of the sizes in `readSizes`, over and over (each
// no more than the pipeline asks for); the read `failAt` (from 1) fails.
class FakeSource final : public ByteSource {
public:
    FakeSource(std::string_view text, std::vector<std::size_t> readSizes, std::size_t failAt = 0)
        : text_(text), readSizes_(std::move(readSizes)), failAt_(failAt) {}

    ReadCount ReadSome(std::span<char> buffer) override {
        ++calls_;
        if (calls_ == failAt_) return kReadFailure;
        const std::size_t wanted = readSizes_[(calls_ - 1) % readSizes_.size()];
        const std::size_t size = std::min({wanted, buffer.size(), text_.size() - at_});
        std::copy_n(text_.data() + at_, size, buffer.data());
        at_ += size;
        reads_.push_back(size);
        return size;
    }

    std::size_t calls() const { return calls_; }
    // The sizes of the reads that succeeded.
    const std::vector<std::size_t>& reads() const { return reads_; }

private:
    std::string_view text_;
    std::vector<std::size_t> readSizes_;
    std::size_t failAt_;
    std::size_t at_ = 0;
    std::size_t calls_ = 0;
    std::vector<std::size_t> reads_;
};

// Keeps what is written; the write `failAt` (from 1) fails. `byteAtATime`
// makes it a slow consumer, which takes a byte and lets the other threads
// run before it takes the next.
class FakeSink final : public ByteSink {
public:
    explicit FakeSink(std::size_t failAt = 0, bool byteAtATime = false) : failAt_(failAt), byteAtATime_(byteAtATime) {}

    Outcome Write(std::span<const char> text) override {
        ++calls_;
        if (calls_ == failAt_) return kWriteFailure;
        writes_.push_back(text.size());
        if (!byteAtATime_) {
            const std::lock_guard lock(mutex_);
            text_.append(text.data(), text.size());
            return {};
        }
        for (const char byte : text) {
            {
                const std::lock_guard lock(mutex_);
                text_.push_back(byte);
            }
            std::this_thread::yield();
        }
        return {};
    }

    // What has been written so far, from byte `from` on; the display's
    // thread asks too.
    std::string Text(std::size_t from = 0) const {
        const std::lock_guard lock(mutex_);
        return text_.substr(std::min(from, text_.size()));
    }
    std::size_t calls() const { return calls_; }
    // The sizes of the writes that succeeded.
    const std::vector<std::size_t>& writes() const { return writes_; }

private:
    std::size_t failAt_;
    bool byteAtATime_;
    std::size_t calls_ = 0;
    std::vector<std::size_t> writes_;
    mutable std::mutex mutex_;
    std::string text_;
};

// Keeps what is shown, and checks as it is shown that it is the echo of
// text already written to `sink`. From the call `failAt` (from 1) on, it
// shows nothing. `yields` makes it a slow consumer.
class FakeDisplay final : public EchoDisplay {
public:
    explicit FakeDisplay(const FakeSink& sink, std::size_t failAt = 0, int yields = 0)
        : sink_(sink), failAt_(failAt), yields_(yields) {}

    void Show(std::string_view text) override {
        ++calls_;
        for (int time = 0; time < yields_; ++time) std::this_thread::yield();
        if (failAt_ != 0 && calls_ >= failAt_) return;
        shown_ += text;
        // The echo of the text written by now, made as it grows.
        const std::string newlyWritten = sink_.Text(echoed_);
        echoed_ += newlyWritten.size();
        std::string echo(VerboseEcho::Capacity(newlyWritten.size()), '\0');
        echoOfWritten_.append(echo, 0, echoMaker_.Echo(newlyWritten, echo));
        if (!echoOfWritten_.starts_with(shown_)) shownBeforeWritten_ = true;
    }

    void UseUtf8() override {
        if (!utf8From_) utf8From_ = shown_.size();
    }

    const std::string& shown() const { return shown_; }
    std::size_t calls() const { return calls_; }
    // How much had been shown when the display was told the text is UTF-8.
    std::optional<std::size_t> utf8From() const { return utf8From_; }
    bool shownBeforeWritten() const { return shownBeforeWritten_; }

private:
    const FakeSink& sink_;
    std::size_t failAt_;
    int yields_;
    std::size_t calls_ = 0;
    std::string shown_;
    std::size_t echoed_ = 0;  // bytes of the sink's text in echoOfWritten_
    VerboseEcho echoMaker_;
    std::string echoOfWritten_;
    bool shownBeforeWritten_ = false;
    std::optional<std::size_t> utf8From_;
};

using Threads = BlockPipeline::Threads;

struct PipelineCase {
    const char* name;
    Threads threads;
    bool verbose;
    std::vector<std::size_t> readSizes;
    std::size_t processors = 2;  // what the memory is made for: with 3 and more, converting threads
};

void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

// Reads as the file gives them (a block each) and short ones, a byte among
// them; each with the stages in one thread and spread over threads in each
// way they can be, with two reading threads and three, and with and
// without the echo.
const PipelineCase kCases[] = {
    {"WholeReads", Threads::One, false, {kWholeBlocks}},
    {"WholeReadsReadingBeside", Threads::ReadingBeside, false, {kWholeBlocks}},
    {"WholeReadsVerbose", Threads::One, true, {kWholeBlocks}},
    {"WholeReadsVerboseReadingBeside", Threads::ReadingBeside, true, {kWholeBlocks}},
    {"WholeReadsVerboseShowingBeside", Threads::ShowingBeside, true, {kWholeBlocks}},
    {"WholeReadsVerboseEachStage", Threads::EachStage, true, {kWholeBlocks}},
    {"ShortReads", Threads::One, false, {1, 4095, 4097, 30000}},
    {"ShortReadsReadingBeside", Threads::ReadingBeside, false, {1, 4095, 4097, 30000}},
    {"ShortReadsVerbose", Threads::One, true, {1, 4095, 4097, 30000}},
    {"ShortReadsVerboseReadingBeside", Threads::ReadingBeside, true, {1, 4095, 4097, 30000}},
    {"ShortReadsVerboseShowingBeside", Threads::ShowingBeside, true, {1, 4095, 4097, 30000}},
    {"ShortReadsVerboseEachStage", Threads::EachStage, true, {1, 4095, 4097, 30000}},
    {"WholeReadsReadersBeside", Threads::ReadersBeside, false, {kWholeBlocks}, 5},
    {"ShortReadsReadersBeside", Threads::ReadersBeside, false, {1, 4095, 4097, 30000}, 5},
    {"ShortReadsTwoReadersBeside", Threads::ReadersBeside, false, {1, 4095, 4097, 30000}, 3},
};

class BlockPipelineTest : public testing::TestWithParam<PipelineCase> {
protected:
    PipelineResult Run(ByteSource& source, ByteSink& sink, EchoDisplay& display, std::size_t blockSize = kBlockSize) {
        std::optional<BlockPipeline> pipeline =
            BlockPipeline::Allocate(blockSize, GetParam().verbose, true, GetParam().processors);
        EXPECT_TRUE(pipeline);
        if (!pipeline) return {.code = ERR_OUT_OF_MEMORY};
        return pipeline->Run(source, sink, display, TextConverter(CaseMode::Upper), GetParam().threads);
    }

    // A run that nothing fails, as the fault runs count their calls in it.
    struct CleanRun {
        std::size_t reads;
        std::vector<std::size_t> writes;
        std::size_t shows;
    };
    CleanRun RunClean() {
        FakeSource source(input_, GetParam().readSizes);
        FakeSink sink;
        FakeDisplay display(sink);
        EXPECT_EQ(Run(source, sink, display).code, ERR_NONE);
        return {source.calls(), sink.writes(), display.calls()};
    }

    const std::string input_ = MakeInput(4 * kBlockSize + 777);
    const Reference reference_ = ReferenceOf(input_, CaseMode::Upper);
};

// Whatever the reads, the text is that of the whole input converted at
// once, in writes of whole pages but the last; under -verbose its echo is
// shown, each part only once it has been written.
TEST_P(BlockPipelineTest, WritesTheWholeTextInWholePages) {
    FakeSource source(input_, GetParam().readSizes);
    FakeSink sink;
    FakeDisplay display(sink);
    const PipelineResult result = Run(source, sink, display);
    EXPECT_EQ(result.code, ERR_NONE);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.lines, reference_.lines);
    EXPECT_EQ(result.written, static_cast<std::int64_t>(reference_.output.size()));
    EXPECT_TRUE(SameBytes(sink.Text(), reference_.output));
    EXPECT_EQ(source.reads().back(), 0u) << "the run ends at the end of its input";
    const std::vector<std::size_t>& writes = sink.writes();
    ASSERT_FALSE(writes.empty());
    for (std::size_t write = 0; write + 1 < writes.size(); ++write) {
        EXPECT_EQ(writes[write] % kPageSize, 0u) << "write " << write << " of " << writes.size();
    }
    EXPECT_TRUE(SameBytes(display.shown(), GetParam().verbose ? reference_.echo : ""));
    EXPECT_FALSE(display.shownBeforeWritten());
}

// A sink that takes a byte at a time and a display that lets the others
// run before it shows anything, over blocks of a page, more of them than
// the ring holds: the stages wait for each other, and the text and its
// echo are the same.
TEST_P(BlockPipelineTest, SlowConsumersChangeNothing) {
    const std::string input = MakeInput(10 * kPageSize + 5);
    const Reference reference = ReferenceOf(input, CaseMode::Upper);
    FakeSource source(input, GetParam().readSizes);
    FakeSink sink(0, true);
    FakeDisplay display(sink, 0, 1000);
    const PipelineResult result = Run(source, sink, display, kPageSize);
    EXPECT_EQ(result.code, ERR_NONE);
    EXPECT_EQ(result.lines, reference.lines);
    EXPECT_TRUE(SameBytes(sink.Text(), reference.output));
    EXPECT_TRUE(SameBytes(display.shown(), GetParam().verbose ? reference.echo : ""));
    EXPECT_FALSE(display.shownBeforeWritten());
}

// A failed read ends the run with what came before it written, in whole
// pages, and its echo shown: the part of a page that waits for the next
// block never goes out.
TEST_P(BlockPipelineTest, AFailedReadAtAnyCallEndsTheRunAfterTheWholePagesBeforeIt) {
    const CleanRun clean = RunClean();
    for (std::size_t failAt = 1; failAt <= clean.reads; ++failAt) {
        SCOPED_TRACE(testing::Message() << "read " << failAt << " of " << clean.reads << " fails");
        FakeSource source(input_, GetParam().readSizes, failAt);
        FakeSink sink;
        FakeDisplay display(sink);
        const PipelineResult result = Run(source, sink, display);
        EXPECT_EQ(result.code, ERR_READ_FAILED);
        EXPECT_EQ(result.failure, kReadFailure);
        EXPECT_EQ(source.calls(), failAt) << "nothing is read after the failure";
        // What the reads before the failure convert to, without an end.
        TextConverter converter(CaseMode::Upper);
        std::size_t at = 0;
        std::size_t converted = 0;
        for (const std::size_t size : source.reads()) {
            std::string out(TextConverter::OutputCapacity(size), '\0');
            converted += converter.Convert(std::string_view(input_).substr(at, size), out);
            at += size;
        }
        const std::string written = sink.Text();
        EXPECT_TRUE(SameBytes(written, std::string_view(reference_.output).substr(0, converted / kPageSize * kPageSize)));
        EXPECT_TRUE(SameBytes(display.shown(), GetParam().verbose ? EchoOf(written) : ""));
    }
}

// A failed write ends the run there: nothing more is written, and the echo
// is that of what was written before it.
TEST_P(BlockPipelineTest, AFailedWriteAtAnyCallEndsTheRunThere) {
    const CleanRun clean = RunClean();
    std::size_t before = 0;
    for (std::size_t failAt = 1; failAt <= clean.writes.size(); ++failAt) {
        SCOPED_TRACE(testing::Message() << "write " << failAt << " of " << clean.writes.size() << " fails");
        FakeSource source(input_, GetParam().readSizes);
        FakeSink sink(failAt);
        FakeDisplay display(sink);
        const PipelineResult result = Run(source, sink, display);
        EXPECT_EQ(result.code, ERR_WRITE_FAILED);
        EXPECT_EQ(result.failure, kWriteFailure);
        EXPECT_EQ(sink.calls(), failAt) << "nothing is written after the failure";
        const std::string written = sink.Text();
        EXPECT_EQ(result.written, static_cast<std::int64_t>(written.size()));
        EXPECT_TRUE(SameBytes(written, std::string_view(reference_.output).substr(0, before)));
        EXPECT_TRUE(SameBytes(display.shown(), GetParam().verbose ? EchoOf(written) : ""));
        before += clean.writes[failAt - 1];
    }
}

// The echo that cannot be shown is the display's to report: the text is
// written all the same, and the display is still given the rest.
TEST_P(BlockPipelineTest, AFailedShowAtAnyCallLeavesTheTextAsItIs) {
    const CleanRun clean = RunClean();
    EXPECT_EQ(clean.shows == 0, !GetParam().verbose) << "only -verbose shows an echo";
    for (std::size_t failAt = 1; failAt <= clean.shows; ++failAt) {
        SCOPED_TRACE(testing::Message() << "show " << failAt << " of " << clean.shows << " fails");
        FakeSource source(input_, GetParam().readSizes);
        FakeSink sink;
        FakeDisplay display(sink, failAt);
        const PipelineResult result = Run(source, sink, display);
        EXPECT_EQ(result.code, ERR_NONE);
        EXPECT_EQ(result.lines, reference_.lines);
        EXPECT_TRUE(SameBytes(sink.Text(), reference_.output));
        EXPECT_EQ(display.calls(), clean.shows);
        EXPECT_TRUE(reference_.echo.starts_with(display.shown()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockPipelineTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });

// Texts of less than a page, down to none, go out whole in the last write,
// with their line end; what comes before it is empty.
TEST(BlockPipeline, ShortTextsGoOutWholeInTheLastWrite) {
    struct Short {
        std::string_view input;
        std::string_view output;
        std::string_view echo;
    };
    static constexpr Short kShorts[] = {
        {"", "", ""}, {"a", "A\r\n", "A\n"}, {"\r", "\r\r\n", "\r\n"}, {"a\r\n\nb\r", "A\r\n\r\nB\r\r\n", "A\nB\r\n"},
    };
    for (const Short& text : kShorts) {
        for (const bool overlap : {false, true}) {
            SCOPED_TRACE(testing::Message() << "text of " << text.input.size() << " bytes, overlap " << overlap);
            std::optional<BlockPipeline> pipeline = BlockPipeline::Allocate(kPageSize, true, false, 3);
            ASSERT_TRUE(pipeline);
            FakeSource source(text.input, {kWholeBlocks});
            FakeSink sink;
            FakeDisplay display(sink);
            EXPECT_EQ(pipeline->Run(source, sink, display, TextConverter(CaseMode::Upper), overlap).code, ERR_NONE);
            EXPECT_EQ(sink.Text(), text.output);
            const std::vector<std::size_t>& writes = sink.writes();
            ASSERT_FALSE(writes.empty());
            EXPECT_EQ(writes.back(), text.output.size());
            EXPECT_TRUE(std::all_of(writes.begin(), writes.end() - 1, [](std::size_t size) { return size == 0; }));
            EXPECT_EQ(display.shown(), text.echo);
        }
    }
}

// The display learns that the text is UTF-8 before it shows any of it:
// from the start when the converter is made for UTF-8, or from the mark,
// even when the mark comes a byte at a time; never for code page 1251.
TEST(BlockPipeline, TellsTheDisplayOfUtf8BeforeItShowsTheText) {
    struct Text {
        std::string_view input;
        bool utf8;
        std::string_view output;
        bool readAsUtf8;
    };
    static constexpr Text kTexts[] = {
        {"\xEF\xBB\xBF" "при\n", false, "\xEF\xBB\xBF" "ПРИ\r\n", true},
        {"ё\n", true, "Ё\r\n", true},
        {"\xEF\xBB\xBF\n", true, "\xEF\xBB\xBF\r\n", true},
        {"abc\n", false, "ABC\r\n", false},
        {"\xEF\xBB", false, "\xCF\xBB\r\n", false},
    };
    for (const Text& text : kTexts) {
        for (const Threads threads : {Threads::One, Threads::ReadingBeside, Threads::ShowingBeside, Threads::EachStage}) {
            for (const std::size_t readSize : {std::size_t{1}, kWholeBlocks}) {
                SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(std::string(text.input))
                                                << ", threads " << static_cast<int>(threads) << ", reads of " << readSize);
                std::optional<BlockPipeline> pipeline = BlockPipeline::Allocate(kPageSize, true, false, 3);
                ASSERT_TRUE(pipeline);
                FakeSource source(text.input, {readSize});
                FakeSink sink;
                FakeDisplay display(sink);
                const PipelineResult result =
                    pipeline->Run(source, sink, display, TextConverter(CaseMode::Upper, text.utf8), threads);
                EXPECT_EQ(result.code, ERR_NONE);
                EXPECT_EQ(result.utf8, text.readAsUtf8);
                EXPECT_EQ(sink.Text(), text.output);
                EXPECT_EQ(display.utf8From(), text.readAsUtf8 ? std::optional<std::size_t>(0) : std::nullopt);
            }
        }
    }
}

// A thread for each busy stage, as long as there is a processor for it;
// fewer processors than stages put two stages in one thread, and one
// processor all of them. Text known to be UTF-8 is read in several
// threads once there are three processors.
TEST(BlockPipeline, TheStagesShareThreadsWhenProcessorsAreFewerThanThey) {
    struct Layout {
        bool verbose;
        bool utf8;
        std::size_t processors;
        Threads threads;
    };
    static constexpr Layout kLayouts[] = {
        {false, false, 1, Threads::One},          {false, false, 2, Threads::ReadingBeside},
        {false, false, 15, Threads::ReadingBeside}, {false, false, 0, Threads::ReadingBeside},
        {false, true, 1, Threads::One},           {false, true, 2, Threads::ReadingBeside},
        {false, true, 3, Threads::ReadersBeside}, {false, true, 15, Threads::ReadersBeside},
        {false, true, 0, Threads::ReadingBeside}, {true, false, 1, Threads::One},
        {true, false, 2, Threads::ShowingBeside}, {true, false, 3, Threads::EachStage},
        {true, true, 15, Threads::EachStage},     {true, false, 0, Threads::EachStage},
    };
    for (const Layout& layout : kLayouts) {
        EXPECT_EQ(BlockPipeline::ThreadsFor(layout.verbose, layout.utf8, layout.processors), layout.threads)
            << "verbose " << layout.verbose << ", utf8 " << layout.utf8 << ", " << layout.processors << " processors";
    }
}

}  // namespace
