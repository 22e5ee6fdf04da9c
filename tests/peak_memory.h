// peak_memory.h -- how much memory a piece of work takes at its peak
//
// The work runs in a forked child, so nothing it allocates or leaks touches
// the test process, and the child's peak resident size is compared with
// its size when it started.  Memory that is allocated but never touched
// does not count; a vector that is sized (and so zeroed) does.
#ifndef INKBAND_TESTS_PEAK_MEMORY_H
#define INKBAND_TESTS_PEAK_MEMORY_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

// Whether this build runs under AddressSanitizer, whose quarantine keeps
// what is freed resident for a while: work that frees and allocates again
// grows there as it does nowhere else.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

// Resident kilobytes of this process now, from /proc/self/statm.
inline int64_t ResidentKilobytes()
{
    FILE *statm = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (statm == nullptr)
        return -1;
    int got = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return got == 2 ? int64_t(resident) * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Bytes by which work raised the peak resident size of a child that ran it;
// -1 when the child could not be run or did not come back.
inline int64_t PeakGrowthBytes(const std::function<void()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        const int64_t before = ResidentKilobytes();
        work();
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        int64_t growth = before < 0 ? -1 : (int64_t(usage.ru_maxrss) - before) * 1024;
        if (growth < -1)
            growth = 0;
        ssize_t put = write(fds[1], &growth, sizeof growth);
        _exit(put == sizeof growth ? 0 : 1);
    }
    close(fds[1]);
    int64_t growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return growth;
}

#endif
