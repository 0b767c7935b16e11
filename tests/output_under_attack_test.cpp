#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic.h"
#include "kernel_protections.h"
#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

// Two users of one machine, neither of them root: the one who runs the tool,
// and one who sets traps for them in a directory both may write.
constexpr unsigned kVictim = 4242;
constexpr unsigned kAttacker = 4343;

constexpr std::string_view kInput = "text\n";
constexpr std::string_view kConverted = "TEXT\r\n";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What can be seen of a file without following it.
struct Seen {
    std::string owner;  // type, permission bits, owner and group
    ino_t inode = 0;
    std::string content;  // of a regular file; a symbolic link's target
    bool operator==(const Seen&) const = default;
};

// Everything under `root`, by path relative to it. Nothing is followed:
// the protections would refuse root the planted links, too.
void Look(const fs::path& root, const fs::path& at, std::map<std::string, Seen>& seen) {
    for (const fs::directory_entry& entry : fs::directory_iterator(root / at)) {
        const fs::path path = at / entry.path().filename();
        struct stat status {};
        EXPECT_EQ(lstat(entry.path().c_str(), &status), 0) << entry.path();
        Seen& file = seen[path.string()];
        file.owner = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + ":" +
                     std::to_string(status.st_gid);
        file.inode = status.st_ino;
        if (S_ISREG(status.st_mode)) file.content = ReadAll(entry.path());
        if (S_ISLNK(status.st_mode)) file.content = fs::read_symlink(entry.path()).string();
        if (S_ISDIR(status.st_mode)) Look(root, path, seen);
    }
}

std::map<std::string, Seen> Look(const fs::path& root) {
    std::map<std::string, Seen> seen;
    Look(root, {}, seen);
    return seen;
}

struct Attack {
    std::string_view what;
    KernelProtections::Values protections;
    std::string_view trap;           // bash, run by the attacker in the shared test directory
    std::string_view run;            // bash, run by root in victim/: $VICTIM "$TOVRUN" ...
    bool rootIsTheVictim;
    int exitStatus;
    // The one file the run may change: its path and the content it must have.
    std::string_view changed = {};
    std::string_view changedTo = {};
    bool writtenInPlace = false;  // the changed file keeps its inode
};

