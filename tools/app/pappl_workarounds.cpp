// pappl_workarounds.cpp -- where PAPPL 1.3.1 falls short, answered in one place
#include "pappl_workarounds.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "paper.h"

// ---- Device discovery without avahi-daemon ---------------------------------
//
// PAPPL 1.3.1 lists DNS-SD printers (the "dnssd" scheme's list callback in
// device-network.c) by handing _papplDNSSDInit()'s Avahi client straight to
// avahi_service_browser_new(), and resolves a dnssd: URI the same way.
// Without avahi-daemon that client is NULL and Avahi asserts on it
// ("browser.c:581: avahi_service_browser_new: Assertion `client' failed."):
// the web interface's Add Printer page ended the server and the "devices"
// sub-command aborted.  Where the browse does fail cleanly PAPPL returns
// with its DNS-SD lock still held.  A scheme cannot be replaced (1.3.1's
// papplDeviceAddScheme adds a second "dnssd" behind the first), so the
// program defines papplDeviceList and papplDeviceOpen itself: PAPPL's own
// calls (the Add Printer page, "devices", a job opening its printer) reach
// these through the dynamic linker, which let PAPPL browse or resolve only
// when avahi-daemon answers and otherwise say why, while file, socket, SNMP
// and USB go on as before.

namespace {

constexpr const char *kAvahiSocket = "/run/avahi-daemon/socket";
constexpr const char *kNoDiscovery =
    "Network printers cannot be discovered: avahi-daemon is not running "
    "(add one as socket://HOST:9100, or start avahi-daemon).";

// The definition the program's own one stands in front of: the next of
// that name in the dynamic linker's order (PAPPL's, libcups', the C
// library's).
template <typename Function> Function Next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether a connection to the local socket at path is taken.
bool ConnectsTo(const std::string &path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool reached = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return reached;
}

} // namespace

bool AppAvahiReachable()
{
    return ConnectsTo(kAvahiSocket);
}

extern "C" bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void *data,
                                pappl_deverror_cb_t errorCallback, void *errorData)
{
    using List = bool (*)(pappl_devtype_t, pappl_device_cb_t, void *, pappl_deverror_cb_t, void *);
    static const List next = Next<List>("papplDeviceList");
    if ((types & PAPPL_DEVTYPE_DNS_SD) != 0 && !AppAvahiReachable()) {
        types &= ~pappl_devtype_t(PAPPL_DEVTYPE_DNS_SD);
        if (errorCallback != nullptr)
            errorCallback(kNoDiscovery, errorData);
    }
    return next(types, cb, data, errorCallback, errorData);
}

// ---- One output file per job -----------------------------------------------
//
// PAPPL 1.3.1's file device (device-file.c) writes a printer whose URI is a
// directory into DIRECTORY/JOB-NAME.prn, opened in place: two jobs of one
// name (or four "Untitled") leave one file, jobs queued behind each other
// share the device and so the first one's file, and a server killed in the
// middle of a job leaves a partial file under the final name.  So a file:
// URI naming a directory is served by the program's own scheme instead
// (papplDeviceOpen below rewrites it): each job writes
// DIRECTORY/.NAME-jID.prn.part, renamed to DIRECTORY/NAME-jID.prn when the
// next job takes the device or the device is closed.

namespace {

constexpr const char *kOutputScheme = "x-inkband-output";

struct OutputDevice {
    std::string directory;
    std::string deviceName;   // the name PAPPL opened the device with
    std::string temp;         // the file being written, or empty
    std::string final;        // its name once complete
    int fd = -1;
};

std::mutex gOutputLock;
std::set<OutputDevice *> gOutputs;
unsigned gUnnamed = 0;

// The job name as a file name: letters, digits, '-', '_' and '.', no
// leading dot, at most 64 characters.
std::string FileNameOf(const char *name)
{
    std::string out;
    for (const char *p = name != nullptr ? name : ""; *p != '\0' && out.size() < 64; p++) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                         || c == '-' || c == '_' || (c == '.' && !out.empty());
        out += plain ? c : '_';
    }
    return out.empty() ? std::string("untitled") : out;
}

// Renames the file written so far to its final name.
void Complete(OutputDevice *out)
{
    if (out->fd < 0)
        return;
    fsync(out->fd);
    close(out->fd);
    out->fd = -1;
    std::rename(out->temp.c_str(), out->final.c_str());
    out->temp.clear();
}

bool Begin(OutputDevice *out, const std::string &base)
{
    out->final = out->directory + "/" + base + ".prn";
    out->temp = out->directory + "/." + base + ".prn.part";
    out->fd = open(out->temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    return out->fd >= 0;
}

bool OutputOpen(pappl_device_t *device, const char *uri, const char *name)
{
    char scheme[32], user[256], host[256], resource[1024];
    int port;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource)
        < HTTP_URI_STATUS_OK) {
        papplDeviceError(device, "Bad device URI '%s'.", uri);
        return false;
    }
    auto *out = new OutputDevice;
    out->directory = resource;
    out->deviceName = name != nullptr ? name : "";
    papplDeviceSetData(device, out);
    std::lock_guard<std::mutex> hold(gOutputLock);
    gOutputs.insert(out);
    return true;
}

void OutputClose(pappl_device_t *device)
{
    auto *out = static_cast<OutputDevice *>(papplDeviceGetData(device));
    std::lock_guard<std::mutex> hold(gOutputLock);
    Complete(out);
    gOutputs.erase(out);
    delete out;
}

ssize_t OutputRead(pappl_device_t *, void *, size_t)
{
    return 0;
}

