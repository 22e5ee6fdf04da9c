// rastertoinkband.cpp -- CUPS raster to the printer stream of the inkband family
//
//   rastertoinkband job user title copies options [file]
//
// Reads CUPS raster from file or standard input and writes the printer
// stream to standard output, one stream page per raster page.  The job's
// selection comes from its options and the queue's PPD (job_options.h);
// every page is separated, halftoned and sent through the module by the same
// driver core as the command-line tool's.  Copies are made before the
// filter (the PPD asks for manual copies), so the copies argument is unused.
//
// Standard error speaks to the scheduler: PAGE: per page, INFO: and
// ATTR: job-media-progress as a page advances, WARNING: when the job's
// selection has no inks and the nearest one prints instead, ERROR: and exit
// status 1 on any failure.  SIGTERM (a cancelled job) ends the current page
// within a raster line, through the normal page end, so the printer is
// left between pages and the stream stays whole, and ends the job with
// "INFO: Job cancelled"; a raster cut short by the cancel is not a failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <cups/cups.h>
#include <cups/raster.h>

#include "inkband/output.h"
#include "job_options.h"
#include "module_job.h"
#include "raster_page.h"

namespace {

volatile sig_atomic_t gCancelled = 0;

// SIGTERM: the scheduler cancels the job.
void OnTerminate(int)
{
    gCancelled = 1;
}

// Where the raster comes from.  SIGTERM is blocked everywhere else and let
// through only while the filter waits here for input, so a cancel is seen
// at once even when the rasterizer in front has stalled, and never lost
// between a look at the flag and a read that would wait for ever.
struct Input {
    int fd = 0;
    sigset_t waitMask;          // the mask with SIGTERM let through
    uint64_t bytes = 0;         // read so far
};

// The raster reader's input: bytes as they come, -1 once the job is cancelled.
ssize_t ReadInput(void *context, unsigned char *buffer, size_t bytes)
{
    Input *in = static_cast<Input *>(context);
    for (;;) {
        if (gCancelled)
            return -1;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(in->fd, &readable);
        if (pselect(in->fd + 1, &readable, nullptr, nullptr, nullptr, &in->waitMask) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        ssize_t got = read(in->fd, buffer, bytes);
        if (got > 0)
            in->bytes += uint64_t(got);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN))
            return got;
    }
}

// How long a raster cut short waits for the scheduler's SIGTERM.  A
// cancel stops every filter of the job one after the other, so the one in
// front may die, and end the raster, just before this one hears of it.
constexpr time_t kCancelGraceSeconds = 2;

// Whether the job is being cancelled: SIGTERM seen, pending, or arriving
// within the grace period.  SIGTERM is blocked outside the input wait, so
// sigtimedwait takes a pending or arriving one.
bool CancelArrives()
{
    if (gCancelled)
        return true;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    timespec grace = {kCancelGraceSeconds, 0};
    int got;
    while ((got = sigtimedwait(&term, nullptr, &grace)) < 0 && errno == EINTR) {
    }
    if (got == SIGTERM)
        gCancelled = 1;
    return gCancelled != 0;
}

// Whether the job is cancelled, asked before every raster line.  SIGTERM
// is blocked outside the input wait, and a page whose raster is already
// read ahead (a long compressed page) never waits for input: a SIGTERM
// pending there is taken here, so that the page stops within a line.
bool Cancelled()
{
    if (gCancelled)
        return true;
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGTERM) == 1) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        const timespec now = {0, 0};
        while (sigtimedwait(&term, nullptr, &now) < 0 && errno == EINTR) {
        }
        gCancelled = 1;
    }
    return gCancelled != 0;
}