const Attack kAttacks[] = {
    {.what = "a link in a shared directory to the victim's own file",
     .protections = {1, 0, 0},
     .trap = R"(ln -s "$PWD/victim/precious.txt" shared/report.txt)",
     .run = R"($VICTIM "$TOVRUN" in.txt ../shared/report.txt -H)",
     .rootIsTheVictim = false,
     .exitStatus = 1},
    {.what = "the same link with the protection off, followed as a redirect would",
     .protections = {0, 0, 0},
     .trap = R"(ln -s "$PWD/victim/precious.txt" shared/report.txt)",
     .run = R"($VICTIM "$TOVRUN" in.txt ../shared/report.txt -H)",
     .rootIsTheVictim = false,
     .exitStatus = 0,
     .changed = "victim/precious.txt",
     .changedTo = kConverted},
    {.what = "a link in a shared directory to a file of root's, for root",
     .protections = {1, 0, 0},
     .trap = R"(ln -s "$PWD/roots.txt" shared/report.txt)",
     .run = R"("$TOVRUN" in.txt ../shared/report.txt -H)",
     .rootIsTheVictim = true,
     .exitStatus = 1},
    {.what = "a link to the attacker's own file, where the victim can make no file",
     .protections = {1, 0, 0},
     .trap = R"(echo mine > attacker/catch.txt && chmod 666 attacker/catch.txt &&
                ln -s "$PWD/attacker/catch.txt" shared/report.txt)",
     .run = R"($VICTIM "$TOVRUN" in.txt ../shared/report.txt -H)",
     .rootIsTheVictim = false,
     .exitStatus = 1},
    {.what = "a FIFO in a shared directory",
     .protections = {0, 1, 0},
     .trap = R"(mkfifo -m 622 shared/summary.txt)",
     .run = R"($VICTIM "$TOVRUN" in.txt ../shared/summary.txt -H)",
     .rootIsTheVictim = false,
     .exitStatus = 1},
    {.what = "a FIFO in a shared directory, for root",
     .protections = {0, 2, 0},
     .trap = R"(mkfifo -m 622 shared/summary.txt)",
     .run = R"("$TOVRUN" in.txt ../shared/summary.txt -H)",
     .rootIsTheVictim = true,
     .exitStatus = 1},
    {.what = "another user's writable file in a shared directory",
     .protections = {0, 0, 1},
     .trap = R"(echo theirs > shared/theirs.txt && chmod 666 shared/theirs.txt)",
     .run = R"($VICTIM "$TOVRUN" in.txt ../shared/theirs.txt -H)",
     .rootIsTheVictim = false,
     .exitStatus = 1},
    // Root may replace any file, but would then hand its text to the file's owner.
    {.what = "another user's writable file in a shared directory, for root",
     .protections = {0, 0, 1},
     .trap = R"(echo theirs > shared/theirs.txt && chmod 666 shared/theirs.txt)",
     .run = R"("$TOVRUN" in.txt ../shared/theirs.txt -H)",
     .rootIsTheVictim = true,
     .exitStatus = 1},
    // The sticky directory would refuse the rename: the file is written in
    // place, as a redirect writes it, and keeps its owner.
    {.what = "the same with the protection off",
     .protections = {0, 0, 0},
     .trap = R"(echo theirs > shared/theirs.txt && chmod 666 shared/theirs.txt)",
     .run = R"($VICTIM "$TOVRUN" in.txt ../shared/theirs.txt -H)",
     .rootIsTheVictim = false,
     .exitStatus = 0,
     .changed = "shared/theirs.txt",
     .changedTo = kConverted,
     .writtenInPlace = true},
    // A new file of the victim's would give the victim a file that was the
    // attacker's, and its old permissions to the victim's group.
    {.what = "another user's writable file in a directory the victim may write",
     .protections = {1, 1, 1},
     .trap = R"(mkdir attacker/open && chmod 777 attacker/open &&
                echo theirs > attacker/open/theirs.txt && chmod 666 attacker/open/theirs.txt)",
     .run = R"($VICTIM "$TOVRUN" in.txt ../attacker/open/theirs.txt -H)",
     .rootIsTheVictim = false,
     .exitStatus = 0,
     .changed = "attacker/open/theirs.txt",
     .changedTo = kConverted,
     .writtenInPlace = true},
    // Every name a run of that process number would have tried is taken;
    // the planted names are removed again after the run.
    {.what = "temporary names planted for the victim's process",
     .protections = {1, 1, 1},
     .trap = "",
     .run = R"((pid=$BASHPID
                $ATTACKER bash -c "for i in {0..99}; do echo x > ../shared/.tovrun-$pid-\$i.tmp; done"
                exec $VICTIM "$TOVRUN" in.txt ../shared/mine.txt -H)
               status=$?; rm ../shared/.tovrun-*-*.tmp; exit $status)",
     .rootIsTheVictim = false,
     .exitStatus = 0,
     .changed = "shared/mine.txt",
     .changedTo = kConverted},
    {.what = "standard output appended to the output, which is written in place",
     .protections = {1, 1, 1},
     .trap = "",
     .run = R"($VICTIM "$TOVRUN" in.txt ../readonly/out.txt -H -stat >> ../readonly/out.txt)",
     .rootIsTheVictim = false,
     .exitStatus = 8},
    {.what = "a link to /dev/stdout, appended to an output written in place",
     .protections = {1, 1, 1},
     .trap = "",
     .run = R"($VICTIM "$TOVRUN" in.txt stdout.txt -H -stat >> ../readonly/out.txt)",
     .rootIsTheVictim = false,
     .exitStatus = 8},
    // The victim's own pipe: one of another user's could not be opened by
    // name. The timing line's figures differ from run to run: they are left out.
    {.what = "a link to /dev/stdout, a pipe",
     .protections = {1, 1, 1},
     .trap = "",
     .run = R"($VICTIM bash -c '"$TOVRUN" in.txt stdout.txt -H | tr -d 0-9.; exit ${PIPESTATUS[0]}' > ../readonly/piped)",
     .rootIsTheVictim = false,
     .exitStatus = 0,
     .changed = "readonly/piped",
     .changedTo = "TEXT\r\n\n seconds"},
};

// The directories of an attack: shared/ (mode 1777, as /tmp), victim/ with
// the victim's files, attacker/, and readonly/ (root's, with a file anyone
// may write). Made as root, which the test must be.
void MakeTheScene(const TempDir& dir, bool rootIsTheVictim) {
    const fs::path root = dir.path();
    const unsigned victim = rootIsTheVictim ? 0 : kVictim;
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    for (const char* name : {"shared", "victim", "attacker", "readonly"}) fs::create_directory(root / name);
    ASSERT_EQ(chmod((root / "shared").c_str(), 01777), 0);
    ASSERT_EQ(chown((root / "victim").c_str(), victim, victim), 0);
    ASSERT_EQ(chown((root / "attacker").c_str(), kAttacker, kAttacker), 0);
    dir.Write("victim/in.txt", kInput);
    dir.Write("victim/precious.txt", "the victim's own\r\n");
    dir.Write("shared/mine.txt", "the victim's, in the shared directory\r\n");
    dir.Write("roots.txt", "root's own\r\n");
    dir.Write("readonly/out.txt", "written in place\r\n");
    fs::create_symlink("/dev/stdout", root / "victim/stdout.txt");
    for (const char* name : {"victim/in.txt", "victim/precious.txt", "shared/mine.txt", "victim/stdout.txt"}) {
        ASSERT_EQ(lchown((root / name).c_str(), victim, victim), 0);
    }
    ASSERT_EQ(chmod((root / "readonly/out.txt").c_str(), 0666), 0);
    ASSERT_EQ(chmod((root / "roots.txt").c_str(), 0600), 0);
}