ssize_t OutputWrite(pappl_device_t *device, const void *buffer, size_t bytes)
{
    auto *out = static_cast<OutputDevice *>(papplDeviceGetData(device));
    {
        // PAPPL 1.3.1 can close a printer's device while a second job it
        // started at the same moment still holds it: such a job is told.
        std::lock_guard<std::mutex> hold(gOutputLock);
        if (out == nullptr || gOutputs.count(out) == 0) {
            errno = EBADF;
            return -1;
        }
    }
    if (out->fd < 0) {
        // Written before any job said it was its own: named after the
        // device's opening, with a number of its own.
        std::lock_guard<std::mutex> hold(gOutputLock);
        if (!Begin(out, FileNameOf(out->deviceName.c_str()) + "-u" + std::to_string(++gUnnamed))) {
            papplDeviceError(device, "Unable to create '%s': %s", out->temp.c_str(),
                             std::strerror(errno));
            return -1;
        }
    }
    const char *p = static_cast<const char *>(buffer);
    size_t left = bytes;
    while (left > 0) {
        ssize_t n = write(out->fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            papplDeviceError(device, "Unable to write '%s': %s", out->temp.c_str(),
                             std::strerror(errno));
            return -1;
        }
        p += n;
        left -= size_t(n);
    }
    return ssize_t(bytes);
}

// A file: URI whose path is a directory.
bool IsOutputDirectory(const char *uri)
{
    if (std::strncmp(uri, "file://", 7) != 0 || std::strchr(uri, '?') != nullptr)
        return false;
    char scheme[32], user[256], host[256], resource[1024];
    int port;
    struct stat info;
    return httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user,
                           host, sizeof host, &port, resource, sizeof resource)
               >= HTTP_URI_STATUS_OK
        && stat(resource, &info) == 0 && S_ISDIR(info.st_mode);
}

// Registers the output scheme once, after PAPPL's own (which 1.3.1
// registers only when a listing or an open finds none).
void AddOutputScheme()
{
    static std::once_flag once;
    std::call_once(once, [] {
        papplDeviceList(0, [](const char *, const char *, const char *, void *) { return true; },
                        nullptr, nullptr, nullptr);
        papplDeviceAddScheme(kOutputScheme, PAPPL_DEVTYPE_FILE, nullptr, OutputOpen, OutputClose,
                             OutputRead, OutputWrite, nullptr, nullptr);
    });
}

} // namespace

void AppOutputForJob(pappl_device_t *device, pappl_job_t *job)
{
    auto *out = static_cast<OutputDevice *>(papplDeviceGetData(device));
    std::lock_guard<std::mutex> hold(gOutputLock);
    if (out == nullptr || gOutputs.count(out) == 0)
        return;
    Complete(out);
    if (!Begin(out, FileNameOf(papplJobGetName(job)) + "-j" + std::to_string(papplJobGetID(job))))
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to create '%s': %s", out->temp.c_str(),
                    std::strerror(errno));
}

// ---- A printer that is not there ------------------------------------------
//
// PAPPL 1.3.1 retries a device that does not open every five seconds
// (job-process.c's start_job), with the printer stopped and the job still
// saying "Job printing.", and logs only the first failure.  Each attempt
// passes through papplDeviceOpen below, which notes the URI, the reason
// and the time; the keeper (below) then tells the waiting job's
// job-state-message, and takes it back once the device opens.

namespace {

struct DeviceAttempt {
    pappl_deverror_cb_t callback = nullptr;   // PAPPL's, for the device's life
    void *data = nullptr;
    std::string reason;        // of the last failure
    time_t when = 0;           // of the last attempt
    bool failing = false;
    bool told = false;         // the keeper has told the job
};

std::mutex gAttemptLock;
std::map<std::string, DeviceAttempt> gAttempts;   // by device URI; nodes stay put

void NoteDeviceError(const char *message, void *data)
{
    auto *attempt = static_cast<DeviceAttempt *>(data);
    {
        std::lock_guard<std::mutex> hold(gAttemptLock);
        attempt->reason = message;
    }
    if (attempt->callback != nullptr)
        attempt->callback(message, attempt->data);
}

void WakeKeeperNow();

} // namespace

extern "C" pappl_device_t *papplDeviceOpen(const char *uri, const char *name,
                                           pappl_deverror_cb_t errorCallback, void *errorData)
{
    using Open = pappl_device_t *(*)(const char *, const char *, pappl_deverror_cb_t, void *);
    static const Open next = Next<Open>("papplDeviceOpen");
    if (uri == nullptr)
        return next(uri, name, errorCallback, errorData);
    if (std::strncmp(uri, "dnssd://", 8) == 0 && !AppAvahiReachable()) {
        if (errorCallback != nullptr)
            errorCallback(kNoDiscovery, errorData);
        return nullptr;
    }
    std::string rewritten;
    if (IsOutputDirectory(uri)) {
        AddOutputScheme();
        rewritten = std::string(kOutputScheme) + (uri + 4);   // "file" -> the output scheme
        uri = rewritten.c_str();
    }
    DeviceAttempt *attempt;
    {
        std::lock_guard<std::mutex> hold(gAttemptLock);
        attempt = &gAttempts[uri];
        attempt->callback = errorCallback;
        attempt->data = errorData;
        attempt->reason.clear();
    }
    pappl_device_t *device = next(uri, name, NoteDeviceError, attempt);
    bool changed;
    {
        std::lock_guard<std::mutex> hold(gAttemptLock);
        attempt->when = std::time(nullptr);
        changed = attempt->failing || device == nullptr;
        attempt->failing = device == nullptr;
    }
    if (changed)
        WakeKeeperNow();
    return device;
}

// ---- Why a job failed ------------------------------------------------------
//
// PAPPL 1.3.1 ends a failed job with job-state-message "Job aborted."
// (job-process.c's finish_job), over whatever message the job had, and its
// own reasons ("Unable to process job with format ...", a decoder's error)
// go to the log alone.  So the reason a job failed is kept here: what the
// program's AppFailJob says, else the first error logged for the job (the
// program defines papplLogJob, which PAPPL's own calls reach through the
// dynamic linker); the keeper puts it back as the job-state-message once
// the job has ended.  The same papplLogJob bounds a job's errors and
// warnings in the log: a damaged image made PAPPL's PNG reader log
// thousands of lines a second.

