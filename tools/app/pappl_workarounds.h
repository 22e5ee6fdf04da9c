// pappl_workarounds.h -- where PAPPL 1.3.1 falls short, answered in one place
//
// Each entry names the PAPPL 1.3.1 behaviour it answers, so that it can go
// when the framework no longer does that.  Sections are grouped by what the
// user meets: device discovery, the order of jobs, job messages, output
// files, the sub-commands' socket, a printer that is not there, the web
// pages.
#ifndef INKBAND_PAPPL_WORKAROUNDS_H
#define INKBAND_PAPPL_WORKAROUNDS_H

#include <string>

#include <pappl/pappl.h>

// ---- Device discovery without avahi-daemon ---------------------------------

// True when avahi-daemon answers on its socket (and so DNS-SD can browse).
bool AppAvahiReachable();

// The program's own papplDeviceList and papplDeviceOpen (exported from the
// executable, so that PAPPL's calls reach them) leave DNS-SD out when
// avahi-daemon is not running, saying so instead of aborting.

// ---- The keeper --------------------------------------------------------------

// Starts the keeper (job messages of a device that does not open, failure
// reasons) and sets the system's event callback, which wakes it.  Call
// once, for a server, before it runs.
void AppStartKeeper(pappl_system_t *system);

// ---- Why a job failed ------------------------------------------------------

// Keeps message as the reason job failed: its job-state-message once PAPPL
// has aborted it (the first reason kept wins over errors PAPPL logs later).
void AppKeepFailureReason(pappl_job_t *job, const std::string &message);

// ---- One output file per job -----------------------------------------------

// Tells a file printer's device which job writes to it now: the job gets
// a file of its own, named after it and its id, written under a temporary
// name and renamed when the job's output is complete.  Does nothing for
// other devices.  Call as the job starts, before it writes.
void AppOutputForJob(pappl_device_t *device, pappl_job_t *job);

// ---- Each server's own socket ------------------------------------------------

// The name PAPPL's main loop should see as the program's (argv[0]'s last
// part), from which it names the local socket the sub-commands reach: the
// program's own name, with "-PORT" for a server given server-port=PORT or
// a sub-command given -u with that port; a sub-command given neither
// reaches the one server with a port when no server runs without one.
std::string AppInstanceName(const std::string &program, bool serving, int argc, char **argv);

// The local socket PAPPL 1.3.1 listens on for a program name.
std::string AppSocketPath(const std::string &name);


// ---- The shutdown sub-command ------------------------------------------------

// Connects once to the local socket of the server the program name name
// reaches, so that a server told to shut down sees it at once.
void AppWakeServer(const std::string &name);

// ---- Supply levels the printer does not report -----------------------------

// The web pages' footer: the application's name, and a script that shows
// a supply level of -1 (unknown) as unknown and names the product in the
// header.
const char *AppFooterHtml();

// ---- Raster documents are spooled --------------------------------------------

// From this call on, PWG and Apple raster documents are spooled and queued
// like every other document, to be printed by the filters that
// AppAddRasterFilters registers (raster_filter.h).
void AppSpoolRasterDocuments();

// ---- One job started at a time -------------------------------------------------

// The program's own _papplPrinterCheckJobs (exported from the executable,
// so that PAPPL's calls reach it) starts one job of a printer at a time.

// ---- First come, first printed ---------------------------------------------

// The program's own _papplJobProcess (reached the same way) processes the
// printer's pending job of the highest job-priority that came first,
// whichever pending job PAPPL started the thread for.

// ---- Printer attributes as PAPPL answers them -------------------------------

// The language of the application's strings (its only one).
constexpr const char kAppStringsLanguage[] = "en";

// The program's own ippAddStrings and _papplPrinterCopyAttributesNoLock
// (reached the same way) answer Get-Printer-Attributes and Get-Printers
// with printer-strings-languages-supported once and the printer's own
// printer-id.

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
