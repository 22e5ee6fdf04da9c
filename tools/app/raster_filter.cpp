// raster_filter.cpp -- a spooled raster document, page by page through the module
#include "raster_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "app_driver.h"
#include "pappl_workarounds.h"
#include "print_job.h"
#include "raster_page.h"

namespace {

struct RasterCloser {
    void operator()(cups_raster_t *r) const { cupsRasterClose(r); }
};

struct OptionsDeleter {
    void operator()(pappl_pr_options_t *o) const { papplJobDeletePrintOptions(o); }
};

// The page loop's lines for the job's log and its look at a cancel.
RasterPageEvents JobEvents(pappl_job_t *job, bool gray)
{
    RasterPageEvents events;
    events.say = [job](const char *prefix, const std::string &message) {
        if (std::strcmp(prefix, "PAGE") == 0 || std::strcmp(prefix, "DEBUG") == 0)
            papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", message.c_str());
    };
    events.cancelled = [job] { return papplJobIsCanceled(job); };
    events.cancelArrives = [job] { return papplJobIsCanceled(job); };
    events.gray = gray;
    return events;
}

} // namespace

bool AppRasterFilter(pappl_job_t *job, pappl_device_t *device, void *)
{
    std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(
        papplJobCreatePrintOptions(job, INT_MAX, true));
    if (!options) {
        AppFailJob(job, "no memory for the job's options");
        return false;
    }
    const char *filename = papplJobGetFilename(job);
    int fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        AppFailJob(job, std::string("the document cannot be read: ") + std::strerror(errno));
        return false;
    }
    std::unique_ptr<cups_raster_t, RasterCloser> raster(cupsRasterOpen(fd, CUPS_RASTER_READ));
    cups_page_header2_t header;
    std::string error;
    RasterPageShape shape;
    // The first page is checked before the job takes the printer: a
    // document that is no raster, or whose first page is not taken, sends
    // nothing at all.
    if (!raster || !cupsRasterReadHeader2(raster.get(), &header)) {
        close(fd);
        AppFailJob(job, "the document is not PWG or Apple raster, or holds no page"
                            + RasterErrorReason());
        return false;
    }
    if (!RasterPageShapeOf(header, 1, &shape, &error)) {
        close(fd);
        AppFailJob(job, error);
        return false;
    }
    options->header = header;
    if (!AppStartJob(job, options.get(), device)) {
        close(fd);
        return false;
    }
    const RasterPageEvents events =
        JobEvents(job, options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME);
    bool ok = true;
    do {
        ModuleJob *module = AppJobModule(job, device);
        if (module == nullptr) {
            ok = false;
            break;
        }
        if (!PrintRasterPage(raster.get(), header, module, events, &error)) {
            ok = AppAbandonJob(job, error);
            break;
        }
        papplDeviceFlush(device);
        papplJobSetImpressionsCompleted(job, 1);
    } while (!papplJobIsCanceled(job) && cupsRasterReadHeader2(raster.get(), &header));
    close(fd);
    // The job end sends the stream's end; after a failure it has nothing
    // left to free.
    if (ok)
        ok = AppEndJob(job, options.get(), device);
    return ok;
}

void AppAddRasterFilters(pappl_system_t *system)
{
    papplSystemAddMIMEFilter(system, "image/pwg-raster", kInkbandStreamType, AppRasterFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/urf", kInkbandStreamType, AppRasterFilter, nullptr);
    AppSpoolRasterDocuments();
}
