// pappl_workarounds.h -- where PAPPL 1.3.1 does not do what the printer needs
//
// Each section answers one behaviour of PAPPL 1.3.1, names it, and can go
// when the framework is fixed.
#ifndef INKBAND_PAPPL_WORKAROUNDS_H
#define INKBAND_PAPPL_WORKAROUNDS_H

// ---- Raster documents are spooled --------------------------------------------

// From this call on, PWG and Apple raster documents are spooled and queued
// like every other document, to be printed by the filters that
// AppAddRasterFilters registers (raster_filter.h).
void AppSpoolRasterDocuments();

// ---- One job started at a time -------------------------------------------------

// The program's own _papplPrinterCheckJobs (exported from the executable,
// so that PAPPL's calls reach it) starts one job of a printer at a time.

#endif
