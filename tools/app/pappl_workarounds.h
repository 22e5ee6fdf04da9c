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

// When avahi-daemon is not running, replaces the "dnssd" device scheme so
// that listing devices reports why network discovery is off instead of
// aborting the process, and opening a dnssd: URI fails with that reason.
// Call before any device is listed or opened (before papplMainloop).
void AppGuardDnssdDiscovery();

#endif
