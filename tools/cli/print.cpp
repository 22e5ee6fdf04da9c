// print.cpp -- the print command: image files through the module, page by page
//
// Everything about images and ink (separation, halftoning, packing) is in
// the raster library and the call sequence in ModuleJob; this file reads the
// pages, hands their rows over, keeps the halftoned planes when asked and
// shows how the job goes.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "cli_commands.h"
#include "image_read.h"
#include "module_job.h"
#include "outfile.h"
#include "png_write.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// The halftoned planes of one page, kept as PNG files.
struct PlaneDumps {
    std::vector<std::unique_ptr<PngWriter>> writers;
    std::vector<FILE *> files;

    ~PlaneDumps()
    {
        for (FILE *f : files)
            if (f != nullptr)
                std::fclose(f);
    }
};

bool BeginDumps(const PrintOptions &options, const JobPlanes &planes, int pageNumber,
                const PageSource &page, PlaneDumps *dumps, std::string *error)
{
    for (int i = 0; i < planes.count; i++) {
        std::string path = PlaneFileName(options.dumpPlanes, pageNumber, i, planes.letters[i]);
        FILE *file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        dumps->files.push_back(file);
        dumps->writers.push_back(std::make_unique<PngWriter>());
        if (!dumps->writers.back()->Begin(file, page.width, page.height, 1, error)) {
            *error = path + ": " + *error;
            return false;
        }
    }
    return true;
}

bool EndDumps(const PrintOptions &options, const JobPlanes &planes, int pageNumber,
              PlaneDumps *dumps, std::string *error)
{
    for (size_t i = 0; i < dumps->writers.size(); i++) {
        std::string path = PlaneFileName(options.dumpPlanes, pageNumber, int(i), planes.letters[i]);
        bool ok = dumps->writers[i]->Finish(error);
        bool closed = std::fclose(dumps->files[i]) == 0;
        dumps->files[i] = nullptr;
        if (!ok || !closed) {
            *error = path + ": " + (ok ? std::strerror(errno) : *error);
            return false;
        }
    }
    return true;
}

class PrintJob {
public:
    PrintJob(const PrintOptions &options)
        : options_(options), module_([this](const uint8_t *data, size_t size, std::string *error) {
              if (WriteOut(&out_, data, size, error))
                  return true;
              *error = out_.path + ": " + *error;
              return false;
          })
    {
    }
    int Run();

private:
    int PrintPage(size_t index);
    int Failed(const std::string &message);

    const PrintOptions &options_;
    OutFile out_;
    ModuleJob module_;
    Progress progress_;
};

int PrintJob::Failed(const std::string &message)
{
    progress_.EndPage();
    DiscardOutFile(&out_);
    return Fail(message);
}

int PrintJob::PrintPage(size_t index)
{
    int pageNumber = int(index) + 1;
    int pages = options_.images.empty() ? 1 : int(options_.images.size());
    PageSource page;
    std::string error;
    if (!LoadPage(options_, index, &page, &error))
        return Failed(error + " (page " + std::to_string(pageNumber) + ")");
    // The module's messages start with the page; the file goes in front.
    module_.SetInputProfile(page.image.iccProfile);
    if (!module_.BeginPage(page.width, &error))
        return Failed(page.name + ": " + error);
    if (!module_.ColourWarning().empty() && !options_.quiet)
        std::fprintf(stderr, "inkband: %s: %s\n", page.name.c_str(), module_.ColourWarning().c_str());

    const JobPlanes &planes = module_.Planes();
    PlaneDumps dumps;
    if (!options_.dumpPlanes.empty()
        && !BeginDumps(options_, planes, pageNumber, page, &dumps, &error))
        return Failed(error);
    for (int y = 0; y < page.height; y++) {
        if (!module_.SendRow(page.Row(y), page.channels, &error))
            return Failed(page.name + ": " + error);
        for (size_t i = 0; i < dumps.writers.size(); i++)
            if (!dumps.writers[i]->WriteRow(module_.LevelsRow(int(i)), &error))
                return Failed(PlaneFileName(options_.dumpPlanes, pageNumber, int(i),
                                            planes.letters[i]) + ": " + error);
        progress_.Update(pageNumber, pages, y + 1, page.height);
    }
    progress_.EndPage();
    if (!dumps.writers.empty() && !EndDumps(options_, planes, pageNumber, &dumps, &error))
        return Failed(error);
    if (!module_.EndPage(&error))
        return Failed(page.name + ": " + error);
    if (options_.verbose)
        std::fprintf(stderr, "inkband: %s: page %d: %d x %d pixels, %d lines sent\n",
                     page.name.c_str(), pageNumber, page.width, page.height, page.height);
    return kExitOk;
}

int PrintJob::Run()
{
    Clock::time_point start = Clock::now();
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

    module_.SetMonochrome(options_.monochrome);
    if (!module_.Open(options_.selection, options_.dither, &error))
        return Failed(out_.path + ": " + error);
    size_t pages = options_.images.empty() ? 1 : options_.images.size();
    for (size_t p = 0; p < pages; p++) {
        int status = PrintPage(p);
        if (status != kExitOk)
            return status;
    }
    if (!module_.EndJob(&error))
        return Failed(out_.path + ": " + error);
    if (!CloseOutFile(&out_, &error))
        return Failed(out_.path + ": " + error);

    if (!options_.quiet) {
        const JobTotals &t = module_.Totals();
        const JobPlanes &planes = module_.Planes();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double ratio = t.outBytes ? double(t.planeBytes) / double(t.outBytes) : 0;
        double rate = t.moduleSeconds > 0 ? double(t.planeBytes) / t.moduleSeconds : 0;
        std::fprintf(stderr,
                     "inkband: %d page%s, %llu lines, %d plane%s %s at %d bit%s: %s of planes in, "
                     "%s out (%.1f:1); %.2f s, of which %.3f s in the module (%s/s)\n",
                     t.pages, t.pages == 1 ? "" : "s", static_cast<unsigned long long>(t.lines),
                     planes.count, planes.count == 1 ? "" : "s", planes.letters.c_str(),
                     planes.bits, planes.bits == 1 ? "" : "s", FormatBytes(t.planeBytes).c_str(),
                     FormatBytes(t.outBytes).c_str(), ratio, seconds, t.moduleSeconds,
                     FormatBytes(uint64_t(rate)).c_str());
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
