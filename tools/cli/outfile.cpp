// outfile.cpp -- output files that vanish when their command fails
#include "outfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

OpenResult OpenOutFile(const std::string &path, OutFile *out, std::string *error)
{
    out->path = path;
    out->removable = false;
    if (path == "-") {
        if (isatty(STDOUT_FILENO))
            return OpenResult::kTerminal;
        out->file = stdout;
        return OpenResult::kOpened;
    }
    struct stat before;
    bool existed = stat(path.c_str(), &before) == 0;
    out->file = std::fopen(path.c_str(), "wb");
    if (out->file == nullptr) {
        *error = std::strerror(errno);
        return OpenResult::kFailed;
    }
    // Only a regular file may go again: a printer device or a pipe given by
    // name has received bytes that no removal takes back.
    struct stat after;
    out->removable = fstat(fileno(out->file), &after) == 0 && S_ISREG(after.st_mode)
                  && (!existed || S_ISREG(before.st_mode));
    return OpenResult::kOpened;
}

bool WriteOut(OutFile *out, const void *data, size_t size, std::string *error)
{
    if (size == 0 || std::fwrite(data, 1, size, out->file) == size)
        return true;
    *error = std::strerror(errno);
    return false;
}

bool CloseOutFile(OutFile *out, std::string *error)
{
    if (out->file == nullptr)
        return true;
    int failure = std::fflush(out->file) == 0 ? 0 : errno;
    if (out->file != stdout && std::fclose(out->file) != 0 && failure == 0)
        failure = errno;
    out->file = nullptr;
    if (failure != 0)
        *error = std::strerror(failure);
    return failure == 0;
}

void DiscardOutFile(OutFile *out)
{
    if (out->file != nullptr && out->file != stdout)
        std::fclose(out->file);
    out->file = nullptr;
    if (out->removable)
        std::remove(out->path.c_str());
}
