// ghostscript.cpp -- gs as a leashed child process, its pages read from a pipe
#include "ghostscript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// A PBM byte's eight pixels as gray bytes, first pixel in the high bit and
// first in memory; a set bit is black.
const std::array<uint64_t, 256> &GrayOfBits()
{
    static const std::array<uint64_t, 256> gray = [] {
        std::array<uint64_t, 256> table{};
        for (size_t bits = 0; bits < 256; bits++) {
            uint8_t pixels[8];
            for (int k = 0; k < 8; k++)
                pixels[k] = (bits >> (7 - k)) & 1 ? 0 : 255;
            std::memcpy(&table[bits], pixels, sizeof pixels);
        }
        return table;
    }();
    return gray;
}

std::mutex gLimitsLock;
GhostscriptLimits gLimits;

// gs's whole environment.  Nothing of the caller's goes through: GS_OPTIONS
// would add options, GS_LIB and GS_FONTPATH change which PostScript runs,
// TMPDIR is where -dSAFER lets a document write.  LC_ALL=C keeps its
// messages in one language for the job's log; TMPDIR names a path that can
// never be a directory, so a document's temporary files have nowhere to go.
const char *const kEnvironment[] = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TMPDIR=/dev/null",
                                    nullptr};

// The pipe gs writes its pages into, and the reads from it: 1 MiB, the
// most Linux lets a pipe hold unless raised (fs.pipe-max-size), a couple of
// rows of a colour page, so gs renders on while the job takes rows.
constexpr size_t kPipeBytes = 1 << 20;

// Read ahead of the job, a read that found less than kLittleBytes in the
// pipe is followed by a pause of kRefillMicros (with the timer's slack,
// about 170 µs here): gs writes on meanwhile, and the next read takes at
// once what would have come in several, each a wake-up and a switch of
// both processes.  gs may meet a full pipe in the pause, as it writes a
// band at a time, but the job has hundreds of rows read ahead to go on
// with.  A reader the job waits on row by row never pauses.
constexpr size_t kLittleBytes = 128 << 10;
constexpr long kRefillMicros = 100;

// util-linux's wrappers, which set up the child before gs runs and then
// exec it in their place: setpriv asks for SIGKILL when its parent thread
// dies (PR_SET_PDEATHSIG, which posix_spawn cannot set), prlimit sets the
// resource limits.  Both exec, so the child's pid stays gs's.
constexpr const char *kSetpriv = "/usr/bin/setpriv";
constexpr const char *kPrlimit = "/usr/bin/prlimit";

// "1-3,7,9-" for gs's page list.
std::string PageListOf(const PageRanges &pages)
{
    std::string list;
    for (const auto &[first, last] : pages.ranges) {
        if (!list.empty())
            list += ",";
        list += std::to_string(first);
        // A last of 0 is an open end: {7, 7} gives "7" and {9, 0} gives "9-".
        if (last != first)
            list += "-" + (last == 0 ? std::string() : std::to_string(last));
    }
    return list;
}

// gs on the caller's PATH, as a path the child runs without searching.
std::string FindGhostscript()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos
                                                                         : colon - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/gs";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return "";
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void SetGhostscriptLimits(const GhostscriptLimits &limits)
{
    std::lock_guard<std::mutex> hold(gLimitsLock);
    gLimits = limits;
}

GhostscriptLimits CurrentGhostscriptLimits()
{
    std::lock_guard<std::mutex> hold(gLimitsLock);
    return gLimits;
}

GhostscriptPages::~GhostscriptPages()
{
    Kill();
}

void GhostscriptPages::Kill()
{
    if (child_ > 0) {
        // The whole group: gs and anything it may have started.
        kill(-child_, SIGKILL);
        kill(child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    if (out_ >= 0)
        close(out_);
    if (err_ >= 0)
        close(err_);
    out_ = err_ = -1;
}

std::string GhostscriptPages::Messages() const
{
    // The last three lines that say something, trimmed.
    const std::string &text = messages_;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        size_t first = line.find_first_not_of(" \t*\r");
        size_t last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos)
            lines.push_back(line.substr(first, last - first + 1));
        start = end + 1;
    }
    std::string tail;
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); i++)
        tail += (tail.empty() ? "" : "; ") + lines[i];
    return tail;
}