namespace {

// A job logs at most this many errors and warnings; one line says the rest
// are left out.
constexpr int kJobLogLimit = 5;

struct JobFault {
    std::string reason;
    bool fromApp = false;     // given by AppFailJob, not taken from the log
    int logged = 0;           // errors and warnings logged
};

std::mutex gFaultLock;
std::map<std::pair<pappl_printer_t *, int>, JobFault> gFaults;   // by printer and job id

} // namespace

void AppKeepFailureReason(pappl_job_t *job, const std::string &message)
{
    std::lock_guard<std::mutex> hold(gFaultLock);
    JobFault &fault = gFaults[{papplJobGetPrinter(job), papplJobGetID(job)}];
    if (!fault.fromApp) {
        fault.reason = message;
        fault.fromApp = true;
    }
}

extern "C" void papplLogJob(pappl_job_t *job, pappl_loglevel_t level, const char *format, ...)
{
    using Log = void (*)(pappl_job_t *, pappl_loglevel_t, const char *, ...);
    static const Log next = Next<Log>("papplLogJob");
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (job == nullptr || level < PAPPL_LOGLEVEL_WARN) {
        next(job, level, "%s", text);
        return;
    }
    int logged;
    {
        std::lock_guard<std::mutex> hold(gFaultLock);
        JobFault &fault = gFaults[{papplJobGetPrinter(job), papplJobGetID(job)}];
        if (level >= PAPPL_LOGLEVEL_ERROR && fault.reason.empty())
            fault.reason = text;
        logged = ++fault.logged;
    }
    if (logged <= kJobLogLimit)
        next(job, level, "%s", text);
    else if (logged == kJobLogLimit + 1)
        next(job, level, "More errors and warnings of this job are not logged.");
}

// ---- The keeper --------------------------------------------------------------
//
// The keeper, a thread of its own woken by PAPPL's job events (whose
// callback runs with PAPPL's locks held, so nothing is changed from
// there), tells waiting jobs why they wait and failed jobs why they failed.
// It never holds or releases jobs: holds and releases from a second thread
// beside a client's Hold-Job and Release-Job let PAPPL 1.3.1 start one job
// twice.  The order jobs print in is kept by _papplJobProcess below.

namespace {

struct JobKeeper {
    pappl_system_t *system = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;
};

// Never destroyed: its thread waits on it until the process ends, and a
// condition variable destroyed under a waiter blocks the exit.
JobKeeper &gKeeper = *new JobKeeper;

struct ActiveJob {
    int id;
    ipp_jstate_t state;
};

void CollectJob(pappl_job_t *job, void *data)
{
    static_cast<std::vector<ActiveJob> *>(data)->push_back(
        {papplJobGetID(job), papplJobGetState(job)});
}

// Tells the job a printer's device keeps waiting for why it waits, and
// takes the message back once the device opens.
void TellDeviceWait(pappl_printer_t *printer, void *)
{
    const char *uri = papplPrinterGetDeviceURI(printer);
    if (uri == nullptr)
        return;
    std::string message;
    bool failing;
    {
        std::lock_guard<std::mutex> hold(gAttemptLock);
        auto attempt = gAttempts.find(uri);
        if (attempt == gAttempts.end() || (!attempt->second.failing && !attempt->second.told))
            return;
        failing = attempt->second.failing;
        attempt->second.told = failing;
        char when[32];
        struct tm local;
        localtime_r(&attempt->second.when, &local);
        std::strftime(when, sizeof when, "%H:%M:%S", &local);
        message = "Waiting for the printer at " + std::string(uri);
        if (!attempt->second.reason.empty())
            message += " (" + attempt->second.reason + ")";
        message += "; tried last at " + std::string(when) + ", trying again every 5 seconds.";
    }
    std::vector<ActiveJob> jobs;
    papplPrinterIterateActiveJobs(printer, CollectJob, &jobs, 1, 1 << 30);
    for (const ActiveJob &j : jobs) {
        if (j.state != IPP_JSTATE_PROCESSING)
            continue;
        pappl_job_t *job = papplPrinterFindJob(printer, j.id);
        if (job == nullptr)
            continue;
        if (failing)
            papplJobSetMessage(job, "%s", message.c_str());
        else if (const char *now = papplJobGetMessage(job);
                 now != nullptr && std::strncmp(now, "Waiting for the printer", 23) == 0)
            papplJobSetMessage(job, "Job printing.");
    }
}

// Gives each ended job the reason it failed as its job-state-message, and
// forgets the jobs that ended.
void TellFailures()
{
    std::vector<std::pair<std::pair<pappl_printer_t *, int>, JobFault>> ended;
    {
        std::lock_guard<std::mutex> hold(gFaultLock);
        for (const auto &entry : gFaults)
            ended.push_back(entry);
    }
    // A printer deleted since is gone with its jobs.
    std::set<pappl_printer_t *> printers;
    papplSystemIteratePrinters(
        gKeeper.system,
        [](pappl_printer_t *printer, void *data) {
            static_cast<std::set<pappl_printer_t *> *>(data)->insert(printer);
        },
        &printers);
    for (const auto &[key, fault] : ended) {
        pappl_job_t *job = printers.count(key.first) != 0 ? papplPrinterFindJob(key.first, key.second)
                                                          : nullptr;
        const ipp_jstate_t state = job != nullptr ? papplJobGetState(job) : IPP_JSTATE_COMPLETED;
        if (state < IPP_JSTATE_CANCELED)
            continue;
        if (state == IPP_JSTATE_ABORTED && !fault.reason.empty())
            papplJobSetMessage(job, "%s", fault.reason.c_str());
        std::lock_guard<std::mutex> hold(gFaultLock);
        gFaults.erase(key);
    }
}

void RunKeeper()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(gKeeper.lock);
            gKeeper.wake.wait(hold, [] { return gKeeper.pending; });
            gKeeper.pending = false;
        }
        // Before the system runs and after it stops there is nothing to
        // keep; the thread itself ends with the process.
        if (!papplSystemIsRunning(gKeeper.system))
            continue;
        papplSystemIteratePrinters(gKeeper.system, TellDeviceWait, nullptr);
        TellFailures();
    }
}

