// raster_filter.h -- PWG and Apple raster documents, spooled and printed in turn
//
// A raster document is spooled like any other document and printed when
// its turn comes, by the printer's job thread: the driver core's raster
// reader reads the spooled file page by page (every depth it takes, any
// resolution resampled to 600 dpi) into the job's ModuleJob, looking at a
// cancel between raster lines.  A page the reader does not take fails the
// job with a message that names the page and says why; a first page that
// is refused fails the job before anything reaches the printer.
#ifndef INKBAND_RASTER_FILTER_H
#define INKBAND_RASTER_FILTER_H

#include <pappl/pappl.h>

// Registers the filters of image/pwg-raster and image/urf to the printer's
// stream, and has PAPPL spool such documents (pappl_workarounds.h).
void AppAddRasterFilters(pappl_system_t *system);

// PAPPL's MIME filter callback for a spooled raster document.
bool AppRasterFilter(pappl_job_t *job, pappl_device_t *device, void *context);

#endif
