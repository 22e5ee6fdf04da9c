// print_job.cpp -- raster pages into the module, the stream out to the device
#include "print_job.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app_options.h"
#include "app_state.h"
#include "module_job.h"
#include "pappl_workarounds.h"
#include "raster_page.h"

namespace {

constexpr const char *kDeviceClosed = "the printer's device was closed in the middle of the job";

// The message of a device write that failed with err (0: reason unknown).
std::string DeviceRefused(int err)
{
    std::string message = "the printer's device refused the stream";
    if (err != 0)
        message += std::string(": ") + std::strerror(err);
    return message;
}

// One job's state between PAPPL's callbacks.
struct AppJob {
    explicit AppJob(pappl_device_t *d)
        : device(d), module([this](const uint8_t *data, size_t size, std::string *error) {
              return Send(data, size, error);
          }) {}

    bool Send(const uint8_t *data, size_t size, std::string *error)
    {
        if (device == nullptr) {
            *error = kDeviceClosed;
            return false;
        }
        errno = 0;
        if (size == 0 || papplDeviceWrite(device, data, size) == ssize_t(size))
            return true;
        *error = DeviceRefused(errno);
        return false;
    }

    // As PAPPL passes it to the latest callback: PAPPL 1.3 can close a
    // printer's device under a job (another job started on the printer at
    // the same moment ended first), and then passes none.
    pappl_device_t *device;
    ModuleJob module;
    bool failed = false;         // a line failed; the page end reports it
    bool pageOpen = false;
    RasterLayout layout;         // of the page's raster lines
    RowResampler resampler;      // its rows to the printer's resolution
    std::vector<uint8_t> pixels; // a raster line as a row
};

// PAPPL 1.3 can start a second job on a printer while another prints (two
// jobs that end at once each start the next one), and the two would then
// write into the printer's one device together.  So a job waits for its
// turn on the printer: it goes on once the job holding the turn is no
// longer printing, however that job ended.
std::mutex gTurnMutex;
std::map<pappl_printer_t *, int> gTurns;   // printer: the id of the job with the turn

bool StillPrinting(pappl_printer_t *printer, int id)
{
    pappl_job_t *job = papplPrinterFindJob(printer, id);
    return job != nullptr && papplJobGetState(job) == IPP_JSTATE_PROCESSING;
}

// Takes the printer's turn for job id when no job holds it, or when the
// job holding it is gone (job ids start at 1; 0 is none): 0 when taken,
// else the job that holds it.
int ClaimTurn(pappl_printer_t *printer, int id, int gone)
{
    std::lock_guard<std::mutex> lock(gTurnMutex);
    auto turn = gTurns.find(printer);
    if (turn != gTurns.end() && turn->second != id && turn->second != gone)
        return turn->second;
    gTurns[printer] = id;
    return 0;
}

// False when the job was cancelled while it waited.
bool TakeTurn(pappl_job_t *job)
{
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const int id = papplJobGetID(job);
    for (;;) {
        const int holder = ClaimTurn(printer, id, 0);
        if (holder == 0)
            return true;
        // PAPPL's own locks are taken outside ours.
        if (!StillPrinting(printer, holder)) {
            if (ClaimTurn(printer, id, holder) == 0)
                return true;
            continue;
        }
        if (papplJobIsCanceled(job))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void GiveTurn(pappl_job_t *job)
{
    std::lock_guard<std::mutex> lock(gTurnMutex);
    auto holder = gTurns.find(papplJobGetPrinter(job));
    if (holder != gTurns.end() && holder->second == papplJobGetID(job))
        gTurns.erase(holder);
#ifdef __GLIBC__
    // A page's rows and bands take megabytes that the allocator would
    // otherwise keep after the job, whichever filter printed it: a server
    // that idles between jobs gives them back.
    malloc_trim(0);
#endif
}

AppJob *JobOf(pappl_job_t *job)
{
    return static_cast<AppJob *>(papplJobGetData(job));
}

// The job's state with the device of the callback at hand.
AppJob *JobOf(pappl_job_t *job, pappl_device_t *device)
{
    AppJob *j = JobOf(job);
    if (j != nullptr)
        j->device = device;
    return j;
}

// Frees the job's state and gives up its turn; PAPPL may call again with
// none.
void Release(pappl_job_t *job)
{
    delete JobOf(job);
    papplJobSetData(job, nullptr);
    GiveTurn(job);
}

// Fails the job and frees its state.
bool FailAndRelease(pappl_job_t *job, const std::string &message)
{
    AppFailJob(job, message);
    Release(job);
    return false;
}

// Sends what the device holds back; fails the job (and frees its state)
// when the device is gone.
bool FlushOrFail(pappl_job_t *job, pappl_device_t *device)
{
    if (device == nullptr)
        return FailAndRelease(job, kDeviceClosed);
    papplDeviceFlush(device);
    return true;
}

} // namespace

bool AppTakeTurn(pappl_job_t *job)
{
    return TakeTurn(job);
}

void AppGiveTurn(pappl_job_t *job)
{
    GiveTurn(job);
}

void AppFailJob(pappl_job_t *job, const std::string &message)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
    AppKeepFailureReason(job, message);
}

bool AppStartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device)
{
    AppJobSettings settings;
    std::string error;
    if (!AppSettingsOf(papplJobGetPrinter(job), options, &settings, &error)) {
        AppFailJob(job, error);
        return false;
    }
    if (!TakeTurn(job))
        return false;
    AppOutputForJob(device, job);
    // In the state file as it prints: a server killed now reports it aborted.
    AppSaveJobStart(job);
    AppJob *j = new AppJob(device);
    papplJobSetData(job, j);
    if (!j->module.Open(settings.selection, settings.dither, &error))
        return FailAndRelease(job, error);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s, %s, %d planes %s",
                DescribeSelection(settings.selection).c_str(),
                settings.dither == DitherMethod::kOrdered ? "ordered dither" : "error diffusion",
                j->module.Planes().count, j->module.Planes().letters.c_str());
    return true;
}