void WakeKeeperNow()
{
    std::lock_guard<std::mutex> hold(gKeeper.lock);
    gKeeper.pending = true;
    gKeeper.wake.notify_one();
}

void WakeKeeper(pappl_system_t *, pappl_printer_t *, pappl_job_t *, pappl_event_t event, void *)
{
    if ((event & (PAPPL_EVENT_JOB_CREATED | PAPPL_EVENT_JOB_STATE_CHANGED
                  | PAPPL_EVENT_JOB_COMPLETED)) != 0)
        WakeKeeperNow();
}

} // namespace

void AppStartKeeper(pappl_system_t *system)
{
    gKeeper.system = system;
    papplSystemSetEventCallback(system, WakeKeeper, nullptr);
    std::thread(RunKeeper).detach();
}

// ---- Each server's own socket ------------------------------------------------
//
// PAPPL 1.3.1's main loop names the local socket through which sub-commands
// reach a server after the program alone (/run/NAME.sock for root,
// TMPDIR/NAMEUID.sock otherwise), and a sub-command that finds none of its
// user's tries root's: two servers on one machine shared the socket, the
// one started last took it, sub-commands reached that one even with -u
// naming the other, and the socket stayed behind after SIGTERM.  So the
// name PAPPL sees carries the server's port, a sub-command derives the
// same name from the URI it is given, and main removes the socket at exit.

namespace {

// The value of option letter (as "-X VALUE" or "-XVALUE"), or of -o NAME=.
const char *OptionValue(int argc, char **argv, char letter, const char *name)
{
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] != '-' || a[1] != letter)
            continue;
        const char *value = a[2] != '\0' ? a + 2 : (i + 1 < argc ? argv[i + 1] : nullptr);
        if (value == nullptr)
            return nullptr;
        if (name == nullptr)
            return value;
        if (std::strncmp(value, name, length) == 0 && value[length] == '=')
            return value + length + 1;
    }
    return nullptr;
}

bool Exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

std::string AppSocketPath(const std::string &name)
{
    if (getuid() == 0)
        return "/run/" + name + ".sock";
    return std::string(papplGetTempDir()) + "/" + name + std::to_string(unsigned(getuid())) + ".sock";
}

std::string AppInstanceName(const std::string &program, bool serving, int argc, char **argv)
{
    int port = 0;
    if (serving) {
        if (const char *value = OptionValue(argc, argv, 'o', "server-port"))
            port = std::atoi(value);
    } else if (const char *uri = OptionValue(argc, argv, 'u', nullptr)) {
        char scheme[32], user[256], host[256], resource[1024];
        if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user,
                            host, sizeof host, &port, resource, sizeof resource)
            < HTTP_URI_STATUS_OK)
            port = 0;
    }
    if (port > 0 && port < 65536)
        return program + "-" + std::to_string(port);
    if (serving || Exists(AppSocketPath(program)))
        return program;
    // No server without a port: the one server with a port, if there is one.
    const std::string probe = AppSocketPath(program + "-*");
    glob_t found;
    std::string name = program;
    if (glob(probe.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc == 1) {
        const std::string path = found.gl_pathv[0];
        const size_t start = path.rfind('/') + 1;
        const std::string suffix = probe.substr(probe.rfind('*') + 1);
        name = path.substr(start, path.size() - start - suffix.size());
    }
    globfree(&found);
    return name;
}


// ---- The shutdown sub-command ------------------------------------------------
//
// PAPPL 1.3.1's Shutdown-All-Printers only marks the system for shutdown;
// its main loop (system.c's papplSystemRun) looks at the mark after poll()
// returns, and with nothing else due it polls without a timeout: the
// server went on until some client happened to connect.  After the
// sub-command has been answered, the program connects to the server's
// socket once, so that the loop wakes and ends.

void AppWakeServer(const std::string &name)
{
    // The connection alone wakes the loop; nothing is sent, and a server
    // already gone is no failure.
    (void)ConnectsTo(AppSocketPath(name));
}

// ---- Supply levels the printer does not report -----------------------------
//
// PAPPL 1.3.1's Supplies page draws each supply's level as a bar of
// "level%" (printer-webif.c), so a level of -1 -- IPP's "unknown", all this
// printer can say of its inks -- came out as an empty bar titled "-1%",
// eight of them.  The footer, which PAPPL puts on every page as given,
// carries a script that writes "Level unknown" in place of such a bar.
// The same script names the product beside the icon at the top of each
// page, where PAPPL 1.3.1's header has the icon alone (a system link added
// for its navigation bar does not show there).

const char *AppFooterHtml()
{
    return "inkband printer application"
           "<script>(function () {"
           "document.querySelectorAll('span.bar[title=\"-1%\"]').forEach(function (bar) {"
           "  var cell = bar.parentNode;"
           "  if (cell && cell.getAttribute('data-level') !== 'unknown') {"
           "    cell.setAttribute('data-level', 'unknown');"
           "    cell.textContent = 'Level unknown (the printer does not report it)';"
           "  }"
           "});"
           "var nav = document.querySelector('div.header div.nav');"
           "if (nav && !nav.querySelector('.product')) {"
           "  var product = document.createElement('a');"
           "  product.className = 'btn product'; product.href = '/';"
           "  product.textContent = 'Inkband Printer Application';"
           "  nav.appendChild(product);"
           "}"
           "})();</script>";
}

// ---- The Configuration page's map ---------------------------------------------
//
// PAPPL 1.3.1's location form (client-webif.c's _papplClientHTMLInfo, on
// the Configuration page and each printer's) embeds an iframe of
// www.openstreetmap.org for the geo-location: the page loads an outside
// resource, which on a network without the Internet shows as a broken
// frame.  The form writes it through papplClientHTMLPrintf, which PAPPL
// calls through its procedure linkage table, so the program defines that
// function: the map's iframe becomes a link to the same place, and every
// other text is formatted as PAPPL formats it (strings and characters
// HTML-escaped, the format's own text as it stands).

