// document_filter.h -- documents printed by the driver core, as the tool prints them
//
// PDF, PostScript, PNG, JPEG and TIFF jobs go through the driver core's own
// print loop (print_document.h): the same readers, the same placement on
// the sheet (fitted in the quarter-inch printable area, a quarter turn when
// that fits better), the same Ghostscript on its leash, the same separation
// and halftoning, so a file printed here gives the bytes `inkband print`
// gives for it with the same options.  None of them passes through PAPPL's
// own image conversion.
//
// The job's media is the sheet, print-scaling the placement (fill: cropped
// to cover; none: the file's own size; otherwise fitted), page-ranges the
// pages, print-color-mode monochrome black ink alone; the selection comes
// from AppSettingsOf.  A cancel is seen within a row (or a quarter second
// while Ghostscript renders) and ends the page the printer has begun; a
// failure aborts the job with a job-state-message that says why.
#ifndef INKBAND_DOCUMENT_FILTER_H
#define INKBAND_DOCUMENT_FILTER_H

#include <pappl/pappl.h>

// Registers the filters, each from its format to the printer's own stream
// (the driver's format), which PAPPL looks for before a filter to raster:
// so these win over PAPPL's built-in JPEG and PNG conversion.
void AppAddDocumentFilters(pappl_system_t *system);

#endif
