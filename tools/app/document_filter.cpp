// document_filter.cpp -- a job's document through the driver core's print loop
#include "document_filter.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "app_driver.h"
#include "app_options.h"
#include "app_state.h"
#include "print_document.h"
#include "pappl_workarounds.h"
#include "print_job.h"

namespace {

// The formats whose pages the driver core reads.
constexpr const char *kDocumentFormats[] = {
    "application/pdf", "application/postscript", "image/png", "image/jpeg", "image/tiff",
};

constexpr const char *kCancelled = "the job was cancelled";

// Lets unique_ptr hand the options back to PAPPL on every return path of the filter.
struct OptionsDeleter {
    void operator()(pappl_pr_options_t *o) const { papplJobDeletePrintOptions(o); }
};

// The job's page-ranges, every range of the list.
PageRanges PageRangesOf(pappl_job_t *job)
{
    PageRanges pages;
    ipp_attribute_t *attr = papplJobGetAttribute(job, "page-ranges");
    // A job without the attribute, or with one of another type, gives an empty list.
    if (attr == nullptr || ippGetValueTag(attr) != IPP_TAG_RANGE)
        return pages;
    for (int i = 0; i < ippGetCount(attr); i++) {
        int upper = 0;
        int lower = ippGetRange(attr, i, &upper);
        // An open upper end, INT_MAX, is stored as 0: lower 3 with upper INT_MAX becomes (3, 0),
        // while 2-4 stays (2, 4).
        pages.ranges.emplace_back(lower, upper == INT_MAX ? 0 : upper);
    }
    return pages;
}

// The sheet and placement of the job, as the tool's --paper and --fill,
// --dpi file build them.
PageSetup SetupOf(pappl_job_t *job, const pappl_pr_options_t *options)
{
    Paper paper;
    paper.name = options->media.size_name;
    // PAPPL measures media in hundredths of a millimetre, 2540 to the inch: a width of 21590 gives
    // 8.5 inches.
    paper.widthInches = options->media.size_width / 2540.0;
    paper.heightInches = options->media.size_length / 2540.0;
    PageSetup setup;
    setup.page = GeometryOf(paper, kJobDpi);
    switch (options->print_scaling) {
    case PAPPL_SCALING_FILL:
        setup.placement.mode = FitMode::kFill;
        break;
    case PAPPL_SCALING_NONE:
        setup.placement.mode = FitMode::kNatural;
        break;
    default:
        setup.placement.mode = FitMode::kFit;
        break;
    }
    setup.pages = PageRangesOf(job);
    // Polled during printing, so a cancel is noticed even while no row is being sent.
    setup.stop = [job] { return papplJobIsCanceled(job); };
    return setup;
}

// The document of job to the printer's device.
bool PrintJobDocument(pappl_job_t *job, pappl_device_t *device, const pappl_pr_options_t *options)
{
    AppJobSettings settings;
    std::string error;
    // Settings are checked before the module exists, so a refused job sends the device nothing.
    if (!AppSettingsOf(papplJobGetPrinter(job), options, &settings, &error)) {
        AppFailJob(job, error);
        return false;
    }
    ModuleJob module([device](const uint8_t *data, size_t size, std::string *why) {
        // Cleared first, so that a short write that sets no errno is not explained by an older
        // error. A partial write counts as a failure; an empty one succeeds without touching the
        // device.
        errno = 0;
        if (size == 0 || papplDeviceWrite(device, data, size) == ssize_t(size))
            return true;
        *why = "the printer's device refused the stream";
        if (errno != 0)
            *why += std::string(": ") + std::strerror(errno);
        return false;
    });
    module.SetMonochrome(options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME);
    if (!module.Open(settings.selection, settings.dither, &error)) {
        AppFailJob(job, error);
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s, %s, %d planes %s",
                DescribeSelection(settings.selection).c_str(),
                settings.dither == DitherMethod::kOrdered ? "ordered dither" : "error diffusion",
                module.Planes().count, module.Planes().letters.c_str());

    PrintHooks hooks;
    hooks.rowSent = [job](int, int, std::string *why) {
        if (!papplJobIsCanceled(job))
            return true;
        *why = kCancelled;
        return false;
    };
    hooks.pageEnded = [job, device](const PageInfo &, std::string *) {
        papplDeviceFlush(device);
        // PAPPL adds this number to the job's count, so three pages end at 3.
        papplJobSetImpressionsCompleted(job, 1);
        return true;
    };
    bool printed = PrintDocument(&module, papplJobGetFilename(job), "the document",
                                 SetupOf(job, options), hooks, nullptr, &error);
    // Tested before the failure path, so a cancelled job is not reported as failed. A cancel that
    // comes after PrintDocument has succeeded does not enter here.
    if (!printed && papplJobIsCanceled(job)) {
        // The printer holds whole pages only: a page begun is ended.
        std::string ignored;
        // A page is open when its number is beyond the finished count: page 3 with 2 finished
        // needs EndPage, page 2 with 2 finished does not.
        if (module.PageNumber() > module.Totals().pages)
            module.EndPage(&ignored);
        module.EndJob(&ignored);
        papplDeviceFlush(device);
        return false;
    }
    // Page ranges can miss the document altogether, as 7-9 does in a three-page file; that becomes
    // an error instead of an empty success.
    if (printed && module.Totals().pages == 0) {
        printed = false;
        error = "none of the pages asked for is in the document";
    }
    // Ending the job can fail too, and then error holds its reason for AppFailJob.
    if (printed)
        printed = module.EndJob(&error);
    papplDeviceFlush(device);
    if (!printed)
        AppFailJob(job, error);
    return printed;
}

bool DocumentFilter(pappl_job_t *job, pappl_device_t *device, void *)
{
    // The document has not been read yet, so INT_MAX stands in for its page count.
    std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(
        papplJobCreatePrintOptions(job, INT_MAX, true));
    if (!options) {
        AppFailJob(job, "no memory for the job's options");
        return false;
    }
    // Without the turn nothing has been started, so there is none to give back.
    if (!AppTakeTurn(job))
        return false;
    AppOutputForJob(device, job);
    // In the state file as it prints: a server killed now reports it aborted.
    AppSaveJobStart(job);
    bool printed = PrintJobDocument(job, device, options.get());
    // Reached whether printing succeeded or not; a return added between taking the turn and this
    // line would keep the turn.
    AppGiveTurn(job);
    return printed;
}

} // namespace

void AppAddDocumentFilters(pappl_system_t *system)
{
    // One callback serves every format, since it passes on the job's file name and not the type.
    for (const char *format : kDocumentFormats)
        papplSystemAddMIMEFilter(system, format, kInkbandStreamType, DocumentFilter, nullptr);
}