// One line to the scheduler: "PREFIX: message".
void Say(const char *prefix, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Say(const char *prefix, const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: ", prefix);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// An ERROR: line; the filter's exit status after a failure.
int Error(const std::string &message)
{
    Say("ERROR", "%s", message.c_str());
    return 1;
}

// The raster reader and the job's options, released on every way out.
struct RasterCloser {
    void operator()(cups_raster_t *r) const { cupsRasterClose(r); }
};

struct Options {
    int count = 0;
    cups_option_t *list = nullptr;
    ~Options() { cupsFreeOptions(count, list); }
};

// The job's stream sink: standard output, the scheduler's pipe to the backend.
bool WriteStdout(const uint8_t *data, size_t size, std::string *error)
{
    if (size == 0 || std::fwrite(data, 1, size, stdout) == size)
        return true;
    *error = std::string("standard output: ") + std::strerror(errno);
    return false;
}

// The page loop's lines for the scheduler and its look at a cancel.
const RasterPageEvents kFilterEvents = {
    [](const char *prefix, const std::string &message) { Say(prefix, "%s", message.c_str()); },
    Cancelled,
    CancelArrives,
};

} // namespace

// Options and PPD defaults, then every raster page through one module job.
int main(int argc, char **argv)
{
    setbuf(stderr, nullptr);
    if (argc < 6 || argc > 7) {
        std::fputs("Usage: rastertoinkband job user title copies options [file]\n", stderr);
        return 1;
    }

    // A closed pipe to the backend is a write error to report.
    signal(SIGPIPE, SIG_IGN);
    Input input;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &input.waitMask);
    sigdelset(&input.waitMask, SIGTERM);
    struct sigaction onTerm;
    std::memset(&onTerm, 0, sizeof onTerm);
    onTerm.sa_handler = OnTerminate;
    sigemptyset(&onTerm.sa_mask);
    sigaction(SIGTERM, &onTerm, nullptr);

    Options options;
    options.count = cupsParseOptions(argv[5], 0, &options.list);
    FilterSettings settings;
    std::string error;
    if (!SettingsOfOptions(options.count, options.list, ReadPpdDefaults(getenv("PPD")), &settings,
                           &error))
        return Error(error);

    if (argc == 7 && (input.fd = open(argv[6], O_RDONLY)) < 0)
        return Error(std::string(argv[6]) + ": " + std::strerror(errno));
    std::unique_ptr<cups_raster_t, RasterCloser> raster(
        cupsRasterOpenIO(ReadInput, &input, CUPS_RASTER_READ));
    if (!raster) {
        // Nothing at all: the filter in front failed (or was cancelled), and
        // its own message says why; this one must not hide it.
        if (input.bytes == 0 && CancelArrives()) {
            Say("INFO", "Job cancelled");
            return 0;
        }
        if (input.bytes == 0)
            return Error(argc == 7 ? std::string(argv[6]) + " is empty: no raster to print"
                                   : "No raster arrived: an earlier filter of the job failed "
                                     "or sent nothing");
        return Error(std::string(argc == 7 ? argv[6] : "standard input") + " is not CUPS raster"
                     + RasterErrorReason());
    }

    // A selection without inks prints with the nearest one that has them.
    if (PlanesOf(settings.selection).count == 0) {
        Selection nearest;
        if (NearestSelection(settings.selection, &nearest)) {
            Say("WARNING", "%s has no plane configuration; printing with %s instead",
                DescribeSelection(settings.selection).c_str(), DescribeSelection(nearest).c_str());
            settings.selection = nearest;
        }
    }
    ModuleJob job(WriteStdout);
    if (!job.Open(settings.selection, settings.dither, &error))
        return Error(error);
    const JobPlanes &planes = job.Planes();
    Say("DEBUG", "rastertoinkband %s: %s (quality from %s): %d plane%s %s at %d bit%s",
        INKBAND_VERSION_STRING, DescribeSettings(settings).c_str(), settings.qualityFrom.c_str(),
        planes.count, planes.count == 1 ? "" : "s",
        planes.letters.c_str(), planes.bits, planes.bits == 1 ? "" : "s");

    cups_page_header2_t header;
    while (!Cancelled() && cupsRasterReadHeader2(raster.get(), &header)) {
        if (!PrintRasterPage(raster.get(), header, &job, kFilterEvents, &error))
            return Error(error);
        // The printer may start on a page as soon as it has all of it.
        if (std::fflush(stdout) != 0 && !CancelArrives())
            return Error(std::string("standard output: ") + std::strerror(errno));
    }
    // CUPS answers the end of the raster and a page header it refuses
    // alike; bytes behind the last page tell the second, which would
    // otherwise drop the rest of the job without a word.
    unsigned char behind;
    if (!gCancelled && ReadInput(&input, &behind, 1) > 0)
        return Error("page " + std::to_string(job.PageNumber() + 1)
                     + ": the raster goes on, but CUPS refuses its page header"
                     + RasterErrorReason());
    if (job.Totals().pages == 0 && !CancelArrives())
        return Error("No pages found: the raster holds no page");
    if (!job.EndJob(&error))
        return Error(error);
    if (std::fflush(stdout) != 0)
        return Error(std::string("standard output: ") + std::strerror(errno));
    if (input.fd != 0)
        close(input.fd);
    Say("INFO", "%s", gCancelled ? "Job cancelled" : "Ready to print.");
    return 0;
}
