// pdf_filter.h -- PDF documents through Ghostscript into the raster callbacks
//
// Ghostscript renders the job's pages (page-ranges honoured) as PWG raster
// at 600 dpi on the job's media, gray for a monochrome job and sRGB
// otherwise; every page it writes goes to the same page and line
// callbacks as a PWG raster job's.  Ghostscript runs with -dSAFER, without
// a shell, and is never left running: a cancelled or failed job ends it.
#ifndef INKBAND_PDF_FILTER_H
#define INKBAND_PDF_FILTER_H

#include <pappl/pappl.h>

// PAPPL's MIME filter callback for application/pdf.
bool AppPdfFilter(pappl_job_t *job, pappl_device_t *device, void *context);

#endif
