// outfile.h -- where the tool's binary output goes
//
// "-" is standard output, refused when it is a terminal.  A regular file
// (or a name not yet taken) is written under a temporary name beside it,
// .NAME.XXXXXXXXXXXX, created anew with O_EXCL and a random suffix, and
// renamed over NAME only when the command has finished it: until then NAME
// holds what it held before, and a failed or cancelled command removes only
// the temporary file.  A device, a FIFO or a socket is written in place and
// never removed: what it received cannot be taken back, and the node is not
// the command's to delete.
//
// A symbolic link stands for the file it names, as open(2) would have it:
// the temporary file goes beside the file at the end of the links, which
// the rename replaces, and the links stay as they were.  A link that leads
// nowhere yet gets its file created there.  A file with further hard links
// is replaced under the one name given; its other names keep the old bytes,
// as after any editor's save by rename.  A directory that allows no new
// file beside the output is an error, not a reason to write in place.
#ifndef INKBAND_OUTFILE_H
#define INKBAND_OUTFILE_H

#include <cstdio>
#include <string>
#include <vector>

struct OutFile {
    std::string path;           // as given; "-" for standard output
    std::string target;         // the file the bytes are for: path, or where its links lead
    std::string temporary;      // written here until complete; empty: written in place
    FILE *file = nullptr;
    int slot = -1;              // the temporary file's slot for a forced end (cancel.h)
};

// Why OpenOutFile did not open.
enum class OpenResult { kOpened, kTerminal, kFailed };

// Opens path for writing.  kTerminal when path is "-" and standard output
// is a terminal; kFailed with *error from the system.
OpenResult OpenOutFile(const std::string &path, OutFile *out, std::string *error);

// Writes size bytes; false with *error when the system refuses them.
bool WriteOut(OutFile *out, const void *data, size_t size, std::string *error);

// Flushes and closes the file; its bytes are on disk under the temporary
// name (fsync), not yet under its own.  False with *error when the last
// bytes fail.
bool FinishOutFile(OutFile *out, std::string *error);

// Gives a finished file its own name: the temporary file is renamed over
// it.  False with *error (and the temporary file removed) when it cannot be.
bool CommitOutFile(OutFile *out, std::string *error);

// FinishOutFile, then CommitOutFile: a command with one output.
bool CloseOutFile(OutFile *out, std::string *error);

// Closes what a failed command wrote and removes its temporary file; the
// output's own name, devices and standard output are left as they are.
void DiscardOutFile(OutFile *out);

// When output names one of the inputs ("-" for standard input): the same
// path, or the same file by device and inode (through links, hard or
// symbolic), the message that refuses it; empty otherwise.  Standard output
// and character devices (/dev/null read and written) are never refused.
// Asked before the output is opened, so a refused command touches nothing.
std::string OutputIsInput(const std::string &output, const std::vector<std::string> &inputs);

#endif
