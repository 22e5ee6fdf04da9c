// main.cpp -- inkband-app, a driverless IPP Everywhere printer application
//
//   inkband-app server -o state-file=F -o spool-directory=D -o log-file=L
//                      -o server-port=N -o listen-hostname=127.0.0.1
//   inkband-app add -d NAME -v DEVICE-URI -m inkband_238
//   inkband-app submit -d NAME FILE
//
// PAPPL's main loop gives the usual sub-commands (server, add, printers,
// modify, delete, submit, cancel, shutdown, drivers, ...); this file sets
// up the system a server runs: where state, spool and log live, where it
// listens, the drivers and the document formats beyond PAPPL's own.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "app_driver.h"
#include "app_state.h"
#include "app_strings.h"
#include "document_filter.h"
#include "inkband/output.h"
#include "pappl_workarounds.h"
#include "raster_filter.h"

namespace {

constexpr const char *kName = "inkband-app";

// What main learnt from the command line before PAPPL's main loop runs.
struct AppContext {
    bool serving = false;          // the sub-command is "server"
    std::string stateFile;         // kept for the save callback
};

// The sub-command, found as PAPPL's main loop finds it: the first word
// that is neither an option nor the value of one.
std::string SubCommand(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] == '-' && a[1] != '\0' && a[1] != '-') {
            if (std::strchr("dhjmnotuv", a[1]) != nullptr && a[2] == '\0')
                i++;
            continue;
        }
        if (a[0] != '-')
            return a;
    }
    return "";
}

pappl_loglevel_t LogLevelOf(const char *value)
{
    if (value == nullptr)
        return PAPPL_LOGLEVEL_INFO;
    static const struct {
        const char *name;
        pappl_loglevel_t level;
    } kLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR},
                   {"warn", PAPPL_LOGLEVEL_WARN},   {"info", PAPPL_LOGLEVEL_INFO},
                   {"debug", PAPPL_LOGLEVEL_DEBUG}};
    for (const auto &l : kLevels)
        if (std::strcmp(value, l.name) == 0)
            return l.level;
    return PAPPL_LOGLEVEL_UNSPEC;
}

// The state file where none is given: the system's for root, the user's
// configuration directory otherwise.
std::string DefaultStateFile()
{
    if (getuid() == 0)
        return std::string("/var/lib/") + kName + ".state";
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"))
        return std::string(xdg) + "/" + kName + ".state";
    if (const char *home = std::getenv("HOME")) {
        std::string dir = std::string(home) + "/.config";
        mkdir(dir.c_str(), 0700);
        return dir + "/" + kName + ".state";
    }
    return std::string("/tmp/") + kName + std::to_string(getuid()) + ".state";
}

