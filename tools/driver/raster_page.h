// raster_page.h -- one CUPS or PWG raster page through a module job
//
// A page's header is checked against the forms, the resolutions and the
// page limits before anything is allocated for it; then its lines are
// read, resampled to the printer's resolution, placed on the paper where
// the header says and sent row by row through the module job.  What the
// host hears and whether the job is being cancelled belong to the caller:
// the CUPS filter, the printer application, or a test or fuzzer that
// drives the same loop.
#ifndef INKBAND_RASTER_PAGE_H
#define INKBAND_RASTER_PAGE_H

#include <cups/raster.h>

#include <functional>
#include <string>

#include "module_job.h"
#include "raster_read.h"

struct RasterPageEvents {
    // One "PREFIX: message" line for the host: PAGE, DEBUG, INFO, ATTR.
    std::function<void(const char *prefix, const std::string &message)> say;
    // Whether the job is cancelled, looked at before every raster line.
    std::function<bool()> cancelled;
    // Whether a cancel is arriving, asked when the raster ends early or a
    // row cannot be sent; it may wait a little for one.
    std::function<bool()> cancelArrives;
    // Colour pages print as their gray, with black ink alone (a
    // monochrome job); gray pages always do.
    bool gray = false;
};

// What a page header makes on the paper at the printer's resolution.
struct RasterPageShape {
    RasterLayout layout;
    RasterPlacement place;
    int width = 0;               // printer pixels: the white at the left and the raster
    int height = 0;              // lines: the white above and the raster
};

// The shape of page number `page` (from 1), or false with *error
// ("page N: ...") saying why the page is not taken.
bool RasterPageShapeOf(const cups_page_header2_t &header, int page, RasterPageShape *shape,
                       std::string *error);

// The page whose header was just read.  True when the page ended, also
// when a cancel cut it short; false with *error ("page N: ...").
bool PrintRasterPage(cups_raster_t *raster, const cups_page_header2_t &header, ModuleJob *job,
                     const RasterPageEvents &events, std::string *error);

// " (why)" when CUPS said why its last raster call failed, else "".
std::string RasterErrorReason();

#endif
