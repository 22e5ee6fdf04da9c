// outfile.h -- where the tool's binary output goes
//
// "-" is standard output, refused when it is a terminal.  A file that the
// tool created is removed again when the command fails, so a failed job
// never leaves a stream that looks complete.
#ifndef INKBAND_OUTFILE_H
#define INKBAND_OUTFILE_H

#include <cstdio>
#include <string>

struct OutFile {
    std::string path;           // as given; "-" for standard output
    FILE *file = nullptr;
    bool removable = false;     // a regular file opened by us: removed on failure
};

// Why OpenOutFile did not open.
enum class OpenResult { kOpened, kTerminal, kFailed };

// Opens path for writing.  kTerminal when path is "-" and standard output
// is a terminal; kFailed with *error from the system.
OpenResult OpenOutFile(const std::string &path, OutFile *out, std::string *error);

// Writes size bytes; false with *error when the system refuses them.
bool WriteOut(OutFile *out, const void *data, size_t size, std::string *error);

// Closes a finished file; false with *error when the last bytes fail.
bool CloseOutFile(OutFile *out, std::string *error);

// Closes and removes what a failed command wrote (standard output and
// devices stay).
void DiscardOutFile(OutFile *out);

#endif
