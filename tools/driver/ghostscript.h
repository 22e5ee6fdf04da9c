// ghostscript.h -- PDF and PostScript pages rendered by Ghostscript
//
// The one place Ghostscript is started, for every front (the tool, the
// printer application, the tests).  It runs as a child (posix_spawn, no
// shell, -dSAFER) that renders each selected page at the job's resolution
// onto the job's paper and writes it as a PNM image to a pipe; rows are
// read as the job needs them, so a page is never held whole.
//
// A document is outside input, and so is the program it is: gs runs on a
// leash.  Its environment is a fixed one (no GS_OPTIONS, GS_LIB or anything
// else of the caller's); its processor time, the time the job waits for it,
// its address space and the pages one document gives are limited; it may
// write no file at all (its temporary directory is one that cannot exist,
// its band list stays in memory and its file size limit is 0); only the
// last of its messages are kept; and it runs in a process group of its own
// that is killed whenever the reader stops early, and is sent SIGKILL by
// the kernel when the thread that started it dies.
#ifndef INKBAND_GHOSTSCRIPT_H
#define INKBAND_GHOSTSCRIPT_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "document.h"

// How far Ghostscript may go for one document.  The defaults let a
// 100-page document through on a slow machine with room to spare.
struct GhostscriptLimits {
    int cpuSeconds = 600;               // gs's own processor time
    int waitSeconds = 900;              // time the job spends waiting for gs's output
    uint64_t addressSpace = 3ull << 30; // bytes of address space
    int maxPages = 2000;                // pages one document may give
    size_t messageBytes = 16384;        // of gs's messages, the last kept
};

// The limits every Ghostscript started from now on runs under (the process
// holds one set; a server sets it before it takes jobs).
void SetGhostscriptLimits(const GhostscriptLimits &limits);
GhostscriptLimits CurrentGhostscriptLimits();

class GhostscriptPages : public DocumentPages {
public:
    GhostscriptPages() = default;
    ~GhostscriptPages() override;
    GhostscriptPages(const GhostscriptPages &) = delete;
    GhostscriptPages &operator=(const GhostscriptPages &) = delete;

    // Starts gs (found on the caller's PATH) on path.
    bool Start(const std::string &path, FileKind kind, const PageSetup &setup,
               std::string *error);
    bool NextPage(PageInfo *page, std::string *error) override;
    bool ReadRow(uint8_t *row, std::string *error) override;
    bool Unprofiled() const override { return true; }
    void ReadAhead() override { readAhead_ = true; }

    // The child's process id (also its process group) while it runs, else -1.
    pid_t Child() const { return child_; }

private:
    // The next byte of the page stream, -1 at its end, -2 when the wait ran
    // out or the job stopped it.
    int Byte();
    bool Bytes(uint8_t *into, size_t size);
    // Waits for output (and keeps messages) up to the wait left; false when
    // it ran out or setup_.stop asked.  Sets outEnd_ at the end of the page
    // stream.
    bool Fill();
    void KeepMessages();
    bool ReadHeaderNumber(int *value, int limit);
    // Waits for the child; false with *error unless it ended well.
    bool Reap(std::string *error);
    void Kill();
    std::string Messages() const;
    std::string OutOfTime() const;

    GhostscriptLimits limits_;
    pid_t child_ = -1;
    int out_ = -1;              // the pages
    int err_ = -1;              // gs's standard error
    bool outEnd_ = false;
    bool timedOut_ = false;
    bool stopped_ = false;      // setup_.stop said so
    int64_t waitLeftMs_ = 0;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;             // next unread byte of buffer_
    size_t end_ = 0;
    bool readAhead_ = false;    // ReadAhead: pause after a read that found little
    bool foundLittle_ = false;  // the last read did
    std::string messages_;      // the last of them
    PageSetup setup_;
    int page_ = 0;              // pages read so far
    int selected_ = 0;          // selected page numbers passed
    PageInfo info_;
    int bitmap_ = 0;            // P4 rows: bytes per row, else 0
    int row_ = 0;
    std::vector<uint8_t> packed_;
};

#endif
