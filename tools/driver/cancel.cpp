// cancel.cpp -- the note a cancelling signal leaves, and the forced end
//
// Everything the handler touches is a lock-free atomic or a fixed buffer
// written before its slot is marked held, and it calls only unlink,
// sigaction and raise, all async-signal-safe.
#include "cancel.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCancelSignals[] = {SIGTERM, SIGINT, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "the handler's note must be lock-free");

std::atomic<int> gSignal{0};

// The temporary files a forced end removes: a print holds one, a decode a
// preview and up to eight planes per page until the last page is whole;
// files past the last slot are left to unwinding.
enum SlotState { kFree, kFilling, kHeld };
constexpr int kSlots = 32;
constexpr size_t kPathBytes = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};
Slot gSlots[kSlots];

void OnCancelSignal(int signal)
{
    int expected = 0;
    if (gSignal.compare_exchange_strong(expected, signal))
        return;
    // Asked again while the first is being answered: the job is not
    // unwinding fast enough for whoever sends them, so end now.
    int saved = errno;
    for (Slot &slot : gSlots)
        if (slot.state.load() == kHeld)
            unlink(slot.path);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Blocked while this handler runs; delivered, and fatal, on return.
    raise(signal);
    errno = saved;
}

} // namespace

void InstallCancelHandlers()
{
    gSignal.store(0);
    struct sigaction action = {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kCancelSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns EINTR
    for (int signal : kCancelSignals) {
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

int CancelSignal()
{
    return gSignal.load();
}

const char *CancelSignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    static char text[32];
    std::snprintf(text, sizeof text, "signal %d", signal);
    return text;
}

void EndByCancelSignal()
{
    int signal = gSignal.load();
    std::fflush(nullptr);
    if (signal == 0)
        std::exit(1);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Not reached unless the signal could not end the process.
    std::_Exit(128 + signal);
}

int HoldTemporaryFile(const char *path)
{
    size_t length = std::strlen(path);
    if (length >= kPathBytes)
        return -1;
    for (int i = 0; i < kSlots; i++) {
        int expected = kFree;
        if (!gSlots[i].state.compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(gSlots[i].path, path, length + 1);
        gSlots[i].state.store(kHeld);
        return i;
    }
    return -1;
}

void ReleaseTemporaryFile(int slot)
{
    if (slot >= 0 && slot < kSlots)
        gSlots[slot].state.store(kFree);
}