std::string GhostscriptPages::OutOfTime() const
{
    if (stopped_)
        return "stopped while Ghostscript rendered the document";
    return "Ghostscript was stopped after " + std::to_string(limits_.waitSeconds)
         + " s without finishing the document";
}

bool GhostscriptPages::Start(const std::string &path, FileKind kind, const PageSetup &setup,
                             std::string *error)
{
    setup_ = setup;
    limits_ = CurrentGhostscriptLimits();
    waitLeftMs_ = int64_t(limits_.waitSeconds) * 1000;
    buffer_.resize(kPipeBytes);
    std::string gs = FindGhostscript();
    if (gs.empty()) {
        *error = "Ghostscript (gs) is not installed or not on PATH; it renders PDF and "
                 "PostScript";
        return false;
    }
    int outFds[2], errFds[2];
    if (pipe2(outFds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
        return false;
    }
#if defined(F_SETPIPE_SZ)
    // A pipe of the default 64 KB holds a sixth of a colour row band: gs
    // would wait on it while a page is separated.  Where the system allows
    // no more, the pipe stays as it is and only the speed differs.
    fcntl(outFds[0], F_SETPIPE_SZ, int(kPipeBytes));
#endif
    if (pipe2(errFds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
        close(outFds[0]);
        close(outFds[1]);
        return false;
    }
    const PageGeometry &page = setup.page;
    bool wrapped = access(kSetpriv, X_OK) == 0 && access(kPrlimit, X_OK) == 0;
    std::vector<std::string> args;
    if (wrapped)
        args = {kSetpriv, "--pdeathsig", "KILL", "--", kPrlimit,
                // SIGXCPU at the limit, SIGKILL two seconds later.
                "--cpu=" + std::to_string(limits_.cpuSeconds) + ":"
                    + std::to_string(limits_.cpuSeconds + 2),
                "--as=" + std::to_string(limits_.addressSpace), "--fsize=0", "--core=0", "--"};
    std::vector<std::string> gsArgs = {
        gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERACT",
        // The smallest PNM that holds each page: bitmap, gray or colour.
        "-sDEVICE=pnmraw",
        "-r" + std::to_string(page.dpi),
        "-g" + std::to_string(page.width) + "x" + std::to_string(page.height),
        "-dFIXEDMEDIA", kind == FileKind::kPdf ? "-dPDFFitPage" : "-dPSFitPage",
        // A page too large for one bitmap is banded in memory, not in
        // temporary files, which gs may not write.
        "-sBandListStorage=memory",
        // PostScript's own output goes with the messages, not into the pages.
        "-sstdout=%stderr", "-sOutputFile=-",
    };
    args.insert(args.end(), gsArgs.begin(), gsArgs.end());
    if (!setup.pages.ranges.empty())
        args.push_back("-sPageList=" + PageListOf(setup.pages));
    // -f: the next argument is the file, even when it starts with '-'.
    args.push_back("-f");
    args.push_back(path);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
    // Descriptors another thread opened without close-on-exec stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that stopping it stops all it started; signals
    // back at their defaults and none blocked, whatever this process does
    // with them (the tool ignores SIGPIPE).
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK
                                        | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(),
                              const_cast<char *const *>(kEnvironment));
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(outFds[1]);
    close(errFds[1]);
    if (spawned != 0) {
        close(outFds[0]);
        close(errFds[0]);
        *error = std::string("cannot start Ghostscript: ") + std::strerror(spawned);
        return false;
    }
    child_ = pid;
    out_ = outFds[0];
    err_ = errFds[0];
    if (!wrapped) {
        // Without the wrappers the limits come a moment after gs starts;
        // no parent-death signal then, but its processor time still ends it.
        struct rlimit cpu = {rlim_t(limits_.cpuSeconds), rlim_t(limits_.cpuSeconds + 2)};
        struct rlimit as = {rlim_t(limits_.addressSpace), rlim_t(limits_.addressSpace)};
        struct rlimit none0 = {0, 0};
        prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
        prlimit(pid, RLIMIT_AS, &as, nullptr);
        prlimit(pid, RLIMIT_FSIZE, &none0, nullptr);
    }
    return true;
}

void GhostscriptPages::KeepMessages()
{
    char chunk[4096];
    ssize_t got = read(err_, chunk, sizeof chunk);
    if (got <= 0) {
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(err_);
            err_ = -1;
        }
        return;
    }
    messages_.append(chunk, size_t(got));
    if (messages_.size() > limits_.messageBytes)
        messages_.erase(0, messages_.size() - limits_.messageBytes);
}

