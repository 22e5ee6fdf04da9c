// print.cpp -- the driver core: pages through the module's entry points
//
// Everything about images and ink (separation, halftoning, packing) is in
// the raster library; this file only turns its rows into raster lines and
// walks the job through the call sequence, sending every listed segment.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "commands.h"
#include "image_read.h"
#include "inkband/output.h"
#include "outfile.h"
#include "pixel_pack.h"
#include "png_write.h"
#include "separate.h"

namespace {

using Clock = std::chrono::steady_clock;

// A band slot of the module holds at most 4,094 code bytes.  PackBits
// codes n bytes into at most n + n / 126 + 1, and a line's edge pieces add
// at most five more, so a plane line of 4,000 bytes always fits.
constexpr size_t kMaxLineBytes = 4000;

// The job behind its handle; closed on every way out.
struct Job {
    void *handle = nullptr;
    bool opened = false;
    double moduleSeconds = 0;   // time spent inside the entry points

    ~Job()
    {
        if (opened)
            OutputClose(&handle);
    }
};

// Runs one entry point call, adding its time to the job's.
template <typename Call>
int16_t Timed(Job *job, Call call)
{
    Clock::time_point start = Clock::now();
    int16_t result = call();
    job->moduleSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

std::string Answered(const char *entryPoint, int code)
{
    return std::string(entryPoint) + " answered " + std::to_string(code) + " ("
         + OutputResultName(code) + ")";
}

// One page: an image file or the built-in test page, row by row.
struct PageSource {
    std::string name;           // for messages
    int width = 0;
    int height = 0;
    int channels = 3;
    Image image;
    bool testPage = false;
    TestPage layout;
    std::vector<uint8_t> row;

    const uint8_t *Row(int y)
    {
        if (!testPage)
            return image.pixels.data() + size_t(y) * size_t(width) * size_t(channels);
        TestPageRow(layout, y, row.data());
        return row.data();
    }
};

bool LoadPage(const PrintOptions &options, size_t index, PageSource *page, std::string *error)
{
    if (options.images.empty()) {
        page->name = "test page";
        page->testPage = true;
        page->layout = TestPageOf(options.paper);
        page->width = page->layout.width;
        page->height = page->layout.height;
        page->channels = 3;
        page->row.resize(size_t(page->width) * 3);
        return true;
    }
    const std::string &path = options.images[index];
    page->name = path == "-" ? "standard input" : path;
    if (!ReadImage(path, &page->image, error)) {
        *error = page->name + ": " + *error;
        return false;
    }
    page->width = page->image.width;
    page->height = page->image.height;
    page->channels = page->image.channels;
    return true;
}

struct Totals {
    int pages = 0;
    uint64_t lines = 0;
    uint64_t planeBytes = 0;   // packed plane bytes handed to the module
    uint64_t outBytes = 0;     // stream bytes written
};

// Sends the segments of list in table order.
bool SendList(const OutputList *list, OutFile *out, Totals *totals, std::string *error)
{
    for (int i = 0; i < list->segmentCount; i++) {
        const OutputSegment &segment = list->segmentTable[i];
        if (!WriteOut(out, segment.blockHandle, segment.length, error))
            return false;
        totals->outBytes += segment.length;
    }
    return true;
}

// A bar per page on a terminal; nothing otherwise.
struct Progress {
    bool shown = false;
    int percent = -1;

    void Update(int page, int pages, int y, int height)
    {
        int now = int(int64_t(y) * 100 / height);
        if (!shown || now == percent)
            return;
        percent = now;
        char bar[41];
        std::memset(bar, '.', 40);
        std::memset(bar, '#', size_t(now * 40 / 100));
        bar[40] = 0;
        std::fprintf(stderr, "\rpage %d/%d [%s] %3d%%", page, pages, bar, now);
    }

    void EndPage()
    {
        if (shown)
            std::fputs("\r\033[K", stderr);
        percent = -1;
    }
};

// The planes of one page on their way to the module.
struct PageBuffers {
    std::vector<std::vector<float>> ink;
    std::vector<float *> inkRows;
    std::vector<std::vector<uint8_t>> levels;
    std::vector<std::vector<uint8_t>> packed;
    std::vector<Halftoner> halftoners;
    std::vector<std::unique_ptr<PngWriter>> dumps;
    std::vector<FILE *> dumpFiles;

    ~PageBuffers()
    {
        for (FILE *f : dumpFiles)
            if (f != nullptr)
                std::fclose(f);
    }
};

bool BeginDumps(const PrintOptions &options, const JobPlanes &planes, int pageNumber,
                const PageSource &page, PageBuffers *buffers, std::string *error)
{
    for (int i = 0; i < planes.count; i++) {
        std::string path = PlaneFileName(options.dumpPlanes, pageNumber, i, planes.letters[i]);
        FILE *file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        buffers->dumpFiles.push_back(file);
        buffers->dumps.push_back(std::make_unique<PngWriter>());
        if (!buffers->dumps.back()->Begin(file, page.width, page.height, 1, error)) {
            *error = path + ": " + *error;
            return false;
        }
    }
    return true;
}

bool EndDumps(const PrintOptions &options, const JobPlanes &planes, int pageNumber,
              PageBuffers *buffers, std::string *error)
{
    for (size_t i = 0; i < buffers->dumps.size(); i++) {
        std::string path = PlaneFileName(options.dumpPlanes, pageNumber, int(i), planes.letters[i]);
        bool ok = buffers->dumps[i]->Finish(error);
        bool closed = std::fclose(buffers->dumpFiles[i]) == 0;
        buffers->dumpFiles[i] = nullptr;
        if (!ok || !closed) {
            *error = path + ": " + (ok ? std::strerror(errno) : *error);
            return false;
        }
    }
    return true;
}

class PrintJob {
public:
    PrintJob(const PrintOptions &options) : options_(options) {}
    int Run();

private:
    int PrintPage(size_t index);
    int EndPage(const std::string &where);
    int EndJob();
    int Failed(const std::string &message);
    int SendAndComplete(void *listHandle, const char *entryPoint, const std::string &at);

    const PrintOptions &options_;
    JobPlanes planes_;
    OutputSettings settings_ = {};
    Job job_;
    OutFile out_;
    Totals totals_;
    Progress progress_;
};

int PrintJob::Failed(const std::string &message)
{
    progress_.EndPage();
    DiscardOutFile(&out_);
    return Fail(message);
}

// Sends the list that a producing call handed back, then gives the
// module its output blocks back.
int PrintJob::SendAndComplete(void *listHandle, const char *entryPoint, const std::string &at)
{
    if (listHandle == nullptr)
        return Failed(at + ": " + entryPoint + " answered 0 (success) without an output list");
    std::string error;
    if (!SendList(static_cast<const OutputList *>(listHandle), &out_, &totals_, &error))
        return Failed(out_.path + ": " + at + ": " + error);
    int16_t result = Timed(&job_, [&] { return OutputComplete(&job_.handle); });
    if (result != OUTPUT_OK)
        return Failed(at + ": " + Answered("OutputComplete", result));
    return kExitOk;
}

int PrintJob::PrintPage(size_t index)
{
    int pageNumber = int(index) + 1;
    int pages = options_.images.empty() ? 1 : int(options_.images.size());
    PageSource page;
    std::string error;
    if (!LoadPage(options_, index, &page, &error))
        return Failed(error + " (page " + std::to_string(pageNumber) + ")");
    std::string where = page.name + ": page " + std::to_string(pageNumber);
    size_t lineBytes = PackedBytes(page.width, planes_.bits);
    if (lineBytes > kMaxLineBytes)
        return Failed(where + ": " + std::to_string(page.width) + " pixels wide; at "
                      + std::to_string(planes_.bits) + " bits per pixel a line takes at most "
                      + std::to_string(kMaxLineBytes * 8 / size_t(planes_.bits)) + " pixels");

    int16_t result = Timed(&job_, [&] { return OutputInitPart(&job_.handle, &settings_); });
    if (result != OUTPUT_OK)
        return Failed(where + ": " + Answered("OutputInitPart", result));

    PageBuffers buffers;
    size_t planeCount = size_t(planes_.count);
    buffers.ink.assign(planeCount, std::vector<float>(size_t(page.width)));
    buffers.levels.assign(planeCount, std::vector<uint8_t>(size_t(page.width)));
    buffers.packed.assign(planeCount, std::vector<uint8_t>(lineBytes));
    buffers.halftoners.resize(planeCount);
    for (size_t i = 0; i < planeCount; i++) {
        buffers.inkRows.push_back(buffers.ink[i].data());
        HalftoneBegin(&buffers.halftoners[i], options_.dither, planes_.levels[i], page.width);
    }
    if (!options_.dumpPlanes.empty()
        && !BeginDumps(options_, planes_, pageNumber, page, &buffers, &error))
        return Failed(error);

    RasterLine line;
    std::memset(&line, 0, sizeof line);
    for (int y = 0; y < page.height; y++) {
        SeparateRow(page.Row(y), page.channels, page.width, planes_.letters, buffers.inkRows.data());
        for (size_t i = 0; i < planeCount; i++) {
            HalftoneRow(&buffers.halftoners[i], buffers.ink[i].data(), buffers.levels[i].data());
            bool inked = PackPixels(buffers.packed[i].data(), buffers.levels[i].data(), page.width,
                                    planes_.bits);
            // A plane without ink in this line goes as null: the module
            // then has nothing to search.
            line.planeLines[i].data = inked ? buffers.packed[i].data() : nullptr;
            line.planeLines[i].width = int16_t(page.width);
            if (!buffers.dumps.empty() && !buffers.dumps[i]->WriteRow(buffers.levels[i].data(), &error))
                return Failed(PlaneFileName(options_.dumpPlanes, pageNumber, int(i),
                                            planes_.letters[i]) + ": " + error);
        }
        line.lineNumber = y;
        std::string at = where + ", line " + std::to_string(y);
        void *listHandle = nullptr;
        result = Timed(&job_, [&] { return OutputProduceTwo(&job_.handle, &line, &listHandle); });
        if (result != OUTPUT_OK)
            return Failed(at + ": " + Answered("OutputProduceTwo", result));
        if (int status = SendAndComplete(listHandle, "OutputProduceTwo", at); status != kExitOk)
            return status;
        totals_.lines++;
        totals_.planeBytes += lineBytes * planeCount;
        progress_.Update(pageNumber, pages, y + 1, page.height);
    }
    progress_.EndPage();
    if (!buffers.dumps.empty() && !EndDumps(options_, planes_, pageNumber, &buffers, &error))
        return Failed(error);
    int status = EndPage(where);
    if (status != kExitOk)
        return status;
    totals_.pages++;
    if (options_.verbose)
        std::fprintf(stderr, "inkband: %s: %d x %d pixels, %d lines sent\n", where.c_str(),
                     page.width, page.height, page.height);
    return kExitOk;
}

// Ends a page in the job's call sequence: OutputFlush in the normal one,
// OutputFormFeed (whose reply holds the list) in the alternate one.
int PrintJob::EndPage(const std::string &where)
{
    std::string at = where + ", page end";
    void *handle = nullptr;
    const char *entryPoint = options_.selection.alternate ? "OutputFormFeed" : "OutputFlush";
    int16_t result = Timed(&job_, [&] {
        return options_.selection.alternate ? OutputFormFeed(&job_.handle, &handle)
                                            : OutputFlush(&job_.handle, &handle);
    });
    if (result != OUTPUT_OK)
        return Failed(at + ": " + Answered(entryPoint, result));
    if (options_.selection.alternate && handle != nullptr)
        handle = static_cast<OutputReply *>(handle)->listAddr;
    return SendAndComplete(handle, entryPoint, at);
}

// The alternate sequence ends the job with OutputFlush between pages.
int PrintJob::EndJob()
{
    if (!options_.selection.alternate)
        return kExitOk;
    std::string at = out_.path + ": end of job";
    void *handle = nullptr;
    int16_t result = Timed(&job_, [&] { return OutputFlush(&job_.handle, &handle); });
    if (result != OUTPUT_OK)
        return Failed(at + ": " + Answered("OutputFlush", result));
    return SendAndComplete(handle, "OutputFlush", at);
}

int PrintJob::Run()
{
    Clock::time_point start = Clock::now();
    const Selection &selection = options_.selection;
    planes_ = PlanesOf(selection);
    settings_ = SettingsOf(selection);
    progress_.shown = !options_.quiet && isatty(STDERR_FILENO);

    if (!options_.dumpPlanes.empty() && mkdir(options_.dumpPlanes.c_str(), 0777) != 0
        && errno != EEXIST)
        return Fail(options_.dumpPlanes + ": " + std::strerror(errno));

    std::string error;
    switch (OpenOutFile(options_.output, &out_, &error)) {
    case OpenResult::kOpened:
        break;
    case OpenResult::kTerminal:
        std::fputs("inkband: not writing a printer stream to a terminal; "
                   "give -o FILE or send standard output to a pipe\n", stderr);
        return kExitUsage;
    case OpenResult::kFailed:
        return Fail(options_.output + ": " + error);
    }

    int16_t result = Timed(&job_, [&] { return OutputOpen(&job_.handle); });
    if (result != OUTPUT_JOB_CREATED)
        return Failed(out_.path + ": " + Answered("OutputOpen", result));
    job_.opened = true;

    result = Timed(&job_, [&] {
        return OutputInitTwo(&job_.handle, &settings_, int32_t(selection.model));
    });
    if (result != OUTPUT_OK) {
        std::string why = planes_.count == 0
            ? "; " + DescribeSelection(selection) + " has no plane configuration; "
                  + SelectionsNear(selection)
            : " for " + DescribeSelection(selection);
        return Failed(out_.path + ": " + Answered("OutputInitTwo", result) + why);
    }
    if (planes_.count == 0)
        return Failed(out_.path + ": OutputInitTwo accepted " + DescribeSelection(selection)
                      + ", which has no plane configuration");

    size_t pages = options_.images.empty() ? 1 : options_.images.size();
    for (size_t p = 0; p < pages; p++) {
        int status = PrintPage(p);
        if (status != kExitOk)
            return status;
    }
    int status = EndJob();
    if (status != kExitOk)
        return status;
    Timed(&job_, [&] { return OutputClose(&job_.handle); });
    job_.opened = false;
    if (!CloseOutFile(&out_, &error))
        return Failed(out_.path + ": " + error);

    if (!options_.quiet) {
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double ratio = totals_.outBytes ? double(totals_.planeBytes) / double(totals_.outBytes) : 0;
        double rate = job_.moduleSeconds > 0 ? double(totals_.planeBytes) / job_.moduleSeconds : 0;
        std::fprintf(stderr,
                     "inkband: %d page%s, %llu lines, %d plane%s %s at %d bit%s: %s of planes in, "
                     "%s out (%.1f:1); %.2f s, of which %.3f s in the module (%s/s)\n",
                     totals_.pages, totals_.pages == 1 ? "" : "s",
                     static_cast<unsigned long long>(totals_.lines), planes_.count,
                     planes_.count == 1 ? "" : "s", planes_.letters.c_str(), planes_.bits, planes_.bits == 1 ? "" : "s",
                     FormatBytes(totals_.planeBytes).c_str(), FormatBytes(totals_.outBytes).c_str(),
                     ratio, seconds, job_.moduleSeconds, FormatBytes(uint64_t(rate)).c_str());
    }
    return kExitOk;
}

} // namespace

int RunPrint(const PrintOptions &options)
{
    // A reader that goes away (a closed pipe) is a write error to report,
    // not a signal that ends the tool with the output half written.
    signal(SIGPIPE, SIG_IGN);
    PrintJob job(options);
    return job.Run();
}
