// module_job.h -- one job through the module's entry points, a row at a time
//
// The half of the driver core that talks to the module, shared by the tool
// and the CUPS filter: it sets the job up for a selection and, for every row
// of page pixels, separates, halftones and packs the job's planes, hands the
// raster line to the module and sends every segment the module lists, in the
// selection's call sequence.  Where the stream goes is the caller's sink.
//
// Rows are halftoned a batch of rows at a time (RowBatcher), so a row
// reaches the module up to kQueuedBatches batches after SendRow took it,
// and EndPage sends the rest; an error of the module names the line it was
// given.
//
// Messages of the page calls start with "page N" (and ", line Y" where a
// line is at fault); messages of Open and EndJob name no page.  Every
// message that comes from an entry point names it and its answer.
#ifndef INKBAND_MODULE_JOB_H
#define INKBAND_MODULE_JOB_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "row_batch.h"
#include "halftone.h"
#include "page_limits.h"
#include "selection.h"
#include "separation_table.h"

// Takes size bytes of the printer stream; false with *error when they could
// not be sent.
using StreamSink = std::function<bool(const uint8_t *data, size_t size, std::string *error)>;

struct JobTotals {
    int pages = 0;               // pages ended
    uint64_t lines = 0;          // rows sent
    uint64_t planeBytes = 0;     // packed plane bytes handed to the module
    uint64_t outBytes = 0;       // stream bytes sent
    double moduleSeconds = 0;    // time spent inside the entry points
    double rasterSeconds = 0;    // separation, halftoning and packing, as waited for
};

// Called for each row once it has gone to the module, with its number on
// the page; LevelsRow then holds that row's levels.  False with *error
// ends the job's page with that error.
using RowObserver = std::function<bool(int row, std::string *error)>;

class ModuleJob {
public:
    explicit ModuleJob(StreamSink sink);
    ~ModuleJob();
    ModuleJob(const ModuleJob &) = delete;
    ModuleJob &operator=(const ModuleJob &) = delete;

    // OutputOpen and OutputInitTwo.  A refused selection's message says
    // which selections near it exist.
    bool Open(const Selection &selection, DitherMethod dither, std::string *error);
    // Colour of the pages from the next BeginPage on: K alone where the job
    // has K (monochrome), and the ICC profile of the page's pixels (empty:
    // sRGB), as an image file embeds it (PNG iCCP, JPEG APP2 put together).
    void SetMonochrome(bool monochrome) { monochrome_ = monochrome; }
    void SetInputProfile(std::vector<uint8_t> profile) { inputProfile_ = std::move(profile); }
    // Why the last page's profile was not used; empty when it was.
    const std::string &ColourWarning() const { return colourWarning_; }

    // OutputInitPart for the next page, of width pixels; a width whose
    // plane lines would not fit a band slot is refused before the call.
    bool BeginPage(int width, std::string *error);
    // The next row of the page: width pixels of channels 1 (gray) or 3
    // (RGB), 8 bits each.
    bool SendRow(const uint8_t *pixels, int channels, std::string *error);
    // Halftoning on a second thread, and a document's reading on a third
    // (2, the default where the machine has two cores), or everything on
    // the caller's (1); the stream is the same.  Takes effect at the next
    // page.
    void SetThreads(int threads) { threads_ = threads; }
    // Starts making the separation of pages without a colour profile, as
    // a renderer's pages are, on a thread of its own: a job that is
    // still waiting for its first page then need not wait for it too.
    void PrepareSeparation();
    // Makes room for pages of width pixels, as the next BeginPage would:
    // while a job waits for its first page, not after.
    void PreparePage(int width);
    int Threads() const;
    // The rest of the page to the module, then OutputFlush or, in the
    // alternate sequence, OutputFormFeed.
    bool EndPage(std::string *error);
    // The alternate sequence's closing OutputFlush, then OutputClose.
    bool EndJob(std::string *error);

    const JobPlanes &Planes() const { return planes_; }
    // Watches the rows as they go to the module (null: none).
    void SetRowObserver(RowObserver observer) { observer_ = std::move(observer); }
    // Plane i of the row being handed to the module, one level per pixel:
    // for the row observer, while it looks at that row.
    const uint8_t *LevelsRow(int plane);
    // The page being printed or last printed, from 1.
    int PageNumber() const { return pageNumber_; }
    // Rows sent of that page.
    int RowNumber() const { return rowsIn_; }

    const JobTotals &Totals() const { return totals_; }

private:
    template <typename Call>
    int16_t Timed(Call call);
    std::shared_ptr<const SeparationTable> PageSeparation();
    SeparationSetup PageSeparationSetup() const;
    // The raster's view of the job's planes, separated by separation.
    RasterPlanes RasterPlanesOf(std::shared_ptr<const SeparationTable> separation) const;
    // at() names where the job is, for an error: made only for one.
    template <typename At>
    bool SendAndComplete(void *listHandle, const char *entryPoint, const At &at,
                         std::string *error);
    // The lines the raster has ready, to the module in order.
    bool SendReady(std::string *error);

    StreamSink sink_;
    RowObserver observer_;
    Selection selection_;
    DitherMethod dither_ = DitherMethod::kErrorDiffusion;
    JobPlanes planes_;
    OutputSettings settings_ = {};
    void *handle_ = nullptr;
    bool opened_ = false;
    int pageNumber_ = 0;
    int width_ = 0;
    int row_ = 0;                   // lines handed to the module
    int rowsIn_ = 0;                // rows taken by SendRow
    int threads_ = 0;               // 0: by the machine
    size_t lineBytes_ = 0;
    RowBatcher raster_;
    std::vector<uint8_t> blank_;    // levels before the first line
    int observedRow_ = -1;          // the ready row the observer looks at
    bool monochrome_ = false;
    std::vector<uint8_t> inputProfile_;
    std::string colourWarning_;
    JobTotals totals_;
    std::thread preparing_;         // PrepareSeparation's
};

#endif
