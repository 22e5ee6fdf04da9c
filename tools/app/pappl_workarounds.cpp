// pappl_workarounds.cpp -- where PAPPL 1.3.1 falls short, answered in one place
#include "pappl_workarounds.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// ---- Device discovery without avahi-daemon ---------------------------------
//
// PAPPL 1.3.1 lists DNS-SD printers (the "dnssd" scheme's list callback in
// device-network.c) by handing _papplDNSSDInit()'s Avahi client straight to
// avahi_service_browser_new().  Without avahi-daemon that client is NULL and
// Avahi asserts on it ("browser.c:581: avahi_service_browser_new: Assertion
// `client' failed."), so the web interface's Add Printer page killed the
// server and the "devices" sub-command aborted.  Where the browse does fail
// cleanly it returns with PAPPL's DNS-SD lock still held, so the next
// listing or printer registration would hang.  So PAPPL browses only when
// avahi-daemon answers; otherwise the scheme is replaced by one that says
// why there is nothing to list, while file, socket and USB listing go on.

namespace {

constexpr const char *kAvahiSocket = "/run/avahi-daemon/socket";
constexpr const char *kNoDiscovery =
    "Network printers cannot be discovered: avahi-daemon is not running "
    "(add them as socket://HOST:9100 or start avahi-daemon and restart).";

bool NoDnssdList(pappl_device_cb_t, void *, pappl_deverror_cb_t errorCallback, void *errorData)
{
    if (errorCallback != nullptr)
        errorCallback(kNoDiscovery, errorData);
    return false;
}

bool NoDnssdOpen(pappl_device_t *device, const char *uri, const char *)
{
    papplDeviceError(device, "Unable to reach '%s': %s", uri, kNoDiscovery);
    return false;
}

void NoDnssdClose(pappl_device_t *) {}

ssize_t NoDnssdRead(pappl_device_t *, void *, size_t)
{
    return -1;
}

ssize_t NoDnssdWrite(pappl_device_t *, const void *, size_t)
{
    return -1;
}

} // namespace

bool AppAvahiReachable()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", kAvahiSocket);
    bool reached = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return reached;
}

void AppGuardDnssdDiscovery()
{
    if (AppAvahiReachable())
        return;
    papplDeviceAddScheme("dnssd", PAPPL_DEVTYPE_DNS_SD, NoDnssdList, NoDnssdOpen, NoDnssdClose,
                         NoDnssdRead, NoDnssdWrite, nullptr, nullptr);
}
