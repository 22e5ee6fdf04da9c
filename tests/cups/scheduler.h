// scheduler.h -- a private CUPS scheduler for the filter's tests
//
// cupsd runs in the foreground with its whole state under the build tree:
// its own server root (cupsd.conf, cups-files.conf), a ServerBin of links
// to the system's filters, backends and helpers with the built filter
// beside them, a DataDir whose model folder holds the PPD (so lpinfo -m
// lists it and lpadmin -m finds it), spool, cache and logs.  It listens on
// 127.0.0.1 at a free port only and writes file: queues.  Queues and jobs
// go through the CUPS commands a user types (lpadmin, lp, cancel with -h);
// job states are read over IPP.  The daemon runs under timeout(1), so it
// ends even when the test process is killed, and is stopped by its process
// id when the scheduler object goes.
#ifndef INKBAND_CUPS_SCHEDULER_H
#define INKBAND_CUPS_SCHEDULER_H

#include <string>
#include <vector>

#include <cups/ipp.h>

#include "harness.h"

struct JobStatus {
    int state = 0;              // IPP job-state: 9 completed, 7 canceled, 8 aborted
    int mediaProgress = -1;     // job-media-progress, -1 when not reported
    std::string reasons;        // job-state-reasons, comma-separated
};

class PrivateScheduler {
public:
    PrivateScheduler() = default;
    ~PrivateScheduler();
    PrivateScheduler(const PrivateScheduler &) = delete;
    PrivateScheduler &operator=(const PrivateScheduler &) = delete;

    // Why the scheduler cannot run here, or empty: cupsd missing, or a
    // build tree that the unprivileged user cupsd runs filters as cannot read.
    static std::string CannotRun();

    // Writes the state under dir, starts cupsd and waits until it answers.
    bool Start(const std::string &dir, std::string *error);
    void Stop();

    const std::string &Host() const { return host_; }
    const std::string &Dir() const { return dir_; }

    // Runs a CUPS command (lpadmin, lp, cancel, lpinfo) against this
    // scheduler: "-h HOST" goes in front of args.  False with its output
    // in *output when it fails.
    bool Command(const std::string &name, const std::vector<std::string> &args,
                 std::string *output);
    // lp -d queue [options] file: the job id, or -1 with *output.
    int Submit(const std::string &queue, const std::vector<std::string> &options,
               const std::string &file, std::string *output);
    JobStatus Status(int job);
    // Polls until the job reaches endState (7 canceled, 8 aborted and 9
    // completed are ends; 6 stopped also waits for a person) or seconds pass.
    JobStatus WaitForEnd(int job, double seconds, int endState = IPP_JSTATE_CANCELED);
    // The error log's lines about one job, "[Job N]" included.
    std::string JobLog(int job);
    // A printer attribute's values, comma-separated, from Get-Printer-Attributes.
    std::string PrinterAttribute(const std::string &queue, const std::string &name);

private:
    std::string dir_;
    std::string host_;
    int port_ = 0;
    int pid_ = -1;              // timeout(1) running cupsd
};

#endif
