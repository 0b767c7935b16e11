// The tool on file systems other than a plain local one, and with a limit,
// the kernel or the output's owner acting on the run: loop images (ext2,
// btrfs), a small tmpfs, FUSE views (bindfs, fusefat), a user namespace, a
// root without CAP_FOWNER. Each scene is a bash script run as root in a
// mount namespace of its own, so that whatever it mounts goes with it, even
// when the test is killed; it leaves what it saw in files of the test's
// directory, which the test then reads.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "kernel_protections.h"
#include "tool_runner.h"

namespace {

// Another user, who owns the output in some scenes, and a group they are
// not in.
constexpr unsigned kOwner = 4242;
constexpr unsigned kOtherGroup = 4343;

// The scripts' tools. The scene (after them) makes the output $OUT from
// old.txt, and sets IN when the input is not in.txt, LOOK when the output's
// owner, mode, inode and attributes are to be seen elsewhere than at $OUT
// (under a FUSE view), ALSO for another name of the output, and ROOM for a
// file system of the scene's own whose free blocks are counted.
constexpr std::string_view kTools = R"(set -u
IN=in.txt ALSO= ROOM= FEEDER= FUSE_MOUNTS=() FUSE_DAEMONS=()
export TMPDIR=$PWD/tmp
mkdir -m 1777 tmp
skip() { printf '%s' "$*" > skipped; exit 99; }
needs() {
    local tool
    for tool; do command -v "$tool" > /dev/null || skip "$tool is not installed"; done
}
# A FUSE file system in the foreground, unmounted at the end, or killed if
# this shell ends first: with it goes the last process of the mount
# namespace, and the mount.
fuse() {
    local mountpoint=${!#}
    needs "$1"
    setpriv --pdeathsig KILL "$1" -f "${@:2}" > /dev/null 2>&1 &
    FUSE_MOUNTS+=("$mountpoint") FUSE_DAEMONS+=($!)
    for _ in {1..500}; do mountpoint -q "$mountpoint" && return; sleep 0.01; done
    skip "$1 cannot mount a FUSE file system here"
}
# An image of $1 made by the command that follows, mounted on m.
image() {
    local size=$1
    shift
    needs "$1"
    truncate -s "$size" fs.img && "$@" fs.img > /dev/null 2>&1 || skip "$1 cannot make an image here"
    mkdir m && mount -o loop fs.img m 2> /dev/null ||
        skip "the image of $1 cannot be mounted here: no loop device, or no such file system in the kernel"
    ROOM=m
}
# Fills the file system of $1 until only $2 KiB are free.
leave_free() {
    sync -f "$1"
    local fill=$(($(stat -f -c '%a * %S / 1024' "$1") - $2))
    ((fill <= 0)) || dd if=/dev/zero of="$1/filler" bs=1k count=$fill status=none 2> /dev/null
    sync -f "$1"
}
# The output in directory $1 of root's, which any user may write but where
# only root may make a file.
output_in() {
    mkdir -p "$1" && cp old.txt "$1/out.txt" && chmod 666 "$1/out.txt" || exit 98
    OUT=$1/out.txt
}
# The input through a FIFO, written by a process of its own.
feed() {
    mkfifo -m 644 fifo.txt || exit 98
    cat in.txt > fifo.txt &
    FEEDER=$! IN=fifo.txt
}
# Waits until process $1 waits to read a pipe, having taken all that was
# written to it (for ten seconds at most).
waiting_to_read() {
    for _ in {1..10000}; do grep -qs pipe /proc/"$1"/task/*/wchan && return; sleep 0.001; done
    return 1
}
look() { stat -c '%i %u:%g %a' "$1"; }
attributes() {
    getfacl -cpn "$1" 2>&1
    getfattr -dh -m - --absolute-names "$1" 2>&1 | sed '/^# file/d'
}
)";

// What the script notes before the run.
constexpr std::string_view kBefore = R"(
: "${LOOK:=$OUT}"
look "$LOOK" > look.before && attributes "$LOOK" > attributes.before && ls -A "${OUT%/*}" > left.before || exit 98
[ -z "$ROOM" ] || { sync -f "$ROOM" && stat -f -c %f "$ROOM" > free.before; }
(
)";

// And after it.
constexpr std::string_view kAfter = R"(
) > shown
echo $? > status
[ -z "$FEEDER" ] || { kill "$FEEDER" 2> /dev/null; wait "$FEEDER"; }
look "$LOOK" > look.after
attributes "$LOOK" > attributes.after
cp "$OUT" output.after
if [ -f "$IN" ]; then cp "$IN" input.after; else cp in.txt input.after; fi
[ -z "$ALSO" ] || { look "$ALSO" > also.look && cp "$ALSO" also.after; }
ls -A "${OUT%/*}" > left.after
ls -A tmp > tmp.after
[ -z "$ROOM" ] || { sync -f "$ROOM" && stat -f -c %f "$ROOM" > free.after; }
for mountpoint in "${FUSE_MOUNTS[@]}"; do umount "$mountpoint"; done
for daemon in "${FUSE_DAEMONS[@]}"; do wait "$daemon"; done
exit 0
)";

// Who may do what with the output afterwards.
enum class Access {
    kAsBefore,         // its owner, group, mode, ACL and attributes as they were
    kAsSetDuringTheRun,  // the owner, group and mode of `setDuringTheRun`, its ACL and attributes as then
    kNoneGained,       // a set-user-ID or set-group-ID file only with the old owner and group, no wider bits
};

struct Scene {
    std::string_view what;
    std::string input;      // in.txt
    std::string oldOutput;  // old.txt, which the scene makes the output of
    std::string_view setUp;  // bash: makes $OUT; $AS is an unprivileged user
    std::string_view run;    // bash: the tool's run
    int exitStatus;
    bool converted;  // the output ends with the conversion of the input, or else with its old text
    std::optional<bool> inPlace = true;  // the output keeps its inode; either, where no value is set
    Access access = Access::kAsBefore;
    std::string setDuringTheRun = {};  // "uid:gid mode"
    bool inputKept = true;  // the input is a file of its own, unchanged by the run
    // Whether the room suffices cannot be known beforehand: a run that finds
    // it short (12) must leave the old text as the failed scenes do.
    bool mayRunShort = false;
    // Blocks that a failed run may leave taken: btrfs copies its metadata
    // on write, so even a run that writes no byte of text moves a few.
    int metadataBlocks = 0;
};

// What a scene saw; `skipped` says why it could not be made, if it could not.
struct Seen {
    std::string skipped;
    int status = -1;
    std::string shown;
    std::string output, input, also;
    std::string lookBefore, lookAfter, alsoLook;  // "inode uid:gid mode"
    std::string attributesBefore, attributesAfter;
    std::string leftBefore, leftAfter, leftInTmp;
    std::string freeBefore, freeAfter;  // blocks
};

// The number a file of the script holds ("12\n"); -1 where it holds none.
long NumberIn(const std::string& text) {
    long number = -1;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

Seen Play(const TempDir& dir, const Scene& scene) {
    // Other users reach the input, the FIFO and the mounts.
    EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
    dir.Write("in.txt", scene.input);
    dir.Write("old.txt", scene.oldOutput);
    std::ostringstream script;
    script << kTools << "AS='" << AsUnprivilegedUser() << "' AS_OWNER='" << AsUser(kOwner) << "' OWNER=" << kOwner
           << " OTHER_GROUP=" << kOtherGroup << "\n"
           << scene.setUp << kBefore << scene.run << kAfter;
    dir.Write("scene.sh", script.str());
    const int status = RunScript(dir, "exec unshare -m --propagation private bash scene.sh");
    Seen seen;
    if (status == 99) {
        seen.skipped = dir.Read("skipped");
        return seen;
    }
    EXPECT_EQ(status, 0) << "the scene's script failed";
    seen.status = static_cast<int>(NumberIn(dir.Read("status")));
    seen.shown = dir.Read("shown");
    seen.output = dir.Read("output.after");
    seen.input = dir.Read("input.after");
    seen.also = dir.Read("also.after");
    seen.lookBefore = dir.Read("look.before");
    seen.lookAfter = dir.Read("look.after");
    seen.alsoLook = dir.Read("also.look");
    seen.attributesBefore = dir.Read("attributes.before");
    seen.attributesAfter = dir.Read("attributes.after");
    seen.leftBefore = dir.Read("left.before");
    seen.leftAfter = dir.Read("left.after");
    seen.leftInTmp = dir.Read("tmp.after");
    seen.freeBefore = dir.Read("free.before");
    seen.freeAfter = dir.Read("free.after");
    return seen;
}

// What the run shows: an empty line and the timing line, or the error.
testing::AssertionResult ShownFor(const std::string& shown, int exitStatus) {
    std::string_view wanted;
    switch (exitStatus) {
        case 0:
            if (EndsWithTimingLine(shown) && WithoutTimingLine(shown) == "\n") return testing::AssertionSuccess();
            return testing::AssertionFailure() << "shown: \"" << shown << "\"";
        case 1: wanted = cp1251<"Файл не найден!\n">; break;
        case 12: wanted = cp1251<"Ошибка записи выходного файла!\n">; break;
        default: wanted = "(unknown)";
    }
    if (shown == wanted) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "shown: \"" << shown << "\"";
}

// What the tool makes of text without Cyrillic letters: capitals, with CR LF line ends.
std::string Converted(std::string_view text) {
    std::string converted;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) converted += '\r';
        converted += text[at];
    }
    return ToUpper(std::move(converted));
}

// Whether `got` is `wanted`; where not, how it differs, without the megabytes.
testing::AssertionResult SameBytes(const std::string& got, const std::string& wanted) {
    if (got == wanted) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at]) ++at;
    return testing::AssertionFailure() << got.size() << " bytes where " << wanted.size()
                                       << " were wanted, the first difference at byte " << at << ": \""
                                       << got.substr(at, 24) << "\" for \"" << wanted.substr(at, 24) << "\"";
}

std::string Inode(const std::string& look) { return look.substr(0, look.find(' ')); }
std::string OwnerAndMode(const std::string& look) {
    const std::size_t space = look.find(' ');
    return space == std::string::npos ? "" : look.substr(space + 1);
}

// No set-user-ID or set-group-ID file with another owner or group than the
// old file's, and no group or other bits that the old file did not have.
void ExpectNoPermissionGained(const std::string& before, const std::string& after) {
    std::istringstream was(OwnerAndMode(before)), is(OwnerAndMode(after));
    std::string oldOwner, newOwner;
    unsigned oldMode = 0, newMode = 0;
    was >> oldOwner >> std::oct >> oldMode;
    is >> newOwner >> std::oct >> newMode;
    ASSERT_FALSE(was.fail() || is.fail()) << before << after;
    if (newOwner != oldOwner) {
        EXPECT_EQ(newMode & 06000, 0u) << "owner " << newOwner << ", mode " << std::oct << newMode;
    }
    EXPECT_EQ(newMode & 077 & ~oldMode, 0u) << "mode " << std::oct << newMode << " after " << oldMode;
}

void ExpectAsTheSceneSays(Scene scene, const Seen& seen) {
    if (scene.mayRunShort && seen.status == 12) {
        scene.exitStatus = 12;
        scene.converted = false;
    }
    EXPECT_EQ(seen.status, scene.exitStatus);
    EXPECT_TRUE(ShownFor(seen.shown, scene.exitStatus));
    EXPECT_TRUE(SameBytes(seen.output, scene.converted ? Converted(scene.input) : scene.oldOutput)) << "the output";
    if (scene.inputKept) {
        EXPECT_TRUE(SameBytes(seen.input, scene.input)) << "the input";
    }
    if (scene.inPlace) {
        EXPECT_EQ(Inode(seen.lookAfter) == Inode(seen.lookBefore), *scene.inPlace) << "the inode";
    }
    switch (scene.access) {
        case Access::kAsBefore: EXPECT_EQ(OwnerAndMode(seen.lookAfter), OwnerAndMode(seen.lookBefore)); break;
        case Access::kAsSetDuringTheRun: EXPECT_EQ(OwnerAndMode(seen.lookAfter), scene.setDuringTheRun + "\n"); break;
        case Access::kNoneGained: ExpectNoPermissionGained(seen.lookBefore, seen.lookAfter); break;
    }
    if (scene.access != Access::kNoneGained) {
        EXPECT_EQ(seen.attributesAfter, seen.attributesBefore) << "ACL and attributes";
    }
    // Another name of the output shows the same file.
    if (!seen.alsoLook.empty()) {
        EXPECT_TRUE(SameBytes(seen.also, seen.output)) << "the output's other name";
        EXPECT_EQ(Inode(seen.alsoLook), Inode(seen.lookAfter)) << "the output's other name";
    }
    EXPECT_EQ(seen.leftAfter, seen.leftBefore) << "the output's directory";
    EXPECT_EQ(seen.leftInTmp, "") << "$TMPDIR";
    // A failed run gives back any room it took.
    if (!seen.freeBefore.empty() && scene.exitStatus != 0) {
        EXPECT_GE(NumberIn(seen.freeAfter) + scene.metadataBlocks, NumberIn(seen.freeBefore))
            << "free blocks";
    }
}

// Plays every scene that can be made here; the test is skipped, saying why,
// when none can.
void PlayAll(const std::vector<Scene>& scenes) {
    std::string skipped;
    std::size_t played = 0;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        TempDir dir;
        const Seen seen = Play(dir, scene);
        if (seen.skipped.empty()) {
            ExpectAsTheSceneSays(scene, seen);
            ++played;
            continue;
        }
        std::cout << "Not played: " << scene.what << ": " << seen.skipped << "\n";
        skipped += (skipped.empty() ? "" : "; ") + std::string(scene.what) + ": " + seen.skipped;
    }
    if (played == 0) GTEST_SKIP() << skipped;
}

// `count` LF lines of "ab", which CR LF line ends make a third longer.
std::string AbLines(int count) {
    std::string text;
    text.reserve(3 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) text += "ab\n";
    return text;
}

constexpr std::string_view kRunAsUser = R"($AS "$TOVRUN" "$IN" "$OUT" -H)";
constexpr std::string_view kRunAsRoot = R"("$TOVRUN" "$IN" "$OUT" -H)";

// Written in place, the old text stays whole when the new one finds no room,
// whatever the file system and whatever tells of it: the run fails with
// nothing torn and nothing held. The user may write the output but not make
// a file beside it.
TEST(FileSystems, TextWrittenInPlaceIsNeverTornWhenRoomRunsShort) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting file systems and acting as another user need root";
    // 300 KB that become 400 KB, over an old text of 90 KB.
    const std::string longer = AbLines(100'000);
    const std::string old = NumberedLines("Old", 6'000);
    const std::vector<Scene> scenes = {
        {.what = "ext2, which has no fallocate, with 100 KiB free",
         .input = longer,
         .oldOutput = old,
         .setUp = "image 4M mkfs.ext2 -q -F -m 0 && output_in m/d && leave_free m 100",
         .run = kRunAsUser,
         .exitStatus = 12,
         .converted = false},
        {.what = "ext2 with room enough",
         .input = longer,
         .oldOutput = old,
         .setUp = "image 4M mkfs.ext2 -q -F -m 0 && output_in m/d",
         .run = kRunAsUser,
         .exitStatus = 0,
         .converted = true},
        {.what = "a FIFO, which has no size, onto a tmpfs with 64 KiB free",
         .input = longer,
         .oldOutput = old,
         .setUp = "mkdir m && mount -t tmpfs -o size=1m,mode=755 tmpfs m || skip no tmpfs can be mounted here\n"
                  "ROOM=m && output_in m/d && leave_free m 64 && feed",
         .run = kRunAsUser,
         .exitStatus = 12,
         .converted = false},
        {.what = "a FIFO onto a tmpfs with room enough",
         .input = longer,
         .oldOutput = old,
         .setUp = "mkdir m && mount -t tmpfs -o size=1m,mode=755 tmpfs m || skip no tmpfs can be mounted here\n"
                  "ROOM=m && output_in m/d && feed",
         .run = kRunAsUser,
         .exitStatus = 0,
         .converted = true},
        // Written in place for its other name, which must show the whole new
        // text or the old.
        {.what = "a file with another hard link onto a tmpfs with 64 KiB free",
         .input = longer,
         .oldOutput = old,
         .setUp = "mkdir m && mount -t tmpfs -o size=1m,mode=755 tmpfs m || skip no tmpfs can be mounted here\n"
                  "ROOM=m && mkdir m/d && chmod 777 m/d && output_in m/d && ln m/d/out.txt m/d/other.txt &&\n"
                  "    leave_free m 64 && ALSO=m/d/other.txt",
         .run = kRunAsUser,
         .exitStatus = 12,
         .converted = false},
        // Not killed by SIGXFSZ either.
        {.what = "a file size limit of 200 KiB",
         .input = longer,
         .oldOutput = old,
         .setUp = "output_in d",
         .run = R"(ulimit -f 200 && $AS "$TOVRUN" "$IN" "$OUT" -H)",
         .exitStatus = 12,
         .converted = false},
        {.what = "a file size limit above the new text",
         .input = longer,
         .oldOutput = old,
         .setUp = "output_in d",
         .run = R"(ulimit -f 500 && $AS "$TOVRUN" "$IN" "$OUT" -H)",
         .exitStatus = 0,
         .converted = true},
        // btrfs copies every block it overwrites: the old text's blocks are
        // no room for the new one, though a reservation beyond its end succeeds.
        {.what = "btrfs with less free than the new text, more than it adds",
         .input = AbLines(500'000),
         .oldOutput = NumberedLines("Old", 80'000),
         .setUp = "image 16M mkfs.btrfs -q --mixed && output_in m/d && leave_free m 1800",
         .run = kRunAsUser,
         .exitStatus = 12,
         .converted = false,
         .metadataBlocks = 8},
        // More free than the new text: whether that holds the text and what
        // btrfs copies on write besides (in a mixed file system, the
        // metadata too), only btrfs can tell. The run may fail, but never tear.
        {.what = "btrfs with a half more free than the new text",
         .input = AbLines(500'000),
         .oldOutput = NumberedLines("Old", 80'000),
         .setUp = "image 16M mkfs.btrfs -q --mixed && output_in m/d && leave_free m 3000",
         .run = kRunAsUser,
         .exitStatus = 0,
         .converted = true,
         .mayRunShort = true,
         .metadataBlocks = 8},
        {.what = "btrfs with twice the new text free",
         .input = AbLines(500'000),
         .oldOutput = NumberedLines("Old", 80'000),
         .setUp = "image 16M mkfs.btrfs -q --mixed && output_in m/d && leave_free m 4250",
         .run = kRunAsUser,
         .exitStatus = 0,
         .converted = true,
         .mayRunShort = true,
         .metadataBlocks = 8},
        {.what = "btrfs with room enough",
         .input = AbLines(500'000),
         .oldOutput = NumberedLines("Old", 80'000),
         .setUp = "image 16M mkfs.btrfs -q --mixed && output_in m/d",
         .run = kRunAsUser,
         .exitStatus = 0,
         .converted = true},
    };
    PlayAll(scenes);
}

// An input that is the output under another name, which the tool cannot
// tell from another file, is read whole before the output is touched: a
// FUSE view shows another device, FAT ignores the names' letter case and
// gives each name its own inode number.
TEST(FileSystems, TheInputIsNeverWrittenOverThroughAnotherViewOfIt) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting file systems and acting as another user need root";
    // The output is the input: its old text is the input's.
    const std::string megabytes = AbLines(2'000'000);
    const std::string fat = AbLines(300'000);
    const std::vector<Scene> scenes = {
        // Written in place, since the user may not make a file in d.
        {.what = "read through a bindfs view of the output's directory",
         .input = megabytes,
         .oldOutput = megabytes,
         .setUp = "mkdir -p S/d M && cp in.txt S/d/f.txt && chmod 666 S/d/f.txt || exit 98\n"
                  "fuse bindfs S M\n"
                  "IN=M/d/f.txt OUT=S/d/f.txt",
         .run = kRunAsUser,
         .exitStatus = 0,
         .converted = true,
         .inputKept = false},
        {.what = "on FAT through fusefat, under a name in other letter case",
         .input = fat,
         .oldOutput = fat,
         .setUp = "needs mkfs.vfat\n"
                  "mkfs.vfat -C fat.img 8192 > /dev/null 2>&1 || skip mkfs.vfat cannot make an image here\n"
                  "mkdir m && fuse fusefat -o rw+ fat.img m\n"
                  "cp in.txt m/in.txt || exit 98\n"
                  "IN=m/in.txt OUT=m/IN.txt",
         .run = kRunAsRoot,
         .exitStatus = 0,
         .converted = true,
         .inputKept = false},
    };
    PlayAll(scenes);
}

// Who may read the output afterwards is who might before, or fewer: the
// owner, group and mode are those of the file at the end of the run, and
// what cannot be given to a new file (an owner, an ACL) keeps the old one.
TEST(FileSystems, NobodyGainsAPermissionOnTheOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting file systems and acting as another user need root";
    // The owner, a member of the other group too, takes the group's and
    // others' reading away and gives the file to that group while the input
    // is still coming; the ACL that shows it is the one to keep.
    constexpr std::string_view kTightenDuringTheRun = R"($WHO "$TOVRUN" "$IN" "$OUT" -H & tool=$!
        exec 3> "$IN" && head -c 65536 in.txt >&3 && { waiting_to_read $tool || exit 98; } &&
            setpriv --reuid=$OWNER --regid=$OWNER --groups=$OTHER_GROUP \
                sh -c 'chmod 600 "$0" && chgrp "$1" "$0"' "$OUT" $OTHER_GROUP &&
            attributes "$OUT" > attributes.before && tail -c +65537 in.txt >&3
        exec 3>&-
        wait $tool)";
    const std::string tightened = std::to_string(kOwner) + ":" + std::to_string(kOtherGroup) + " 600";
    const std::string old = NumberedLines("Old", 1'000);
    const std::vector<Scene> scenes = {
        {.what = "tightened by the owner during the owner's run",
         .input = AbLines(100'000),
         .oldOutput = old,
         .setUp = "mkdir d && cp old.txt d/out.txt && chown -R $OWNER:$OWNER d && chmod 644 d/out.txt &&\n"
                  "    mkfifo -m 644 fifo.txt || exit 98\n"
                  "OUT=d/out.txt IN=fifo.txt WHO=$AS_OWNER",
         .run = kTightenDuringTheRun,
         .exitStatus = 0,
         .converted = true,
         .inPlace = std::nullopt,
         .access = Access::kAsSetDuringTheRun,
         .setDuringTheRun = tightened},
        {.what = "tightened by the owner during root's run",
         .input = AbLines(100'000),
         .oldOutput = old,
         .setUp = "mkdir d && cp old.txt d/out.txt && chown -R $OWNER:$OWNER d && chmod 644 d/out.txt &&\n"
                  "    mkfifo -m 644 fifo.txt || exit 98\n"
                  "OUT=d/out.txt IN=fifo.txt WHO=",
         .run = kTightenDuringTheRun,
         .exitStatus = 0,
         .converted = true,
         .inPlace = std::nullopt,
         .access = Access::kAsSetDuringTheRun,
         .setDuringTheRun = tightened},
        // bindfs --chown-ignore: fchown succeeds and changes nothing.
        {.what = "another user's set-user-ID file, where chown is ignored",
         .input = "text\n",
         .oldOutput = old,
         .setUp = "mkdir S M && cp old.txt S/out.txt && chown $OWNER:$OWNER S/out.txt && chmod 4755 S/out.txt || exit 98\n"
                  "fuse bindfs --chown-ignore S M\n"
                  "OUT=M/out.txt LOOK=S/out.txt",
         .run = kRunAsRoot,
         .exitStatus = 0,
         .converted = true,
         .inPlace = std::nullopt,
         .access = Access::kNoneGained},
        {.what = "another user's set-group-ID file, where chown is ignored",
         .input = "text\n",
         .oldOutput = old,
         .setUp = "mkdir S M && cp old.txt S/out.txt && chown $OWNER:$OWNER S/out.txt && chmod 2750 S/out.txt || exit 98\n"
                  "fuse bindfs --chown-ignore S M\n"
                  "OUT=M/out.txt LOOK=S/out.txt",
         .run = kRunAsRoot,
         .exitStatus = 0,
         .converted = true,
         .inPlace = std::nullopt,
         .access = Access::kNoneGained},
        // bindfs --xattr-none: neither the ACL, which refuses a group, nor the
        // attribute can be read, so they cannot be copied.
        {.what = "an ACL and an attribute that cannot be read",
         .input = "text\n",
         .oldOutput = old,
         .setUp = "needs setfacl setfattr\n"
                  "mkdir S M && cp old.txt S/out.txt && chmod 640 S/out.txt || exit 98\n"
                  "setfacl -m g:$OTHER_GROUP:--- S/out.txt && setfattr -n user.note -v kept S/out.txt ||\n"
                  "    skip \"the file system of the test's directory has no ACLs or user attributes\"\n"
                  "fuse bindfs --xattr-none S M\n"
                  "OUT=M/out.txt LOOK=S/out.txt",
         .run = kRunAsRoot,
         .exitStatus = 0,
         .converted = true},
    };
    PlayAll(scenes);
}

// At protected_regular=2 the kernel refuses root a file that another user
// planted in a group-writable sticky directory, as to a redirect; without
// /proc to read the level from, the tool must assume it.
TEST(FileSystems, WithoutProcTheStrictestProtectionHolds) {
    if (geteuid() != 0) GTEST_SKIP() << "setting the kernel's protections needs root";
    KernelProtections protections;
    if (!protections.usable()) GTEST_SKIP() << "the kernel's protections (/proc/sys/fs/protected_*) cannot be set here";
    ASSERT_TRUE(protections.Set({1, 1, 2}));
    constexpr std::string_view kPlanted =
        "mkdir -m 1775 sticky && chgrp $OTHER_GROUP sticky && cp old.txt sticky/out.txt &&\n"
        "    chown $OWNER:$OTHER_GROUP sticky/out.txt && chmod 666 sticky/out.txt || exit 98\n"
        "OUT=sticky/out.txt";
    const std::vector<Scene> scenes = {
        {.what = "with /proc",
         .input = "secret\n",
         .oldOutput = "planted\r\n",
         .setUp = kPlanted,
         .run = kRunAsRoot,
         .exitStatus = 1,
         .converted = false},
        {.what = "with an empty tmpfs over /proc",
         .input = "secret\n",
         .oldOutput = "planted\r\n",
         .setUp = kPlanted,
         .run = R"(unshare -m --propagation private \
                       sh -c 'mount -t tmpfs -o size=4k tmpfs /proc && exec "$0" "$1" "$2" -H' "$TOVRUN" "$IN" "$OUT")",
         .exitStatus = 1,
         .converted = false},
    };
    PlayAll(scenes);
}

// Where a new file cannot be given the old one's owner or ACL, the output is
// written in place, as a redirect writes it, rather than refused.
TEST(FileSystems, WhatANewFileCannotBeGivenIsKeptInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting file systems and acting as another user need root";
    const std::string old = NumberedLines("Old", 1'000);
    const std::vector<Scene> scenes = {
        // The old owner has no user ID in the namespace: fchown gives EINVAL.
        {.what = "a user namespace without the owner",
         .input = AbLines(10'000),
         .oldOutput = old,
         .setUp = "mkdir d && cp old.txt d/out.txt && chown $OWNER:$OWNER d/out.txt && chmod 666 d/out.txt || exit 98\n"
                  "OUT=d/out.txt",
         .run = R"(unshare -r "$TOVRUN" "$IN" "$OUT" -H)",
         .exitStatus = 0,
         .converted = true},
        // fchown gives ENOSYS.
        {.what = "FAT through fusefat",
         .input = AbLines(10'000),
         .oldOutput = old,
         .setUp = "needs mkfs.vfat\n"
                  "mkfs.vfat -C fat.img 4096 > /dev/null 2>&1 || skip mkfs.vfat cannot make an image here\n"
                  "mkdir m && fuse fusefat -o rw+ fat.img m\n"
                  "cp old.txt m/out.txt || exit 98\n"
                  "OUT=m/out.txt",
         .run = kRunAsRoot,
         .exitStatus = 0,
         .converted = true},
        // The new file would inherit the directory's default ACL; once it is
        // the other user's, only CAP_FOWNER could take that away.
        {.what = "root without CAP_FOWNER, in a directory with a default ACL",
         .input = AbLines(10'000),
         .oldOutput = old,
         .setUp = "needs capsh setfacl\n"
                  "mkdir d && cp old.txt d/out.txt && chown $OWNER:$OWNER d/out.txt && chmod 644 d/out.txt || exit 98\n"
                  "setfacl -d -m g:$OTHER_GROUP:rwx d || skip \"the file system of the test's directory has no ACLs\"\n"
                  "OUT=d/out.txt",
         .run = R"(capsh --drop=cap_fowner -- -c 'exec "$0" "$1" "$2" -H' "$TOVRUN" "$IN" "$OUT")",
         .exitStatus = 0,
         .converted = true},
    };
    PlayAll(scenes);
}

// Every name of the output shows the new text, as after a redirect.
TEST(FileSystems, EveryHardLinkOfTheOutputShowsTheNewText) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const std::string old = NumberedLines("Old", 1'000);
    const std::vector<Scene> scenes = {
        {.what = "root's run",
         .input = AbLines(10'000),
         .oldOutput = old,
         .setUp = "mkdir d && cp old.txt d/out.txt && ln d/out.txt d/other.txt || exit 98\n"
                  "OUT=d/out.txt ALSO=d/other.txt",
         .run = kRunAsRoot,
         .exitStatus = 0,
         .converted = true},
        {.what = "the owner's run, in a directory of the owner's",
         .input = AbLines(10'000),
         .oldOutput = old,
         .setUp = "mkdir d && cp old.txt d/out.txt && ln d/out.txt d/other.txt && chown -R $OWNER:$OWNER d || exit 98\n"
                  "OUT=d/out.txt ALSO=d/other.txt",
         .run = R"($AS_OWNER "$TOVRUN" "$IN" "$OUT" -H)",
         .exitStatus = 0,
         .converted = true},
    };
    PlayAll(scenes);
}

}  // namespace
