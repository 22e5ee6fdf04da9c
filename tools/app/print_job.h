// print_job.h -- PAPPL's raster callbacks through the driver core's ModuleJob
//
// A raster job (PWG or Apple raster; documents go through
// document_filter.h instead) arrives as a start, pages of lines and an end,
// read by the driver core's raster reader (raster_read.h) and resampled to
// 600 dpi where needed;
// every row is separated, halftoned and sent through the module exactly
// as `inkband print` does it, and the stream goes to the printer's device
// as the module lists it.  Anything the client got wrong fails the job with
// a job-state-message that says what, never the server.
//
// PAPPL ignores what the line callback answers and, after a failure, may
// end the job without ending the page, or not call the job end at all when
// the start failed: a failure is remembered and reported at the page end,
// and the job's memory is freed on every one of those paths.
#ifndef INKBAND_PRINT_JOB_H
#define INKBAND_PRINT_JOB_H

#include <string>

#include <pappl/pappl.h>

bool AppStartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool AppStartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                  unsigned page);
bool AppWriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                  unsigned y, const unsigned char *line);
bool AppEndPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                unsigned page);
bool AppEndJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// The module job that AppStartJob set up, with device as the device of the
// call at hand; null when the job holds none (it failed, or ended).
class ModuleJob;
ModuleJob *AppJobModule(pappl_job_t *job, pappl_device_t *device);
// Fails the job with message and frees what AppStartJob set up; false.
bool AppAbandonJob(pappl_job_t *job, const std::string &message);

// A document in the printer's own format, sent to the device unchanged.
bool AppPrintStream(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// Waits for the job's turn on its printer (one job writes to a device at a
// time); false when the job was cancelled while it waited.  AppGiveTurn
// gives it back.
bool AppTakeTurn(pappl_job_t *job);
void AppGiveTurn(pappl_job_t *job);

// Fails job with message: the job-state-message, a reason and the log.
void AppFailJob(pappl_job_t *job, const std::string &message);

#endif