bool AppStartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                  unsigned page)
{
    AppJob *j = JobOf(job, device);
    if (j == nullptr)
        return false;
    std::string error;
    // The header's claims are checked by the raster reader before anything
    // is allocated for them: no row buffer for a page wider than a line
    // can address, no page longer than the printer feeds.  PAPPL counts
    // pages from 1.
    RasterPageShape shape;
    if (!RasterPageShapeOf(options->header, int(page), &shape, &error))
        return FailAndRelease(job, error);
    j->layout = shape.layout;
    // A monochrome request may still arrive as sRGB: its rows go as gray.
    // Gray rows print with black ink alone, as monochrome asks.
    if (options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME)
        PrintAsGray(&j->layout);
    j->module.SetMonochrome(j->layout.channels == 1);
    // The module's own width bound comes before the row buffer too.
    j->resampler.Start(j->layout.width, j->layout.height, j->layout.channels, j->layout.xdpi,
                       j->layout.ydpi);
    if (!j->module.BeginPage(j->resampler.OutWidth(), &error))
        return FailAndRelease(job, error);
    j->pixels.assign(size_t(j->layout.width) * size_t(j->layout.channels), 255);
    j->pageOpen = true;
    return true;
}

namespace {

// Sends the printer rows of one raster row; false once a row failed (the
// job's message says why).
bool SendRows(pappl_job_t *job, AppJob *j, const uint8_t *pixels, bool last)
{
    std::string error;
    const RowResampler::Emit send = [&](const uint8_t *row) {
        return j->module.SendRow(row, j->layout.channels, &error);
    };
    if ((pixels == nullptr || j->resampler.Push(pixels, send)) && (!last || j->resampler.Finish(send)))
        return true;
    // PAPPL carries on with the page: the page end fails the job.
    AppFailJob(job, error);
    j->failed = true;
    return false;
}

} // namespace

bool AppWriteLine(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device, unsigned,
                  const unsigned char *line)
{
    AppJob *j = JobOf(job, device);
    if (j == nullptr || j->failed || !j->pageOpen)
        return false;
    RasterLineToRow(j->layout, line, j->pixels.data());
    return SendRows(job, j, j->pixels.data(), false);
}

// The job's state for a page or job end, or null: none is left, or a line
// failed, which the end reports by failing (the state is then freed).
AppJob *EndingJob(pappl_job_t *job, pappl_device_t *device)
{
    AppJob *j = JobOf(job, device);
    if (j != nullptr && j->failed) {
        Release(job);
        return nullptr;
    }
    return j;
}

bool AppEndPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device, unsigned)
{
    AppJob *j = EndingJob(job, device);
    if (j == nullptr)
        return false;
    // The printer rows still owed where the page's resolution is not the
    // printer's; a cancelled page ends where it is.
    if (!papplJobIsCanceled(job) && !SendRows(job, j, nullptr, true)) {
        Release(job);
        return false;
    }
    std::string error;
    j->pageOpen = false;
    if (!j->module.EndPage(&error))
        return FailAndRelease(job, error);
    return FlushOrFail(job, device);
}

bool AppEndJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device)
{
    AppJob *j = EndingJob(job, device);
    if (j == nullptr)
        return false;
    // A job cancelled in a page may end without its page end: the page is
    // ended all the same, so that the printer holds whole pages only.
    if (j->pageOpen && !AppEndPage(job, options, device, 0))
        return false;
    std::string error;
    if (!j->module.EndJob(&error))
        return FailAndRelease(job, error);
    if (!FlushOrFail(job, device))
        return false;
    Release(job);
    return true;
}

ModuleJob *AppJobModule(pappl_job_t *job, pappl_device_t *device)
{
    AppJob *j = JobOf(job, device);
    return j != nullptr ? &j->module : nullptr;
}

bool AppAbandonJob(pappl_job_t *job, const std::string &message)
{
    return FailAndRelease(job, message);
}

bool AppPrintStream(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device)
{
    if (!TakeTurn(job))
        return false;
    AppOutputForJob(device, job);
    AppSaveJobStart(job);
    const char *filename = papplJobGetFilename(job);
    int fd = open(filename, O_RDONLY);
    if (fd < 0) {
        AppFailJob(job, std::string("the document cannot be read: ") + std::strerror(errno));
        GiveTurn(job);
        return false;
    }
    std::vector<unsigned char> buffer(65536);
    bool first = true;
    bool ok = true;
    ssize_t got;
    while (ok && !papplJobIsCanceled(job) && (got = read(fd, buffer.data(), buffer.size())) > 0) {
        // The stream starts with a page preamble, ESC ( I.
        if (first && (got < 3 || std::memcmp(buffer.data(), "\x1b(I", 3) != 0)) {
            AppFailJob(job, "the document is not an inkband printer stream");
            ok = false;
            break;
        }
        first = false;
        errno = 0;
        if (papplDeviceWrite(device, buffer.data(), size_t(got)) != got) {
            AppFailJob(job, DeviceRefused(errno));
            ok = false;
        }
    }
    if (ok && first && !papplJobIsCanceled(job)) {
        AppFailJob(job, "the document is empty");
        ok = false;
    }
    close(fd);
    papplDeviceFlush(device);
    GiveTurn(job);
    return ok;
}
