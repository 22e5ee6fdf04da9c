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

// ---- page-ranges in the submit sub-command ----------------------------------
//
// PAPPL 1.3.1's submit sub-command (mainloop-support.c, adding the job's
// options to its Print-Job request) reads -o page-ranges=VALUE as one range
// from its first number up to a number after "-", else up to the last page:
// "2" prints page 2 and every page after it, "1,3" prints every page.  The
// server, for its part, refuses a list in Print-Job ("Unsupported
// page-ranges 1setOf rangeOfInteger value") before the application sees the
// job, so a list cannot be printed at all.  Before the main loop runs, a
// submit's page-ranges is made what PAPPL reads right ("2" becomes "2-2")
// and a list is refused with a message, never misprinted.
//
// False (the message on standard error) when the command must not run.
bool AppCheckSubmitPageRanges(int argc, char **argv);

#endif