namespace {

// What the format that writes the map's iframe holds.
constexpr const char kMapFormat[] = "<iframe id=\"map\"";

void WriteText(pappl_client_t *client, const char *text, size_t bytes)
{
    if (bytes > 0)
        httpWrite2(papplClientGetHTTP(client), text, bytes);
}

// One conversion of format (at '%'), its value from ap, written to the
// client; returns what follows it.
const char *WriteConversion(pappl_client_t *client, const char *format, va_list *ap)
{
    char spec[64];
    size_t n = 0;
    auto keep = [&](char c) {
        if (n < sizeof spec - 1)
            spec[n++] = c;
    };
    keep(*format++);
    if (*format == '%') {
        WriteText(client, "%", 1);
        return format + 1;
    }
    if (*format != '\0' && std::strchr(" -+#'", *format) != nullptr)
        keep(*format++);
    int width = 0;
    if (*format == '*') {
        format++;
        width = va_arg(*ap, int);
        for (char c : std::to_string(width))
            keep(c);
    } else {
        for (; *format >= '0' && *format <= '9'; format++) {
            keep(*format);
            width = width * 10 + (*format - '0');
        }
    }
    if (*format == '.') {
        keep(*format++);
        if (*format == '*') {
            format++;
            for (char c : std::to_string(va_arg(*ap, int)))
                keep(c);
        } else {
            for (; *format >= '0' && *format <= '9'; format++)
                keep(*format);
        }
    }
    char size = 0;
    if (format[0] == 'l' && format[1] == 'l') {
        size = 'L';
        keep('l');
        keep('l');
        format += 2;
    } else if (*format == 'h' || *format == 'l' || *format == 'L') {
        size = *format;
        keep(*format++);
    }
    if (*format == '\0')
        return format;
    const char type = *format++;
    keep(type);
    spec[n] = '\0';
    char text[1024];
    if (width + 2 > int(sizeof text))
        return format;
    switch (type) {
    case 'E': case 'G': case 'e': case 'f': case 'g':
        std::snprintf(text, sizeof text, spec, va_arg(*ap, double));
        WriteText(client, text, std::strlen(text));
        break;
    case 'X': case 'd': case 'i': case 'o': case 'u': case 'x':
        if (size == 'L')
            std::snprintf(text, sizeof text, spec, va_arg(*ap, long long));
        else if (size == 'l')
            std::snprintf(text, sizeof text, spec, va_arg(*ap, long));
        else
            std::snprintf(text, sizeof text, spec, va_arg(*ap, int));
        WriteText(client, text, std::strlen(text));
        break;
    case 'p':
        std::snprintf(text, sizeof text, spec, va_arg(*ap, void *));
        WriteText(client, text, std::strlen(text));
        break;
    case 'c':
        if (width <= 1) {
            text[0] = char(va_arg(*ap, int));
            papplClientHTMLEscape(client, text, 1);
        } else {
            papplClientHTMLEscape(client, va_arg(*ap, char *), size_t(width));
        }
        break;
    case 's': {
        const char *value = va_arg(*ap, const char *);
        if (value == nullptr)
            value = "(null)";
        papplClientHTMLEscape(client, value, std::strlen(value));
        break;
    }
    default:
        break;
    }
    return format;
}

} // namespace

extern "C" void papplClientHTMLPrintf(pappl_client_t *client, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // The iframe follows a line break of the same format.
    const char *map = std::strstr(format, kMapFormat);
    if (map != nullptr && std::memchr(format, '%', size_t(map - format)) == nullptr) {
        WriteText(client, format, size_t(map - format));
        // The bounding box's left, bottom, right and top, then the marker.
        double box[4];
        for (double &edge : box)
            edge = va_arg(ap, double);
        const double lat = va_arg(ap, double);
        const double lon = va_arg(ap, double);
        char link[256];
        std::snprintf(link, sizeof link,
                      "<a id=\"map\" class=\"btn\" target=\"_blank\" rel=\"noopener\" "
                      "href=\"https://www.openstreetmap.org/?mlat=%g&amp;mlon=%g#map=18/%g/%g\">"
                      "Show on a map</a>",
                      lat, lon, lat, lon);
        papplClientHTMLPuts(client, link);
        va_end(ap);
        return;
    }
    const char *text = format;
    while (*format != '\0') {
        if (*format != '%') {
            format++;
            continue;
        }
        WriteText(client, text, size_t(format - text));
        format = WriteConversion(client, format, &ap);
        text = format;
    }
    WriteText(client, text, size_t(format - text));
    va_end(ap);
}

// ---- Raster documents are spooled --------------------------------------------
//
// PAPPL 1.3.1 does not spool a PWG or Apple raster document (image/pwg-raster,
// image/urf): _papplJobCopyDocumentData (job-ipp.c) hands it from the
// client's connection straight to the driver's raster callbacks on the
// client's thread, and while the printer prints another job it answers
// server-error-busy, "Currently printing another job.", and aborts the job
// (the `submit` sub-command still exits 0).  Jobs sent together mostly fail,
// and a raster job never waits its turn behind a PDF.  MIME filters for the
// raster types are not consulted on that road: the check comes first.
//
// PAPPL calls _papplJobCopyDocumentData through its procedure linkage table,
// so the definition below, in the application, is the one every Print-Job
// and Send-Document reaches.  It spools a raster document as PAPPL spools
// any other (the job's file in the spool directory, then _papplJobSubmitFile,
// which queues the job), so that it prints in turn through the raster
// filters; every other format goes on to PAPPL's own function.  Both PAPPL
// functions are internal: the build takes this section only with PAPPL
// 1.3 (INKBAND_PAPPL_SPOOL_RASTER, app.cmake), whose arguments these are.
//
// PAPPL's own function answers a job that it holds (job-hold-until)
// without job-state-reasons, which the answer to every job creation
// carries (the IPP suites' "Print-Job with job-hold-until" failed on it):
// the program adds it.