// PAPPL runs this for "server" and for sub-commands that only want the
// drivers ("drivers"): only a server listens and loads its state.
pappl_system_t *SystemCallback(int optionCount, cups_option_t *options, void *data)
{
    AppContext *app = static_cast<AppContext *>(data);
    const char *value;
    pappl_loglevel_t level = LogLevelOf(cupsGetOption("log-level", optionCount, options));
    if (level == PAPPL_LOGLEVEL_UNSPEC) {
        std::fprintf(stderr, "%s: log-level takes fatal, error, warn, info or debug.\n", kName);
        return nullptr;
    }
    int port = 0;
    if ((value = cupsGetOption("server-port", optionCount, options)) != nullptr) {
        char *end = nullptr;
        long n = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || n < 1 || n > 65535) {
            std::fprintf(stderr, "%s: server-port '%s' is not a port number.\n", kName, value);
            return nullptr;
        }
        port = int(n);
    }
    const char *spool = cupsGetOption("spool-directory", optionCount, options);
    if (spool == nullptr && getuid() == 0)
        spool = "/var/spool/inkband-app";
    if (app->serving && spool != nullptr && access(spool, F_OK) != 0 && mkdir(spool, 0700) != 0) {
        std::perror(spool);
        return nullptr;
    }
    const char *logFile = cupsGetOption("log-file", optionCount, options);

    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE
                              | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
    // server-options=no-tls: a server that only local clients reach offers
    // plain IPP alone.
    if ((value = cupsGetOption("server-options", optionCount, options)) != nullptr) {
        if (std::strcmp(value, "no-tls") != 0) {
            std::fprintf(stderr, "%s: server-options takes no-tls.\n", kName);
            return nullptr;
        }
        soptions |= PAPPL_SOPTIONS_NO_TLS;
    }
    pappl_system_t *system =
        papplSystemCreate(soptions, "Inkband", port, "_print,_universal", app->serving ? spool : nullptr,
                          logFile != nullptr ? logFile : "-", level,
                          cupsGetOption("auth-service", optionCount, options), false);
    if (system == nullptr)
        return nullptr;

    papplSystemSetPrinterDrivers(system, 2, kAppDrivers, AppAutoAddCallback, AppCreateCallback,
                                 AppDriverCallback, data);
    if (!app->serving)
        return system;

    papplSystemAddListeners(system, cupsGetOption("listen-hostname", optionCount, options));
    if ((value = cupsGetOption("server-hostname", optionCount, options)) != nullptr)
        papplSystemSetHostName(system, value);
    AppStartKeeper(system);
    papplSystemSetMIMECallback(system, AppMimeCallback, nullptr);
    AppAddDocumentFilters(system);
    AppAddRasterFilters(system);
    papplSystemAddStringsData(system, "/en.strings", kAppStringsLanguage, kAppStringsEn);
    papplSystemSetFooterHTML(system, AppFooterHtml());
    // The small icon in every page's header is the printers' own, in place
    // of PAPPL's: the first resource of a path is the one served.
    const std::string &navIcon = AppIconPng(48);
    papplSystemAddResourceData(system, "/navicon.png", "image/png", navIcon.data(), navIcon.size());
    static pappl_version_t version = {"inkband-app", "", INKBAND_VERSION_STRING, {0, 0, 0, 0}};
    std::sscanf(INKBAND_VERSION_STRING, "%hu.%hu.%hu", &version.version[0], &version.version[1],
                &version.version[2]);
    papplSystemSetVersions(system, 1, &version);

    value = cupsGetOption("state-file", optionCount, options);
    app->stateFile = value != nullptr ? value : DefaultStateFile();
    AppSetStateFile(app->stateFile);
    papplSystemSetSaveCallback(system, AppSaveState, nullptr);
    AppAbortInterruptedJobs(system);
    if (!papplSystemLoadState(system, app->stateFile.c_str()))
        papplSystemSetDNSSDName(system, "Inkband");
    return system;
}

void Usage(void *)
{
    std::printf("Usage: %s SUB-COMMAND [OPTIONS] [FILE]\n"
                "Sub-commands: server, add, printers, modify, delete, submit, cancel, jobs,\n"
                "              shutdown, status, drivers, options, default.\n"
                "Server options (-o NAME=VALUE): state-file, spool-directory, log-file,\n"
                "  log-level (fatal|error|warn|info|debug), server-port, listen-hostname,\n"
                "  server-hostname, server-options=no-tls, auth-service.\n"
                "Drivers: inkband_237, inkband_238 (drivers -o device-id=... finds one).\n",
                kName);
}

} // namespace

int main(int argc, char **argv)
{
    static AppContext app;
    app.serving = SubCommand(argc, argv) == "server";
    if (!AppCheckSubmitPageRanges(argc, argv))
        return 1;
#ifdef M_ARENA_MAX
    // Every job runs on threads of its own; without a bound the allocator
    // gives new threads arenas of their own, and a long-running server's
    // memory grows with them.
    if (app.serving)
        mallopt(M_ARENA_MAX, 2);
#endif
    // PAPPL names the sub-commands' socket after the program: each server
    // gets one of its own (pappl_workarounds.h).
    std::string program = argv[0];
    const size_t slash = program.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : program.substr(0, slash + 1);
    const std::string instance =
        AppInstanceName(program.substr(directory.size()), app.serving, argc, argv);
    std::string path = directory + instance;
    std::vector<char *> args(argv, argv + argc);
    args.push_back(nullptr);
    args[0] = path.data();
    // The auto-add callback comes before the driver callback.
    int status = papplMainloop(argc, args.data(), INKBAND_VERSION_STRING, nullptr, 2, kAppDrivers,
                               AppAutoAddCallback, AppDriverCallback, nullptr, nullptr,
                               SystemCallback, Usage, &app);
    if (app.serving)
        unlink(AppSocketPath(instance).c_str());
    else if (status == 0 && SubCommand(argc, argv) == "shutdown")
        AppWakeServer(instance);
    return status;
}