bool GhostscriptPages::Fill()
{
    at_ = end_ = 0;
    if (readAhead_ && foundLittle_) {
        const struct timespec pause = {0, kRefillMicros * 1000};
        nanosleep(&pause, nullptr);
    }
    while (!outEnd_) {
        if (waitLeftMs_ <= 0) {
            timedOut_ = true;
            return false;
        }
        if (setup_.stop && setup_.stop()) {
            stopped_ = true;
            return false;
        }
        struct pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int64_t start = NowMs();
        // A quarter second at most between looks at whether to stop.
        int ready = poll(fds, err_ >= 0 ? 2 : 1, int(std::min<int64_t>(waitLeftMs_, 250)));
        waitLeftMs_ -= NowMs() - start;
        if (ready < 0 && errno != EINTR) {
            outEnd_ = true;
            break;
        }
        if (ready <= 0)
            continue;
        if (err_ >= 0 && fds[1].revents != 0)
            KeepMessages();
        if (fds[0].revents != 0) {
            ssize_t got = read(out_, buffer_.data(), buffer_.size());
            if (got > 0) {
                end_ = size_t(got);
                foundLittle_ = end_ < kLittleBytes;
                return true;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN))
                outEnd_ = true;
        }
    }
    return true;
}

int GhostscriptPages::Byte()
{
    if (at_ == end_ && (!Fill() || at_ == end_))
        return timedOut_ || stopped_ ? -2 : -1;
    return buffer_[at_++];
}

bool GhostscriptPages::Bytes(uint8_t *into, size_t size)
{
    while (size > 0) {
        if (at_ == end_ && (!Fill() || at_ == end_))
            return false;
        size_t take = std::min(size, end_ - at_);
        std::memcpy(into, buffer_.data() + at_, take);
        at_ += take;
        into += take;
        size -= take;
    }
    return true;
}

bool GhostscriptPages::Reap(std::string *error)
{
    if (timedOut_ || stopped_) {
        Kill();
        *error = OutOfTime();
        return false;
    }
    if (out_ >= 0)
        close(out_);
    out_ = -1;
    // Its last messages, then its end, within the wait left.
    int status = 0;
    pid_t got = 0;
    while (waitLeftMs_ > 0) {
        if (err_ >= 0) {
            struct pollfd fd = {err_, POLLIN, 0};
            int64_t start = NowMs();
            if (poll(&fd, 1, int(std::min<int64_t>(waitLeftMs_, 100))) > 0)
                KeepMessages();
            waitLeftMs_ -= NowMs() - start;
            continue;
        }
        got = waitpid(child_, &status, WNOHANG);
        if (got != 0 && !(got < 0 && errno == EINTR))
            break;
        usleep(2000);
        waitLeftMs_ -= 2;
    }
    if (got == 0) {
        Kill();
        *error = OutOfTime();
        return false;
    }
    child_ = -1;
    if (got < 0) {
        *error = std::string("Ghostscript: ") + std::strerror(errno);
        return false;
    }
    std::string said = Messages();
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        *error = "Ghostscript was ended by signal " + std::to_string(sig);
        if (sig == SIGXCPU)
            *error += " after " + std::to_string(limits_.cpuSeconds)
                    + " s of processor time, its limit";
    } else if (WEXITSTATUS(status) != 0) {
        *error = "Ghostscript could not render the file (exit status "
               + std::to_string(WEXITSTATUS(status)) + ")";
    } else {
        return true;
    }
    if (!said.empty())
        *error += ": " + said;
    return false;
}