#ifdef INKBAND_PAPPL_SPOOL_RASTER

extern "C" {
void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job);
void _papplJobSubmitFile(pappl_job_t *job, const char *filename);
}

namespace {

std::atomic<bool> gSpoolRaster{false};

using CopyDocumentData = void (*)(pappl_client_t *, pappl_job_t *);

bool IsRaster(const char *format)
{
    return format != nullptr
        && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

// The job-state-reasons keyword a job in state has when nothing else is said.
const char *ReasonOf(ipp_jstate_t state)
{
    switch (state) {
    case IPP_JSTATE_PENDING:
        return "none";
    case IPP_JSTATE_HELD:
        return "job-hold-until-specified";
    case IPP_JSTATE_PROCESSING:
        return "job-printing";
    case IPP_JSTATE_STOPPED:
        return "job-stopped";
    case IPP_JSTATE_CANCELED:
        return "job-canceled-by-user";
    case IPP_JSTATE_ABORTED:
        return "aborted-by-system";
    default:
        return "job-completed-successfully";
    }
}

// The document could not be spooled: the client hears why, the rest of its
// document is read and dropped, and the job ends.
void Refuse(pappl_client_t *client, pappl_job_t *job, const char *why)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "%s", why);
    httpFlush(papplClientGetHTTP(client));
    papplJobCancel(job);
}

// The document data of the request into the job's spool file, then the job
// into the printer's queue; the answer as PAPPL gives it for a spooled job.
void SpoolRaster(pappl_client_t *client, pappl_job_t *job)
{
    char filename[1024];
    // The system's spool directory, a name made from the job's format.
    int fd = papplJobOpenFile(job, filename, sizeof filename, nullptr, nullptr, "w");
    if (fd < 0) {
        Refuse(client, job, "Unable to create print file.");
        return;
    }
    http_t *http = papplClientGetHTTP(client);
    char buffer[16384];
    ssize_t bytes;
    size_t total = 0;
    bool written = true;
    while (written && (bytes = httpRead2(http, buffer, sizeof buffer)) > 0) {
        written = write(fd, buffer, size_t(bytes)) == bytes;
        total += size_t(bytes);
    }
    if (close(fd) != 0 || !written || bytes < 0) {
        unlink(filename);
        Refuse(client, job, bytes < 0 ? "Unable to read print file." : "Unable to write print file.");
        return;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Received %lu bytes of document data.", (unsigned long)total);
    _papplJobSubmitFile(job, filename);

    papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    ipp_t *response = papplClientGetResponse(client);
    const ipp_jstate_t state = papplJobGetState(job);
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", papplJobGetID(job));
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", int(state));
    const char *message = papplJobGetMessage(job);
    ippAddString(response, IPP_TAG_JOB, IPP_TAG_TEXT, "job-state-message", nullptr,
                 message != nullptr ? message : "Job pending.");
    ippAddString(response, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr, ReasonOf(state));
    if (ipp_attribute_t *uri = papplJobGetAttribute(job, "job-uri"))
        ippAddString(response, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, ippGetString(uri, 0, nullptr));
}

} // namespace

extern "C" void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job)
{
    static const auto pappl = Next<CopyDocumentData>("_papplJobCopyDocumentData");
    if (gSpoolRaster && IsRaster(papplJobGetFormat(job))) {
        SpoolRaster(client, job);
        return;
    }
    pappl(client, job);
    // PAPPL 1.3.1 answers a job it holds (job-hold-until) without
    // job-state-reasons, which every job's answer carries.
    ipp_t *response = papplClientGetResponse(client);
    if (response != nullptr && ippGetStatusCode(response) == IPP_STATUS_OK
        && ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) != nullptr
        && ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD) == nullptr)
        ippAddString(response, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
                     ReasonOf(papplJobGetState(job)));
}

void AppSpoolRasterDocuments()
{
    gSpoolRaster = true;
}

// ---- One job thread of a printer at a time -------------------------------------
//
// PAPPL 1.3.1's _papplPrinterCheckJobs (printer.c) looks, without a lock,
// whether the printer is processing a job, and then starts a thread on its
// first pending job; the job becomes the printer's processing job only
// once that thread runs.  And a job's end (job-process.c's finish_job)
// looks whether the printer has other active jobs and, when it has none,
// takes the printer's lock again to close its device.  So two checks close
// together (a job ends as a spooled document is queued, a held job is
// released) started two threads on one printer, and a job queued between
// the end's look and its close found the device still open, used it, and
// wrote through it once the ending job had closed and freed it.
//
// The program hands the printer over from one job thread to the next
// explicitly.  It counts each printer's job threads from their creation
// (its pthread_create, which PAPPL's call reaches through the dynamic
// linker, knows them by their start routine) to their return.  A check
// made while the printer has a job thread is not passed on to PAPPL: it is
// noted, and the last job thread to return makes it once it has finished,
// device closed or kept.  The one check passed on from a job thread is the
// one finish_job makes for the printer's next job, with the job at hand
// ended and its device kept open.  Checks are made one at a time.
//
// PAPPL 1.3.1 also sorts a printer's active jobs newest first (printer.c's
// compare_active_jobs: higher job-priority first, then b->job_id -
// a->job_id), so after the job at hand the newest waiting job printed next
// (ten jobs sent together printed 1, 10, 9, ... 2).  A job thread runs
// _papplJobProcess, which 1.3.1 takes through its global offset table, so
// the program's own definition below is the one started: it processes, of
// the printer's pending jobs, the one of the highest job-priority that came
// first.  Whether a job starts at all (the printer idle, not paused, not
// being deleted) stays PAPPL's decision; only which job is the program's.
// The job PAPPL named stays pending and is chosen in its turn.

extern "C" void *_papplJobProcess(pappl_job_t *job);
extern "C" void _papplPrinterCheckJobs(pappl_printer_t *printer);

