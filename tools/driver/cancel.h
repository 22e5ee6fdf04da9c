// cancel.h -- a job stopped from outside: SIGTERM, SIGINT and SIGHUP
//
// A front that writes files installs these handlers at the start of a job.
// A handler only notes which signal came; the job looks at the note between
// rows (CancelRequested) and unwinds the ordinary way, so that the owners of
// what it holds release it: the unfinished output's temporary file is
// removed, a Ghostscript child is killed and reaped.  The handlers are
// installed without SA_RESTART, so a read or write the job is blocked in (a
// pipe from Ghostscript, a FIFO nobody drains) returns EINTR at once and the
// job reaches its next look.
//
// Unwinding can stall where a library waits for a child without looking;
// a second signal while the first is being answered ends the process at
// once, after removing the temporary files held below.
#ifndef INKBAND_CANCEL_H
#define INKBAND_CANCEL_H

// Catches SIGTERM, SIGINT and SIGHUP, each unless it was ignored when the
// process started (nohup, a background job of a shell without job control:
// whoever ignored it meant the job to outlive it).  Clears any earlier note.
void InstallCancelHandlers();

// The signal that asked the job to stop; 0 while none has.
int CancelSignal();

inline bool CancelRequested()
{
    return CancelSignal() != 0;
}

// "SIGTERM", "SIGINT", "SIGHUP", else "signal N".
const char *CancelSignalName(int signal);

// Ends the process by the signal that cancelled it, its default action
// restored, so that a shell sees exit status 128 + N and a shell loop that
// ran the tool stops at an interrupt as it would for any program killed by
// it.  Call after everything has unwound.  Without a cancel, exits with 1.
[[noreturn]] void EndByCancelSignal();

// Names a temporary file that a forced end (a second signal) removes.
// Returns its slot, or -1 when every slot is taken or the path is longer
// than 4,095 bytes (the file is then only removed by unwinding).  path is
// copied.
int HoldTemporaryFile(const char *path);

// The file of slot is gone or has its final name: a forced end leaves it.
void ReleaseTemporaryFile(int slot);

#endif