bool GhostscriptPages::ReadHeaderNumber(int *value, int limit)
{
    int c = Byte();
    for (;;) {
        if (c == '#') {
            while (c >= 0 && c != '\n')
                c = Byte();
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = Byte();
        } else {
            break;
        }
    }
    long v = 0;
    bool any = false;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > limit)
            return false;
        any = true;
        c = Byte();
    }
    *value = int(v);
    // One white-space byte ends the number (and, after the last, the header).
    return any && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

bool GhostscriptPages::NextPage(PageInfo *page, std::string *error)
{
    error->clear();
    if (out_ < 0)
        return false;
    int first = Byte();
    if (first == -2) {
        Kill();
        *error = OutOfTime();
        return false;
    }
    if (first == -1) {
        // The end: gs must have ended well, and have rendered something.
        if (!Reap(error))
            return false;
        if (page_ == 0) {
            std::string said = Messages();
            *error = setup_.pages.ranges.empty()
                         ? "Ghostscript rendered no page" + (said.empty() ? "" : ": " + said)
                         : "no page of the file is among the pages asked for";
            return false;
        }
        return false;
    }
    if (page_ >= limits_.maxPages) {
        Kill();
        *error = "the document has more than " + std::to_string(limits_.maxPages)
               + " pages; one document prints at most " + std::to_string(limits_.maxPages);
        return false;
    }
    int kind = Byte();
    int width = 0, height = 0, maxval = 1;
    bool ok = first == 'P' && (kind == '4' || kind == '5' || kind == '6')
           && ReadHeaderNumber(&width, kMaxImageWidth) && ReadHeaderNumber(&height, kMaxImageHeight)
           && (kind == '4' || (ReadHeaderNumber(&maxval, 255) && maxval == 255));
    if (timedOut_ || stopped_) {
        Kill();
        *error = OutOfTime();
        return false;
    }
    if (!ok || width != setup_.page.width || height != setup_.page.height) {
        Kill();
        *error = "Ghostscript sent a page that is not the " + std::to_string(setup_.page.width)
               + " x " + std::to_string(setup_.page.height) + " PNM asked for";
        return false;
    }
    page_++;
    // The number of the page in the file: the page_-th one selected.
    for (int n = selected_ + 1;; n++) {
        if (setup_.pages.Contains(n)) {
            selected_ = n;
            break;
        }
    }
    info_ = {selected_, width, height, kind == '6' ? 3 : 1, {}};
    bitmap_ = kind == '4' ? (width + 7) / 8 : 0;
    packed_.resize(size_t(bitmap_));
    row_ = 0;
    *page = info_;
    return true;
}

bool GhostscriptPages::ReadRow(uint8_t *row, std::string *error)
{
    if (out_ < 0 || row_ >= info_.height) {
        *error = "page " + std::to_string(info_.number) + ": no more rows";
        return false;
    }
    size_t want = bitmap_ ? size_t(bitmap_) : size_t(info_.width) * size_t(info_.channels);
    uint8_t *into = bitmap_ ? packed_.data() : row;
    if (!Bytes(into, want)) {
        std::string why;
        // A child that ended well but sent a short page is as wrong as one
        // that died: either way the page is not whole.
        if (Reap(&why))
            why = "Ghostscript ended";
        *error = why + " inside page " + std::to_string(info_.number) + ", at row "
               + std::to_string(row_);
        return false;
    }
    if (bitmap_) {
        // PBM, eight pixels a byte; the last byte's pixels past the width
        // are padding.
        const std::array<uint64_t, 256> &gray = GrayOfBits();
        const size_t whole = size_t(info_.width) / 8;
        for (size_t i = 0; i < whole; i++)
            std::memcpy(row + 8 * i, &gray[packed_[i]], 8);
        if (whole < size_t(bitmap_))
            std::memcpy(row + 8 * whole, &gray[packed_[whole]], size_t(info_.width) - 8 * whole);
    }
    row_++;
    return true;
}
