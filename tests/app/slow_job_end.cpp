// slow_job_end.cpp -- a job's end held open where PAPPL 1.3.1 races
//
// Preloaded into the printer application by test_handover.sh.  PAPPL
// 1.3.1's finish_job (job-process.c, compiled into the code that follows
// _papplJobProcessIPP) marks the job ended and the printer idle, lets go
// of the printer's lock, saves the configuration
// (_papplSystemConfigChanged), and then takes the lock again to close the
// printer's device (a file: device always, another when no other job is
// active).  A job that starts in between finds the device still open and
// uses it.  This library makes that moment last as long as the test
// wants: when finish_job saves the configuration, it notes the fact in the
// file named by SLOW_JOB_END_MARK (so the test knows the job is there, and
// that the moment was met at all) and waits until the file named by
// SLOW_JOB_END_RELEASE exists (at most ten seconds).

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <pappl/pappl.h>

namespace {

using ConfigChanged = void (*)(pappl_system_t *);

// Whether the call comes from the code of PAPPL's job end: finish_job is
// static, so it has no symbol of its own; it lies between
// _papplJobProcessIPP and papplJobCreatePrintOptions, the next function
// that has one.
bool FromJobEnd(void *caller)
{
    static const auto from = reinterpret_cast<const char *>(dlsym(RTLD_DEFAULT, "_papplJobProcessIPP"));
    static const auto to = reinterpret_cast<const char *>(dlsym(RTLD_DEFAULT, "papplJobCreatePrintOptions"));
    const auto at = static_cast<const char *>(caller);
    return from != nullptr && to != nullptr && at > from && at < to;
}

} // namespace

extern "C" void _papplSystemConfigChanged(pappl_system_t *system)
{
    static const auto next =
        reinterpret_cast<ConfigChanged>(dlsym(RTLD_NEXT, "_papplSystemConfigChanged"));
    if (FromJobEnd(__builtin_return_address(0))) {
        if (const char *mark = std::getenv("SLOW_JOB_END_MARK")) {
            if (std::FILE *file = std::fopen(mark, "a")) {
                std::fputs("job end\n", file);
                std::fclose(file);
            }
        }
        const char *release = std::getenv("SLOW_JOB_END_RELEASE");
        for (int waited = 0; release != nullptr && access(release, F_OK) != 0 && waited < 1000; waited++)
            usleep(10000);
    }
    next(system);
}
