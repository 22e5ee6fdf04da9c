// raster_page.h -- the filter's page loop: one CUPS raster page through a job
//
// A page's header is checked against the forms and the page limits before
// anything is allocated for it; then its lines are read, placed on the
// paper where the header says and sent row by row through the module job.
// What the scheduler hears and whether the job is being cancelled belong to
// the caller: the filter, or a test or fuzzer that drives the same loop.
#ifndef INKBAND_RASTER_PAGE_H
#define INKBAND_RASTER_PAGE_H

#include <cups/raster.h>

#include <functional>
#include <string>

#include "module_job.h"

struct RasterPageEvents {
    // One "PREFIX: message" line for the scheduler: PAGE, DEBUG, INFO, ATTR.
    std::function<void(const char *prefix, const std::string &message)> say;
    // Whether the job is cancelled, looked at before every row.
    std::function<bool()> cancelled;
    // Whether a cancel is arriving, asked when the raster ends early or a
    // row cannot be sent; it may wait a little for one.
    std::function<bool()> cancelArrives;
};

// The page whose header was just read.  True when the page ended, also
// when a cancel cut it short; false with *error ("page N: ...").
bool PrintRasterPage(cups_raster_t *raster, const cups_page_header2_t &header, ModuleJob *job,
                     const RasterPageEvents &events, std::string *error);

// " (why)" when CUPS said why its last raster call failed, else "".
std::string RasterErrorReason();

#endif
