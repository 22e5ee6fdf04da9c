// test_ghostscript_leash.cpp -- hostile PostScript against Ghostscript's leash
//
// A document is a program: one that never ends, one that writes files,
// one with endless pages, one that eats memory, and a caller's environment
// that would turn -dSAFER off.  Each must end in time with a reason, leave
// no file and no Ghostscript behind, and a killed parent must take its
// Ghostscript with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "ghostscript.h"

namespace {

std::string ScratchDir()
{
    static std::string dir = [] {
        std::string d = "/tmp/inkband-leash-" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

std::string WriteFile(const std::string &name, const std::string &text)
{
    std::string path = ScratchDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// An inch square at 72 dpi: rendering costs nothing, the program is all.
PageSetup SmallSetup()
{
    PageSetup setup;
    setup.page = GeometryOf(Paper{"1x1in", 1, 1}, 72);
    return setup;
}

// Runs the pages of path through to the end; the pages read, *error as left.
int ReadAll(const std::string &path, const PageSetup &setup, std::string *error, pid_t *child)
{
    GhostscriptPages pages;
    if (!pages.Start(path, FileKind::kPostScript, setup, error))
        return -1;
    *child = pages.Child();
    PageInfo info;
    int count = 0;
    std::vector<uint8_t> row;
    while (pages.NextPage(&info, error)) {
        count++;
        row.resize(size_t(info.width) * size_t(info.channels));
        for (int y = 0; y < info.height; y++)
            if (!pages.ReadRow(row.data(), error))
                return count;
    }
    return count;
}

// Gone, or a zombie no one has reaped yet (an orphan waits for init).
bool Gone(pid_t pid)
{
    if (kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

struct LimitsGuard {
    GhostscriptLimits saved = CurrentGhostscriptLimits();
    ~LimitsGuard() { SetGhostscriptLimits(saved); }
};

struct HostileCase {
    const char *name;
    const char *postscript;
    GhostscriptLimits limits;
    int pages;                  // read before the end
    const char *reason;         // in the error
    double seconds;             // at most, on a busy machine
};

GhostscriptLimits With(int cpu, int wait, uint64_t addressSpace, int maxPages)
{
    GhostscriptLimits limits;
    limits.cpuSeconds = cpu;
    limits.waitSeconds = wait;
    limits.addressSpace = addressSpace;
    limits.maxPages = maxPages;
    return limits;
}

} // namespace

TEST(GhostscriptLeash, HostilePostScriptEndsInTimeWithAReason)
{
    const uint64_t kGiB = 1ull << 30;
    const HostileCase cases[] = {
        // A loop that never ends: the wait runs out first.
        {"loop-wait", "%!PS\n{} loop\n", With(60, 2, kGiB, 100), 0, "stopped after 2 s", 12},
        // The same loop, its processor time running out first.
        {"loop-cpu", "%!PS\n{} loop\n", With(1, 60, kGiB, 100), 0, "processor time", 30},
        // Endless pages stop at the page limit.
        {"pages", "%!PS\n1 1 100000 { pop showpage } for\n", With(60, 60, kGiB, 5), 5,
         "more than 5 pages", 20},
        // Memory past the address space: gs fails, it does not take the machine.
        {"memory", "%!PS\n/keep 64 array def 0 1 63 { keep exch 16000000 string put } for showpage\n",
         With(60, 60, 400ull << 20, 100), 0, "Ghostscript", 20},
        // A page, then a loop: the page prints, the loop is stopped.
        {"page-then-loop", "%!PS\nshowpage {} loop\n", With(60, 2, kGiB, 100), 1,
         "stopped after 2 s", 12},
    };
    LimitsGuard guard;
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetGhostscriptLimits(c.limits);
        std::string path = WriteFile(std::string(c.name) + ".ps", c.postscript);
        std::string error;
        pid_t child = -1;
        auto start = std::chrono::steady_clock::now();
        int pages = ReadAll(path, SmallSetup(), &error, &child);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(pages, c.pages);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_LT(seconds, c.seconds);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(Gone(child));
    }
}

TEST(GhostscriptLeash, NoFileIsWrittenWhateverTheEnvironment)
{
    // The caller's environment would lift -dSAFER and point the temporary
    // directory, where -dSAFER lets a document write, at /tmp.
    std::string target = "/tmp/inkband-leash-written-" + std::to_string(getpid());
    std::string temp = ScratchDir() + "/temp-" + std::to_string(getpid());
    const struct {
        const char *name;
        std::string postscript;
    } cases[] = {
        {"tmp", "%!PS\n(" + target + ") (w) file dup (x) writestring closefile showpage\n"},
        {"tempfile", "%!PS\nnull (w) .tempfile closefile (" + target + ") print showpage\n"},
        {"tmpdir", "%!PS\n(" + temp + ") (w) file dup (x) writestring closefile showpage\n"},
    };
    const char *saved = std::getenv("GS_OPTIONS");
    const char *savedTmp = std::getenv("TMPDIR");
    setenv("GS_OPTIONS", "-dNOSAFER", 1);
    setenv("TMPDIR", ScratchDir().c_str(), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteFile(std::string("write-") + c.name + ".ps", c.postscript);
        std::string error;
        pid_t child = -1;
        ReadAll(path, SmallSetup(), &error, &child);
        struct stat st;
        EXPECT_NE(stat(target.c_str(), &st), 0) << target << " was written";
        EXPECT_NE(stat(temp.c_str(), &st), 0) << temp << " was written";
        // The program failed where it wrote, and said so.
        EXPECT_NE(error.find("Ghostscript"), std::string::npos) << error;
        std::remove(target.c_str());
        std::remove(temp.c_str());
    }
    saved ? setenv("GS_OPTIONS", saved, 1) : unsetenv("GS_OPTIONS");
    savedTmp ? setenv("TMPDIR", savedTmp, 1) : unsetenv("TMPDIR");
}

TEST(GhostscriptLeash, AKilledParentTakesItsGhostscriptWithIt)
{
    std::string path = WriteFile("parent.ps", "%!PS\n{} loop\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // The printing process: starts gs on the loop and waits for pages.
        close(fds[0]);
        GhostscriptPages pages;
        std::string error;
        if (!pages.Start(path, FileKind::kPostScript, SmallSetup(), &error))
            _exit(1);
        pid_t child = pages.Child();
        if (write(fds[1], &child, sizeof child) != sizeof child)
            _exit(1);
        PageInfo info;
        pages.NextPage(&info, &error);
        _exit(0);
    }
    close(fds[1]);
    pid_t child = -1;
    ASSERT_EQ(read(fds[0], &child, sizeof child), ssize_t(sizeof child));
    close(fds[0]);
    ASSERT_GT(child, 0);
    // Give the wrappers time to have handed over to gs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Gone(child));
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 50 && !gone; i++) {
        gone = Gone(child);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "Ghostscript " << child << " outlived the process that started it";
    if (!gone)
        kill(child, SIGKILL);
}

TEST(GhostscriptLeash, TheDefaultsLetAHundredPagesThrough)
{
    std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                     "1 1 100 { /Helvetica findfont 48 scalefont setfont 72 72 moveto "
                     "20 string cvs show showpage } for\n";
    std::string path = WriteFile("hundred.ps", ps);
    LimitsGuard guard;
    SetGhostscriptLimits(GhostscriptLimits());
    PageSetup setup;
    setup.page = GeometryOf(Paper(), 75);
    std::string error;
    pid_t child = -1;
    EXPECT_EQ(ReadAll(path, setup, &error, &child), 100);
    EXPECT_EQ(error, "");
}
