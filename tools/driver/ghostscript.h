// ghostscript.h -- PDF and PostScript pages rendered by Ghostscript
//
// Ghostscript runs as a child (no shell, -dSAFER) that renders each
// selected page at the job's resolution onto the job's paper and writes it
// as a PNM image to a pipe; rows are read as the job needs them, so a page
// is never held whole.  Its messages go to a memory file and the last of
// them end up in the error when it fails.  A child is always reaped: at the
// end, on every error, and when the reader goes away early (killed then).
#ifndef INKBAND_GHOSTSCRIPT_H
#define INKBAND_GHOSTSCRIPT_H

#include <sys/types.h>

#include <cstdio>
#include <vector>

#include "document.h"

class GhostscriptPages : public DocumentPages {
public:
    GhostscriptPages() = default;
    ~GhostscriptPages() override;
    GhostscriptPages(const GhostscriptPages &) = delete;
    GhostscriptPages &operator=(const GhostscriptPages &) = delete;

    // Starts gs (found on PATH) on path.
    bool Start(const std::string &path, FileKind kind, const PageSetup &setup,
               std::string *error);
    bool NextPage(PageInfo *page, std::string *error) override;
    bool ReadRow(uint8_t *row, std::string *error) override;

    // The child's process id while it runs, else -1.
    pid_t Child() const { return child_; }

private:
    bool ReadHeaderNumber(int *value, int limit);
    // Waits for the child; false with *error unless it ended well.
    bool Reap(std::string *error);
    void Kill();
    std::string Messages() const;

    pid_t child_ = -1;
    FILE *pipe_ = nullptr;
    int messages_ = -1;         // memory file of gs's standard error
    PageSetup setup_;
    int page_ = 0;              // pages read so far
    int selected_ = 0;          // selected page numbers passed
    PageInfo info_;
    int bitmap_ = 0;            // P4 rows: bytes per row, else 0
    int row_ = 0;
    std::vector<uint8_t> packed_;
};

#endif
