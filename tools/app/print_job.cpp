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
#include "image_read.h"
#include "pappl_workarounds.h"
#include "module_job.h"

namespace {

// The printer prints at this resolution only.
constexpr unsigned kResolution = 600;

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
    int channels = 1;            // of the rows handed to the module
    int rasterChannels = 1;      // of the raster lines
    bool invert = false;         // 8-bit black: 255 is full ink
    std::vector<uint8_t> row;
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
#ifdef __GLIBC__
    // A page's bands take megabytes that the allocator would otherwise keep
    // after the job: a server that idles between jobs gives them back.
    malloc_trim(0);
#endif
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

// The rows a raster page gives: 1 gray or 3 RGB channels of 8 bits.
bool LayoutOf(const cups_page_header2_t &h, AppJob *j, std::string *error)
{
    if (h.HWResolution[0] != kResolution || h.HWResolution[1] != kResolution) {
        *error = "the raster is at " + std::to_string(h.HWResolution[0]) + "x"
               + std::to_string(h.HWResolution[1]) + " dpi; the printer prints at 600 dpi only";
        return false;
    }
    if (h.cupsBitsPerColor != 8) {
        *error = "the raster has " + std::to_string(h.cupsBitsPerColor)
               + " bits per colour; the printer takes 8";
        return false;
    }
    j->invert = false;
    // The client's header holds whatever number it sent, which need not be a
    // value of the enum (loading it as one is undefined): read it as a number.
    unsigned space = 0;
    static_assert(sizeof space == sizeof h.cupsColorSpace);
    std::memcpy(&space, &h.cupsColorSpace, sizeof space);
    switch (space) {
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_W:
        j->rasterChannels = 1;
        break;
    case CUPS_CSPACE_K:
        j->rasterChannels = 1;
        j->invert = true;
        break;
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_ADOBERGB:
        j->rasterChannels = 3;
        break;
    default:
        *error = "the raster's colour space " + std::to_string(space)
               + " is not taken (gray or RGB only)";
        return false;
    }
    if (h.cupsBitsPerPixel != 8u * unsigned(j->rasterChannels)
        || h.cupsBytesPerLine < h.cupsWidth * unsigned(j->rasterChannels)) {
        *error = "the raster's lines do not match its colour space";
        return false;
    }
    return true;
}

} // namespace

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
    const cups_page_header2_t &h = options->header;
    std::string where = "page " + std::to_string(page + 1) + ": ";
    if (!LayoutOf(h, j, &error))
        return FailAndRelease(job, where + error);
    // The header's claims are checked before anything is allocated for
    // them: no row buffer for a page wider than a line can address, no
    // page longer than the printer feeds.
    if (h.cupsWidth > unsigned(kMaxImageWidth))
        return FailAndRelease(job, where + "the raster is " + std::to_string(h.cupsWidth)
                                       + " pixels wide; a line takes at most "
                                       + std::to_string(kMaxImageWidth));
    if (h.cupsHeight > unsigned(kMaxImageHeight))
        return FailAndRelease(job, where + "the raster is " + std::to_string(h.cupsHeight)
                                       + " lines long; a page takes at most "
                                       + std::to_string(kMaxImageHeight));
    // A monochrome request may still arrive as sRGB: its rows go as gray.
    // Gray rows print with black ink alone, as monochrome asks.
    bool gray = j->rasterChannels == 1 || options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME;
    j->module.SetMonochrome(gray);
    // The module's own width bound comes before the row buffer too.
    if (!j->module.BeginPage(int(h.cupsWidth), &error))
        return FailAndRelease(job, error);
    j->channels = gray ? 1 : 3;
    j->row.assign(size_t(h.cupsWidth) * size_t(j->channels), 0);
    j->pageOpen = true;
    return true;
}

bool AppWriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                  unsigned, const unsigned char *line)
{
    AppJob *j = JobOf(job, device);
    if (j == nullptr || j->failed || !j->pageOpen)
        return false;
    size_t width = options->header.cupsWidth;
    uint8_t *out = j->row.data();
    if (j->rasterChannels == 3 && j->channels == 1) {
        for (size_t x = 0; x < width; x++, line += 3)
            out[x] = uint8_t((line[0] * 77u + line[1] * 150u + line[2] * 29u + 128u) >> 8);
    } else if (j->invert) {
        for (size_t x = 0; x < width; x++)
            out[x] = uint8_t(255 - line[x]);
    } else {
        std::memcpy(out, line, width * size_t(j->channels));
    }
    std::string error;
    if (!j->module.SendRow(out, j->channels, &error)) {
        // PAPPL carries on with the page: the page end fails the job.
        AppFailJob(job, error);
        j->failed = true;
        return false;
    }
    return true;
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
