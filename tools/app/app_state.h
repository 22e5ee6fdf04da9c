// app_state.h -- the server's state file: whole at every moment, jobs in it
//
// PAPPL writes its state in place and only when printers or finished jobs
// change, so a server killed in the middle of a job loses the job (and a
// server killed during a save its printers).  Here every save is written
// beside the file, synced and renamed over it; a job is saved as it starts
// printing; and a job the last run left printing comes back aborted, never
// printed twice.
#ifndef INKBAND_APP_STATE_H
#define INKBAND_APP_STATE_H

#include <string>

#include <pappl/pappl.h>

// Where the state lives; set once, before the server runs.
void AppSetStateFile(const std::string &file);

// PAPPL's save callback (data unused): the whole state, atomically.
bool AppSaveState(pappl_system_t *system, void *data);

// Saves the state now, when a state file is set (a job has started).
void AppSaveJobStart(pappl_job_t *job);

// Rewrites the state file so that jobs it lists as printing are aborted
// by the system: they were cut off when the last run stopped.
void AppAbortInterruptedJobs(pappl_system_t *system);

#endif
