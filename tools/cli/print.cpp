// print.cpp -- the print command: image files through the module, page by page
//
// Everything about files, images and ink (reading, placement, separation,
// halftoning, packing) is in the driver core, and so is the loop over the
// files' pages and rows (print_document.h) that the printer application
// shares; this file opens the output, keeps the halftoned planes when asked
// and shows how the job goes.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "cancel.h"
#include "cli_commands.h"
#include "document.h"
#include "module_job.h"
#include "outfile.h"
#include "png_write.h"
#include "print_document.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A bar per page on a terminal; nothing otherwise.
struct Progress {
    // Run sets this once; while it is false, Update and EndPage print nothing, so redirected error
    // output stays free of control codes.
    bool shown = false;
    // The percentage last drawn. No row yields -1, so the first Update of a page draws its bar
    // even at 0%.
    int percent = -1;

    // Needs height above zero, since it divides by it. Redraws only when the whole percentage
    // changes, so a page of 7000 rows costs about a hundred writes, not 7000.
    void Update(int page, int y, int height)
    {
        // Widened to 64 bits before multiplying: y * 100 would overflow a 32-bit int from row
        // 21474837 on.
        int now = int(int64_t(y) * 100 / height);
        if (!shown || now == percent)
            return;
        percent = now;
        char bar[41];
        std::memset(bar, '.', 40);
        // Forty cells for 100%, rounded down: at 37%, 37 * 40 / 100 fills 14 cells and leaves 23
        // dots after them, plus the three the rounding keeps back.
        std::memset(bar, '#', size_t(now * 40 / 100));
        bar[40] = 0;
        std::fprintf(stderr, "\rpage %d [%s] %3d%%", page, bar, now);
    }

    // Wipes the bar's line so that the next message starts on a clean one, and forgets the
    // percentage for the next page. Harmless when no bar was drawn.
    void EndPage()
    {
        if (shown)
            std::fputs("\r\033[K", stderr);
        percent = -1;
    }
};

// The halftoned planes of one page, kept as PNG files.
struct PlaneDumps {
    // Parallel to files: index i in both is plane i of the job.
    std::vector<std::unique_ptr<PngWriter>> writers;
    std::vector<FILE *> files;

    // Closes what EndDumps did not get to, as after a failed page. The PNG files stay on disk,
    // possibly incomplete. The writers are destroyed after this body, when their files are already
    // closed.
    ~PlaneDumps()
    {
        for (FILE *f : files)
            if (f != nullptr)
                std::fclose(f);
    }
};

// On failure the planes opened so far stay in dumps, whose destructor closes them. A plane file of
// the same name from an earlier run is truncated.
bool BeginDumps(const PrintOptions &options, const JobPlanes &planes, int pageNumber,
                const PageInfo &page, PlaneDumps *dumps, std::string *error)
{
    for (int i = 0; i < planes.count; i++) {
        std::string path = PlaneFileName(options.dumpPlanes, pageNumber, i, planes.letters[i]);
        FILE *file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        // Stored before Begin can fail, so that the destructor closes the file on that path too.
        dumps->files.push_back(file);
        dumps->writers.push_back(std::make_unique<PngWriter>());
        if (!dumps->writers.back()->Begin(file, page.width, page.height, 1, error)) {
            *error = path + ": " + *error;
            return false;
        }
    }
    return true;
}

// Builds each path again from the same arguments as BeginDumps, for messages only. Stops at the
// first plane that fails and leaves the later files to the destructor.
bool EndDumps(const PrintOptions &options, const JobPlanes &planes, int pageNumber,
              PlaneDumps *dumps, std::string *error)
{
    for (size_t i = 0; i < dumps->writers.size(); i++) {
        std::string path = PlaneFileName(options.dumpPlanes, pageNumber, int(i), planes.letters[i]);
        bool ok = dumps->writers[i]->Finish(error);
        // Closed even when Finish failed. Buffered bytes may reach the disk only here, so a full
        // disk can show up as a failed fclose.
        bool closed = std::fclose(dumps->files[i]) == 0;
        // Cleared whatever fclose returned, or the destructor would close the same file a second
        // time.
        dumps->files[i] = nullptr;
        if (!ok || !closed) {
            *error = path + ": " + (ok ? std::strerror(errno) : *error);
            return false;
        }
    }
    return true;
}

// One run of the command. The sink and the hooks capture this, so a job must stay where it was
// built and not be copied or moved.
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
    PrintHooks Hooks(const std::string &name);
    int Failed(const std::string &message);

    // A reference: the options must outlive the job.
    const PrintOptions &options_;
    // Declared before module_, whose sink writes to it, so it is built first and destroyed last.
    OutFile out_;
    ModuleJob module_;
    Progress progress_;
    std::unique_ptr<PlaneDumps> dumps_;     // of the page being printed
    double readSeconds_ = 0;
};

// The way out for every failure once the output is open; before that, Run calls Fail directly,
// having nothing to discard.
int PrintJob::Failed(const std::string &message)
{
    // A page that failed midway may never reach pageEnded, which otherwise removes the observer.
    module_.SetRowObserver(nullptr);
    progress_.EndPage();
    DiscardOutFile(&out_);
    return Fail(message);
}

