// outfile.cpp -- outputs that appear whole or not at all
#include "outfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cancel.h"

namespace {

// Links followed before giving up, as the kernel's own limit for a path.
constexpr int kMaxLinkHops = 40;
// Tries for a free temporary name: a clash of twelve random characters
// means someone is making them on purpose.
constexpr int kNameTries = 16;
// The part of the final name kept in the temporary one, so that the name
// with its dot and suffix stays within NAME_MAX.
constexpr size_t kKeptNameBytes = 200;

// The directory part of path: "." for a bare name, "/" at the root.
std::string DirectoryOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name the bytes are for: path itself, or where its symbolic links
// lead.  A name that does not exist (yet) or cannot be looked at ends the
// walk; opening it then says what is wrong.
bool FollowLinks(const std::string &path, std::string *target, std::string *error)
{
    std::string at = path;
    for (int hop = 0; hop < kMaxLinkHops; hop++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        std::string link(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t got = readlink(at.c_str(), link.data(), link.size());
        if (got < 0 || size_t(got) >= link.size()) {
            *error = got < 0 ? std::strerror(errno) : "a symbolic link that changes while read";
            return false;
        }
        link.resize(size_t(got));
        if (link.empty() || link[0] != '/') {
            std::string dir = DirectoryOf(at);
            link = (dir == "/" ? dir : dir + "/") + link;
        }
        at = link;
    }
    *error = std::strerror(ELOOP);
    return false;
}

// twelve characters from [A-Za-z0-9] that nobody can guess.
bool RandomSuffix(std::string *suffix, std::string *error)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    size_t have = 0;
    while (have < sizeof bytes) {
        ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = std::string("no random name for a temporary file: ") + std::strerror(errno);
            return false;
        }
        have += size_t(got);
    }
    suffix->clear();
    for (unsigned char b : bytes)
        *suffix += kChars[b % (sizeof kChars - 1)];
    return true;
}

// Creates the temporary file beside out->target: a new inode of its own
// (O_EXCL, no link followed), with the permissions of the file it replaces,
// or for a new name those that creating it directly would give (0666 less
// the umask, applied by the kernel).
bool CreateTemporary(OutFile *out, const struct stat *replaced, std::string *error)
{
    std::string dir = DirectoryOf(out->target);
    size_t slash = out->target.find_last_of('/');
    std::string name = slash == std::string::npos ? out->target : out->target.substr(slash + 1);
    if (name.size() > kKeptNameBytes)
        name.resize(kKeptNameBytes);
    std::string stem = (dir == "/" ? dir : dir + "/") + "." + name + ".";
    int fd = -1;
    std::string suffix;
    for (int attempt = 0; attempt < kNameTries && fd < 0; attempt++) {
        if (!RandomSuffix(&suffix, error))
            return false;
        out->temporary = stem + suffix;
        fd = open(out->temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
        out->temporary.clear();
        return false;
    }
    out->slot = HoldTemporaryFile(out->temporary.c_str());
    if (replaced != nullptr)
        fchmod(fd, replaced->st_mode & 07777);
    out->file = fdopen(fd, "wb");
    if (out->file == nullptr) {
        *error = std::strerror(errno);
        close(fd);
        DiscardOutFile(out);
        return false;
    }
    return true;
}

// Writes into a device, FIFO or socket where it stands.
bool OpenInPlace(OutFile *out, std::string *error)
{
    int fd = open(out->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    out->file = fdopen(fd, "wb");
    if (out->file == nullptr) {
        *error = std::strerror(errno);
        close(fd);
        return false;
    }
    return true;
}

} // namespace

OpenResult OpenOutFile(const std::string &path, OutFile *out, std::string *error)
{
    out->path = path;
    out->target.clear();
    out->temporary.clear();
    out->file = nullptr;
    out->slot = -1;
    if (path == "-") {
        if (isatty(STDOUT_FILENO))
            return OpenResult::kTerminal;
        out->file = stdout;
        return OpenResult::kOpened;
    }
    if (!FollowLinks(path, &out->target, error))
        return OpenResult::kFailed;
    struct stat st;
    if (stat(out->target.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *error = std::strerror(errno);
            return OpenResult::kFailed;
        }
        return CreateTemporary(out, nullptr, error) ? OpenResult::kOpened : OpenResult::kFailed;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = std::strerror(EISDIR);
        return OpenResult::kFailed;
    }
    if (S_ISREG(st.st_mode))
        return CreateTemporary(out, &st, error) ? OpenResult::kOpened : OpenResult::kFailed;
    return OpenInPlace(out, error) ? OpenResult::kOpened : OpenResult::kFailed;
}

bool WriteOut(OutFile *out, const void *data, size_t size, std::string *error)
{
    if (size == 0 || std::fwrite(data, 1, size, out->file) == size)
        return true;
    *error = std::strerror(errno);
    return false;
}

bool FinishOutFile(OutFile *out, std::string *error)
{
    if (out->file == nullptr)
        return true;
    int failure = std::fflush(out->file) == 0 ? 0 : errno;
    // On disk before the rename makes it the file: a crash after it must
    // not leave an empty or partial file under the final name.
    if (failure == 0 && !out->temporary.empty() && fsync(fileno(out->file)) != 0)
        failure = errno;
    if (out->file != stdout && std::fclose(out->file) != 0 && failure == 0)
        failure = errno;
    out->file = nullptr;
    if (failure != 0)
        *error = std::strerror(failure);
    return failure == 0;
}

bool CommitOutFile(OutFile *out, std::string *error)
{
    if (out->temporary.empty())
        return true;
    if (std::rename(out->temporary.c_str(), out->target.c_str()) != 0) {
        *error = std::strerror(errno);
        DiscardOutFile(out);
        return false;
    }
    ReleaseTemporaryFile(out->slot);
    out->slot = -1;
    out->temporary.clear();
    return true;
}

bool CloseOutFile(OutFile *out, std::string *error)
{
    return FinishOutFile(out, error) && CommitOutFile(out, error);
}

void DiscardOutFile(OutFile *out)
{
    if (out->file != nullptr && out->file != stdout)
        std::fclose(out->file);
    out->file = nullptr;
    if (!out->temporary.empty()) {
        unlink(out->temporary.c_str());
        ReleaseTemporaryFile(out->slot);
        out->slot = -1;
        out->temporary.clear();
    }
}

std::string OutputIsInput(const std::string &output, const std::vector<std::string> &inputs)
{
    if (output == "-")
        return std::string();
    struct stat out;
    bool exists = stat(output.c_str(), &out) == 0 && !S_ISCHR(out.st_mode);
    for (const std::string &input : inputs) {
        if (input == output)
            return output + ": the output is also an input; give -o another file";
        struct stat in;
        if (!exists)
            continue;
        bool seen = input == "-" ? fstat(STDIN_FILENO, &in) == 0 : stat(input.c_str(), &in) == 0;
        if (seen && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return output + ": the output is the same file as the input "
                 + (input == "-" ? std::string("on standard input") : input)
                 + "; give -o another file";
    }
    return std::string();
}