namespace {

using CheckJobs = void (*)(pappl_printer_t *);
using JobProcess = void *(*)(pappl_job_t *);
using ThreadCreate = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct PrinterThreads {
    int live = 0;           // job threads created and not yet returned
    bool wanted = false;    // a check came while one was live
};

std::mutex gCheckLock;      // one check at a time, PAPPL's included
std::mutex gThreadLock;     // gThreads; taken under PAPPL's printer lock
std::map<pappl_printer_t *, PrinterThreads> gThreads;

// The printer a check of this thread is passing to PAPPL, whose thread
// creation is then that printer's job thread.
thread_local pappl_printer_t *tChecking = nullptr;
// The printer whose job this thread processes.
thread_local pappl_printer_t *tJobPrinter = nullptr;

// PAPPL's check of printer, counting the job thread it starts.
void PapplCheck(pappl_printer_t *printer)
{
    static const auto pappl = Next<CheckJobs>("_papplPrinterCheckJobs");
    tChecking = printer;
    pappl(printer);
    tChecking = nullptr;
}

struct Waiting {
    int id;
    int priority;
};

// job-priority as the client gave it (PAPPL's default 50 otherwise).
int PriorityOf(pappl_job_t *job)
{
    ipp_attribute_t *attr = papplJobGetAttribute(job, "job-priority");
    return attr != nullptr ? ippGetInteger(attr, 0) : 50;
}

void CollectPending(pappl_job_t *job, void *data)
{
    if (papplJobGetState(job) == IPP_JSTATE_PENDING)
        static_cast<std::vector<Waiting> *>(data)->push_back({papplJobGetID(job), PriorityOf(job)});
}

// Of printer's pending jobs, the one of the highest priority that came
// first, or null when none is pending any more.
pappl_job_t *Choose(pappl_printer_t *printer)
{
    std::vector<Waiting> pending;
    papplPrinterIterateActiveJobs(printer, CollectPending, &pending, 1, 1 << 30);
    const Waiting *first = nullptr;
    for (const Waiting &w : pending) {
        if (first == nullptr || w.priority > first->priority
            || (w.priority == first->priority && w.id < first->id))
            first = &w;
    }
    return first != nullptr ? papplPrinterFindJob(printer, first->id) : nullptr;
}

void MatchPrinter(pappl_printer_t *printer, void *data)
{
    auto *sought = static_cast<std::pair<pappl_printer_t *, bool> *>(data);
    sought->second = sought->second || printer == sought->first;
}

// Whether printer is still one of system's: a job's end deletes a printer
// that was deleted while the job printed.
bool PrinterExists(pappl_system_t *system, pappl_printer_t *printer)
{
    std::pair<pappl_printer_t *, bool> sought{printer, false};
    papplSystemIteratePrinters(system, MatchPrinter, &sought);
    return sought.second;
}

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                              void *(*start)(void *), void *arg)
{
    static const auto next = Next<ThreadCreate>("pthread_create");
    pappl_printer_t *printer = tChecking;
    const bool job = printer != nullptr && start == reinterpret_cast<void *(*)(void *)>(&_papplJobProcess);
    if (job) {
        std::lock_guard<std::mutex> hold(gThreadLock);
        gThreads[printer].live++;
    }
    const int status = next(thread, attr, start, arg);
    if (job && status != 0) {
        std::lock_guard<std::mutex> hold(gThreadLock);
        gThreads[printer].live--;
    }
    return status;
}

extern "C" void _papplPrinterCheckJobs(pappl_printer_t *printer)
{
    std::lock_guard<std::mutex> check(gCheckLock);
    {
        std::lock_guard<std::mutex> hold(gThreadLock);
        PrinterThreads &threads = gThreads[printer];
        // finish_job's check for the next job comes from the ending job's
        // own thread, the printer's only one.
        const int own = tJobPrinter == printer ? 1 : 0;
        if (threads.live > own) {
            threads.wanted = true;
            return;
        }
    }
    PapplCheck(printer);
}

extern "C" void *_papplJobProcess(pappl_job_t *job)
{
    static const auto pappl = Next<JobProcess>("_papplJobProcess");
    pappl_printer_t *printer = papplJobGetPrinter(job);
    pappl_system_t *system = papplPrinterGetSystem(printer);
    tJobPrinter = printer;
    void *result = nullptr;
    if (pappl_job_t *chosen = Choose(printer))
        result = pappl(chosen);
    tJobPrinter = nullptr;
    bool check;
    {
        std::lock_guard<std::mutex> hold(gThreadLock);
        PrinterThreads &threads = gThreads[printer];
        threads.live--;
        check = threads.live == 0 && threads.wanted;
        if (check)
            threads.wanted = false;
    }
    if (check && PrinterExists(system, printer))
        _papplPrinterCheckJobs(printer);
    return result;
}

// ---- Printer attributes as PAPPL answers them -------------------------------
//
// PAPPL 1.3.1's _papplPrinterCopyAttributesNoLock (printer-ipp.c), which
// answers Get-Printer-Attributes and gives each printer's part of
// Get-Printers, gets two attributes wrong:
//
// - It copies the printer's attributes into the response and then adds
//   printer-strings-languages-supported -- to the printer's attributes,
//   not to the response, under the printer's read lock.  Every request so
//   left one more copy behind: the next response listed the attribute once
//   per request before it (the IPP suites failed on the duplicate), the
//   printer's attributes grew without end, and the first response after a
//   start had none.
// - printer-id is what papplPrinterCreate was given, 0 for every printer
//   added by Create-Printer or the web page until the server restarts
//   (the id the system assigns comes later), and asked for alone it is not
//   answered: the delete sub-command, which looks the printer's id up that
//   way, failed with "Unable to get information for printer".
//
// The program defines ippAddStrings, which PAPPL calls through its
// procedure linkage table, so that within that function a printer's
// attributes are given printer-strings-languages-supported once (every
// other call, PAPPL's copies into the response among them, passes); and its
// own _papplPrinterCopyAttributesNoLock calls PAPPL's, then gives the
// printer's part of the response the application's strings' language
// where it lacks one and the printer's own id.