TEST(OutputUnderAttack, NoTrapOfAnotherUserCatchesTheRun) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as two users and setting the kernel's protections needs root";
    KernelProtections protections;
    if (!protections.usable()) GTEST_SKIP() << "the kernel's protections (/proc/sys/fs/protected_*) cannot be set here";

    for (const Attack& attack : kAttacks) {
        SCOPED_TRACE(attack.what);
        TempDir dir;
        MakeTheScene(dir, attack.rootIsTheVictim);
        ASSERT_EQ(RunScript(dir, AsUser(kAttacker) + "bash -c '" + std::string(attack.trap) + "'"), 0);
        ASSERT_TRUE(protections.Set(attack.protections));
        const std::map<std::string, Seen> before = Look(dir.path());

        const std::string victim = attack.rootIsTheVictim ? "" : AsUser(kVictim);
        // What a refused run shows goes beside the test's directory, which
        // must not change.
        const std::string shown = (dir.path().parent_path() / "shown").string();
        std::string run(attack.run);
        if (attack.exitStatus == 1) run = std::string("(").append(attack.run).append(") > '").append(shown).append("'");
        const int status = RunScript(dir, "cd victim && VICTIM='" + victim + "' ATTACKER='" + AsUser(kAttacker) +
                                              "' && " + run);
        EXPECT_EQ(status, attack.exitStatus);
        if (attack.exitStatus == 1) {
            EXPECT_EQ(FileBytes(shown), DiagnosticOf(1));
        }

        std::map<std::string, Seen> after = Look(dir.path());
        if (!attack.changed.empty()) {
            const std::string changed(attack.changed);
            ASSERT_TRUE(after.contains(changed)) << changed;
            EXPECT_EQ(after[changed].content, attack.changedTo) << changed;
            if (before.contains(changed)) {
                // Whoever may read and write it is who could before.
                EXPECT_EQ(after[changed].owner, before.at(changed).owner) << changed;
                EXPECT_EQ(after[changed].inode == before.at(changed).inode, attack.writtenInPlace) << changed;
            }
            if (before.contains(changed)) {
                after[changed] = before.at(changed);
            } else {
                after.erase(changed);
            }
        }
        // Nothing else changed, and nothing was left behind.
        EXPECT_EQ(after.size(), before.size());
        for (const auto& [path, seen] : after) {
            EXPECT_TRUE(before.contains(path) && before.at(path) == seen) << path << " changed or was made";
        }
    }
}

// The kernel is asked once whether the name may be followed; a link planted
// just after, when the name was not there yet, must be refused as well by
// the walk that finds the directory. The fault library has that open find
// nothing, as if the attacker had been that quick.
TEST(OutputUnderAttack, ALinkPlantedJustAfterTheKernelLookedIsRefusedToo) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as two users and setting the kernel's protections needs root";
    KernelProtections protections;
    if (!protections.usable()) GTEST_SKIP() << "the kernel's protections (/proc/sys/fs/protected_*) cannot be set here";
    TempDir dir;
    MakeTheScene(dir, true);
    ASSERT_EQ(RunScript(dir, AsUser(kAttacker) + R"(ln -s "$PWD/victim/made.txt" shared/report.txt)"), 0);
    ASSERT_TRUE(protections.Set({1, 1, 1}));
    const std::map<std::string, Seen> before = Look(dir.path());

    std::vector<std::string> environment = PreloadFaultInjection(dir);
    environment.push_back("TOVRUN_PATH_NOT_FOUND=1");
    const ToolRun run = RunTool(dir, {"victim/in.txt", "shared/report.txt", "-H"}, {}, environment);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, DiagnosticOf(1));
    std::map<std::string, Seen> after = Look(dir.path());
    EXPECT_TRUE(after == before);
    EXPECT_FALSE(dir.Has("victim/made.txt"));
}

}  // namespace
