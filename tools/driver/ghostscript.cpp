// ghostscript.cpp -- gs as a child process, its pages read from a pipe
#include "ghostscript.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Runs gs as a child process and reads the pages it renders as PNM images from a pipe. Start
// spawns it with standard output on the pipe and standard error in a memory file. The caller then
// alternates NextPage, which reads a page header, with ReadRow for every row of that page, because
// the next header follows the last row directly. The end of the pipe or a short row leads to Reap,
// which collects the exit status and the messages, while Kill ends the child early. Both leave
// pipe_ null and child_ at -1.
extern char **environ;

namespace {

// The environment for gs, less the variables that would add options or
// change where it finds its own PostScript: what runs is what is asked.
std::vector<char *> ChildEnvironment()
{
    // The entries point into environ itself and are not copies, so the environment must not change
    // before the spawn.
    std::vector<char *> env;
    for (char **e = environ; *e != nullptr; e++)
        if (std::strncmp(*e, "GS_OPTIONS=", 11) != 0 && std::strncmp(*e, "GS_LIB=", 7) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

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

} // namespace

GhostscriptPages::~GhostscriptPages()
{
    Kill();
    if (messages_ >= 0)
        close(messages_);
}

void GhostscriptPages::Kill()
{
    if (pipe_ != nullptr) {
        std::fclose(pipe_);
        pipe_ = nullptr;
    }
    // The test matters: kill with -1 would signal every process this one may signal.
    if (child_ > 0) {
        kill(child_, SIGKILL);
        // Waiting keeps the killed child from staying behind as a zombie; an interrupted wait is
        // repeated.
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
}

std::string GhostscriptPages::Messages() const
{
    if (messages_ < 0)
        return std::string();
    std::string text;
    char chunk[4096];
    ssize_t got;
    off_t at = 0;
    // pread keeps its own position. The child's standard error shares this file's offset, so a
    // plain read would move the place where gs writes.
    while ((got = pread(messages_, chunk, sizeof chunk, at)) > 0) {
        text.append(chunk, size_t(got));
        at += got;
        // Only the newest 64 KB are kept: at 70,000 bytes the first 4,464 go.
        if (text.size() > 65536)
            text.erase(0, text.size() - 65536);
    }
    // The last three lines that say something, trimmed.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Leading asterisks are trimmed too, so "**** Error" becomes "Error" and a line of nothing
        // but asterisks is dropped.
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

bool GhostscriptPages::Start(const std::string &path, FileKind kind, const PageSetup &setup,
                             std::string *error)
{
    setup_ = setup;
    messages_ = memfd_create("gs-messages", MFD_CLOEXEC);
    int fds[2];
    // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 below do not
    // carry the flag. If the pipe fails, messages_ is left for the destructor to close.
    if (messages_ < 0 || pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
        return false;
    }
    const PageGeometry &page = setup.page;
    // -g fixes the sheet's size in pixels, which NextPage checks against each page header. -dBATCH
    // and -dNOPAUSE make gs run through all pages and exit without waiting for a key.
    std::vector<std::string> args = {
        "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERACT",
        // The smallest PNM that holds each page: bitmap, gray or colour.
        "-sDEVICE=pnmraw",
        "-r" + std::to_string(page.dpi),
        "-g" + std::to_string(page.width) + "x" + std::to_string(page.height),
        "-dFIXEDMEDIA", kind == FileKind::kPdf ? "-dPDFFitPage" : "-dPSFitPage",
        // PostScript's own output goes with the messages, not into the pages.
        "-sstdout=%stderr", "-sOutputFile=-",
    };
    if (!setup.pages.ranges.empty())
        args.push_back("-sPageList=" + PageListOf(setup.pages));
    // -f: the next argument is the file, even when it starts with '-'.
    args.push_back("-f");
    args.push_back(path);
    std::vector<char *> argv;
    // Pointers are taken only after the last push_back, since growing args could move its strings.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, messages_, 2);
    std::vector<char *> env = ChildEnvironment();
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the write end still open here, the pipe would never report its end after gs exits.
    close(fds[1]);
    // posix_spawnp returns the error number, so the messages below use that and not errno.
    if (spawned != 0) {
        close(fds[0]);
        *error = spawned == ENOENT
                     ? "Ghostscript (gs) is not installed or not on PATH; it renders PDF and "
                       "PostScript"
                     : std::string("cannot start Ghostscript: ") + std::strerror(spawned);
        return false;
    }
    // Stored before fdopen so that Kill can end the child if that fails. On success pipe_ owns the
    // descriptor.
    child_ = pid;
    pipe_ = fdopen(fds[0], "rb");
    if (pipe_ == nullptr) {
        close(fds[0]);
        *error = std::string("cannot read from Ghostscript: ") + std::strerror(errno);
        Kill();
        return false;
    }
    return true;
}

bool GhostscriptPages::Reap(std::string *error)
{
    // Closed before the wait, so a child still writing cannot block on a full pipe while this side
    // waits for it.
    if (pipe_ != nullptr) {
        std::fclose(pipe_);
        pipe_ = nullptr;
    }
    int status = 0;
    pid_t got;
    while ((got = waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
    }
    // Cleared even when the wait failed, so a later Kill cannot signal a process that has since
    // been given the same number.
    child_ = -1;
    if (got < 0) {
        *error = std::string("Ghostscript: ") + std::strerror(errno);
        return false;
    }
    // Read after the child has ended, when everything it wrote is in the file.
    std::string said = Messages();
    if (WIFSIGNALED(status)) {
        *error = "Ghostscript was ended by signal " + std::to_string(WTERMSIG(status));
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
    int c = std::fgetc(pipe_);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n')
                c = std::fgetc(pipe_);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = std::fgetc(pipe_);
        } else {
            break;
        }
    }
    long v = 0;
    bool any = false;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        // Checking at each digit also keeps v from overflowing: with limit 255, "256" goes 2, 25,
        // 256 and is refused.
        if (v > limit)
            return false;
        any = true;
        c = std::fgetc(pipe_);
    }
    *value = int(v);
    // One white-space byte ends the number (and, after the last, the header).
    return any && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

bool GhostscriptPages::NextPage(PageInfo *page, std::string *error)
{
    error->clear();
    // After the end, or a failure that closed the pipe, a further call returns false with an empty
    // error.
    if (pipe_ == nullptr)
        return false;
    int first = std::fgetc(pipe_);
    if (first == EOF) {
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
    int kind = std::fgetc(pipe_);
    int width = 0, height = 0, maxval = 1;
    // The && chain reads the numbers in header order. A bitmap (P4) has no maximum value, so none
    // is read for it.
    bool ok = first == 'P' && (kind == '4' || kind == '5' || kind == '6')
           && ReadHeaderNumber(&width, kMaxImageWidth) && ReadHeaderNumber(&height, kMaxImageHeight)
           && (kind == '4' || (ReadHeaderNumber(&maxval, 255) && maxval == 255));
    if (!ok || width != setup_.page.width || height != setup_.page.height) {
        // gs may still be rendering, so it is killed and not waited for.
        Kill();
        *error = "Ghostscript sent a page that is not the " + std::to_string(setup_.page.width)
               + " x " + std::to_string(setup_.page.height) + " PNM asked for";
        return false;
    }
    page_++;
    // The number of the page in the file: the page_-th one selected.
    for (int n = selected_ + 1;; n++) {
        // After page 3 of the selection 3,7- the search starts at 4 and stops at 7. gs was given
        // the same selection, so its pages arrive in this order.
        if (setup_.pages.Contains(n)) {
            selected_ = n;
            break;
        }
    }
    info_ = {selected_, width, height, kind == '6' ? 3 : 1, {}};
    // Bitmap rows are padded to whole bytes: 2550 pixels take 319. Zero marks gray or colour
    // pages, whose rows go straight into the caller's buffer.
    bitmap_ = kind == '4' ? (width + 7) / 8 : 0;
    packed_.resize(size_t(bitmap_));
    row_ = 0;
    *page = info_;
    return true;
}

bool GhostscriptPages::ReadRow(uint8_t *row, std::string *error)
{
    // Reading past the last row would take the next page's header for pixels.
    if (pipe_ == nullptr || row_ >= info_.height) {
        *error = "page " + std::to_string(info_.number) + ": no more rows";
        return false;
    }
    size_t want = bitmap_ ? size_t(bitmap_) : size_t(info_.width) * size_t(info_.channels);
    uint8_t *into = bitmap_ ? packed_.data() : row;
    if (std::fread(into, 1, want, pipe_) != want) {
        std::string why;
        // A child that ended well but sent a short page is as wrong as one
        // that died: either way the page is not whole.
        if (Reap(&why))
            why = "Ghostscript ended";
        *error = why + " inside page " + std::to_string(info_.number) + ", at row "
               + std::to_string(row_);
        return false;
    }
    // The leftmost pixel is the top bit: x = 10 is in byte 1, shifted down by 5.
    if (bitmap_) {
        // PBM: a set bit is black.
        for (int x = 0; x < info_.width; x++)
            row[x] = (packed_[size_t(x) >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
    row_++;
    return true;
}