namespace {

constexpr const char kStringsLanguages[] = "printer-strings-languages-supported";

using AddStrings = ipp_attribute_t *(*)(ipp_t *, ipp_tag_t, ipp_tag_t, const char *, int,
                                        const char *, const char *const *);
using CopyPrinterAttributes = void (*)(pappl_printer_t *, pappl_client_t *, cups_array_t *,
                                       const char *);

std::mutex gLanguagesLock;
// The printers whose attributes were given the attribute once.  A printer
// made later at the same address goes without it in its attributes, and
// its responses get it from the copy below.
std::set<const pappl_printer_t *> gHasLanguages;

// The printer whose attributes PAPPL is answering on this thread, and the
// response it answers into: PAPPL's copies into the response (through
// libcups) pass, only its add to the printer's own attributes is held to
// once.
struct PrinterCopy {
    const pappl_printer_t *printer = nullptr;
    const ipp_t *response = nullptr;
};
thread_local PrinterCopy tCopy;

bool Requested(cups_array_t *ra, const char *name)
{
    return ra == nullptr || cupsArrayFind(ra, const_cast<char *>(name)) != nullptr;
}

} // namespace

extern "C" ipp_attribute_t *ippAddStrings(ipp_t *ipp, ipp_tag_t group, ipp_tag_t value_tag,
                                          const char *name, int num_values, const char *language,
                                          const char *const *values)
{
    static const auto cups = Next<AddStrings>("ippAddStrings");
    if (tCopy.printer != nullptr && ipp != tCopy.response && name != nullptr
        && std::strcmp(name, kStringsLanguages) == 0) {
        std::lock_guard<std::mutex> hold(gLanguagesLock);
        if (!gHasLanguages.insert(tCopy.printer).second)
            return nullptr;
    }
    return cups(ipp, group, value_tag, name, num_values, language, values);
}

extern "C" void _papplPrinterCopyAttributesNoLock(pappl_printer_t *printer, pappl_client_t *client,
                                                  cups_array_t *ra, const char *format);

extern "C" void _papplPrinterCopyAttributesNoLock(pappl_printer_t *printer, pappl_client_t *client,
                                                  cups_array_t *ra, const char *format)
{
    static const auto pappl = Next<CopyPrinterAttributes>("_papplPrinterCopyAttributesNoLock");
    ipp_t *response = papplClientGetResponse(client);
    // Get-Printers answers several printers in one response: this
    // printer's part is what the call adds behind what is there.
    int before = 0;
    for (ipp_attribute_t *a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response))
        before++;
    tCopy = {printer, response};
    pappl(printer, client, ra, format);
    tCopy = {};
    ipp_attribute_t *languages = nullptr;
    ipp_attribute_t *id = nullptr;
    int at = 0;
    for (ipp_attribute_t *a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
        const char *name = ippGetName(a);
        if (at++ < before || name == nullptr)
            continue;
        if (std::strcmp(name, kStringsLanguages) == 0)
            languages = a;
        else if (std::strcmp(name, "printer-id") == 0)
            id = a;
    }
    if (languages == nullptr && Requested(ra, kStringsLanguages))
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_LANGUAGE, kStringsLanguages, nullptr,
                     kAppStringsLanguage);
    // The copy in the response shares its name with the printer's own
    // attribute (PAPPL copies them without duplicating strings, marked so
    // in the value tag); ippSetInteger would clear that mark and the
    // response's deletion then free the printer's name.  So the copy is
    // replaced, not changed.
    if (id != nullptr)
        ippDeleteAttribute(response, id);
    if (id != nullptr || Requested(ra, "printer-id"))
        ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-id", papplPrinterGetID(printer));
}

#else

// Another PAPPL: raster documents take PAPPL's own road.
void AppSpoolRasterDocuments() {}

#endif

// ---- page-ranges in the submit sub-command ----------------------------------

namespace {

// The value of a page-ranges option inside one -o argument ("a=b
// page-ranges=2 c=d"), where it starts and ends; false when there is none.
bool FindPageRanges(const std::string &options, size_t *start, size_t *end)
{
    constexpr const char *kName = "page-ranges=";
    size_t at = 0;
    while ((at = options.find(kName, at)) != std::string::npos) {
        if (at == 0 || options[at - 1] == ' ') {
            *start = at + std::strlen(kName);
            *end = options.find(' ', *start);
            if (*end == std::string::npos)
                *end = options.size();
            return true;
        }
        at++;
    }
    return false;
}

} // namespace

bool AppCheckSubmitPageRanges(int argc, char **argv)
{
    // Only the submit sub-command sends page-ranges: its options follow -o.
    bool submit = false;
    for (int i = 1; i < argc && !submit; i++)
        submit = std::strcmp(argv[i], "submit") == 0;
    if (!submit)
        return true;
    // The rewritten arguments live as long as the program.
    static std::string rewritten[8];
    int used = 0;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "-o") != 0)
            continue;
        std::string options = argv[++i];
        size_t start = 0, end = 0;
        if (!FindPageRanges(options, &start, &end))
            continue;
        std::string value = options.substr(start, end - start);
        PageRanges pages;
        std::string error;
        if (!ParsePageRanges(value, &pages, &error) || pages.ranges.size() != 1) {
            std::fprintf(stderr,
                         "%s: page-ranges takes one page or one range here (2, 2-5, 2-), not "
                         "'%s': the printer application's server takes a single range\n",
                         argv[0], value.c_str());
            return false;
        }
        // A single page is a range that ends where it starts.
        const auto &[first, last] = pages.ranges[0];
        if (last == first && value.find('-') == std::string::npos && used < 8) {
            rewritten[used] = options.substr(0, start) + value + "-" + value + options.substr(end);
            argv[i] = rewritten[used++].data();
        }
    }
    return true;
}