// What the tool adds to the driver core's print loop: the colour warning,
// the halftoned planes kept as PNG, the progress bar and the page lines of -v.
PrintHooks PrintJob::Hooks(const std::string &name)
{
    PrintHooks hooks;
    hooks.pageBegun = [this, name](const PageInfo &page, std::string *error) {
        if (!module_.ColourWarning().empty() && !options_.quiet)
            std::fprintf(stderr, "inkband: %s: %s\n", name.c_str(), module_.ColourWarning().c_str());
        dumps_.reset();
        if (options_.dumpPlanes.empty())
            return true;
        int pageNumber = module_.PageNumber();
        const JobPlanes &planes = module_.Planes();
        dumps_ = std::make_unique<PlaneDumps>();
        if (!BeginDumps(options_, planes, pageNumber, page, dumps_.get(), error))
            return false;
        // The observer keeps this bare pointer, so it must be removed before dumps_ is reset;
        // pageEnded does so in that order.
        PlaneDumps *dumps = dumps_.get();
        module_.SetRowObserver([this, dumps, pageNumber, &planes](int, std::string *why) {
            for (size_t i = 0; i < dumps->writers.size(); i++)
                if (!dumps->writers[i]->WriteRow(module_.LevelsRow(int(i)), why)) {
                    *why = PlaneFileName(options_.dumpPlanes, pageNumber, int(i),
                                         planes.letters[i]) + ": " + *why;
                    return false;
                }
            return true;
        });
        return true;
    };
    hooks.rowSent = [this](int row, int height, std::string *error) {
        // Asked at every row, so a cancelled job stops within a page and leaves through Failed.
        if (CancelRequested()) {
            *error = "cancelled";
            return false;
        }
        progress_.Update(module_.PageNumber(), row, height);
        return true;
    };
    hooks.pageEnded = [this, name](const PageInfo &page, std::string *error) {
        module_.SetRowObserver(nullptr);
        progress_.EndPage();
        if (dumps_ && !dumps_->writers.empty()
            && !EndDumps(options_, module_.Planes(), module_.PageNumber(), dumps_.get(), error))
            return false;
        dumps_.reset();
        if (options_.verbose)
            std::fprintf(stderr, "inkband: %s: page %d (%d of the file): %d x %d pixels\n",
                         name.c_str(), module_.PageNumber(), page.number, page.width,
                         page.height);
        return true;
    };
    return hooks;
}

int PrintJob::Run()
{
    Clock::time_point start = Clock::now();
    progress_.shown = !options_.quiet && isatty(STDERR_FILENO);

    // A directory that already exists is fine. Only the last component is created, so a missing
    // parent is an error.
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
    PageSetup setup;
    setup.page = GeometryOf(options_.paper, kJobDpi);
    setup.placement = options_.placement;
    setup.pages = options_.pages;
    setup.stop = CancelRequested;
    // Without images the job is one built-in page, a4 or else letter. It does not go through
    // setup, so placement and page choice have no effect on it.
    if (options_.images.empty()) {
        std::unique_ptr<DocumentPages> testPage =
            TestPageDocument(options_.paper.name == "a4" ? PaperSize::kA4 : PaperSize::kLetter);
        if (!PrintPages(&module_, testPage.get(), "test page", Hooks("test page"), &readSeconds_,
                        &error))
            return Failed(error);
    }
    for (const std::string &path : options_.images) {
        std::string name = path == "-" ? "standard input" : path;
        if (!PrintDocument(&module_, path, name, setup, Hooks(name), &readSeconds_, &error))
            return Failed(error);
    }
    // A page choice that matches nothing is an error, so an existing output file is not replaced
    // by a job without pages.
    if (module_.Totals().pages == 0)
        return Failed("none of the pages asked for is in the files given");
    if (!module_.EndJob(&error))
        return Failed(out_.path + ": " + error);
    // Catches a cancel that came after the last row's check, while the output can still be
    // discarded; CloseOutFile gives it its final name.
    if (CancelRequested())
        return Failed("cancelled");
    if (!CloseOutFile(&out_, &error))
        return Failed(out_.path + ": " + error);

    if (!options_.quiet) {
        const JobTotals &t = module_.Totals();
        const JobPlanes &planes = module_.Planes();
        double seconds = Since(start);
        // Plane bytes per output byte: 10,000,000 in and 400,000 out show as 25.0:1. With no
        // output bytes it shows 0 instead of dividing by zero.
        double ratio = t.outBytes ? double(t.planeBytes) / double(t.outBytes) : 0;
        std::fprintf(stderr,
                     "inkband: %d page%s, %llu lines, %d plane%s %s at %d bit%s: %s of planes in, "
                     "%s out (%.1f:1); %.2f s: reading %.2f s, separation and halftoning "
                     "%.2f s, module %.3f s\n",
                     t.pages, t.pages == 1 ? "" : "s", static_cast<unsigned long long>(t.lines),
                     planes.count, planes.count == 1 ? "" : "s", planes.letters.c_str(),
                     planes.bits, planes.bits == 1 ? "" : "s", FormatBytes(t.planeBytes).c_str(),
                     FormatBytes(t.outBytes).c_str(), ratio, seconds, readSeconds_,
                     t.rasterSeconds, t.moduleSeconds);
    }
    return kExitOk;
}

} // namespace

int RunPrint(const PrintOptions &options)
{
    // A reader that goes away (a closed pipe) is a write error to report,
    // not a signal that ends the tool with the output half written.
    signal(SIGPIPE, SIG_IGN);
    std::string refused = OutputIsInput(options.output, options.images);
    if (!refused.empty())
        return Fail(refused);
    // In place before Run opens the output, so that no temporary file exists without them.
    InstallCancelHandlers();
    PrintJob job(options);
    return job.Run();
}
