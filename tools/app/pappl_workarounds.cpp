// pappl_workarounds.cpp -- answers to PAPPL 1.3.1's behaviours, one section each
#include "pappl_workarounds.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>

#include <pappl/pappl.h>

#include "paper.h"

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
    static const auto pappl =
        reinterpret_cast<CopyDocumentData>(dlsym(RTLD_NEXT, "_papplJobCopyDocumentData"));
    if (gSpoolRaster && IsRaster(papplJobGetFormat(job)))
        SpoolRaster(client, job);
    else
        pappl(client, job);
}

void AppSpoolRasterDocuments()
{
    gSpoolRaster = true;
}

// ---- One job started at a time ---------------------------------------------------
//
// PAPPL 1.3.1's _papplPrinterCheckJobs (printer.c) looks whether the printer
// is processing a job and then starts a thread for its first pending job;
// the job becomes the printer's processing job only once that thread runs.
// Two checks close together (a job ends as a spooled document is queued, or
// a held job is released) both find the printer idle and start two jobs of
// one printer, or one job twice; the first to end closes the printer's
// device under the other, which then writes through freed memory.  Spooled
// raster documents made this common.  The program's own
// _papplPrinterCheckJobs runs PAPPL's one at a time and waits, briefly,
// until the job it started is processing, so that the next check finds the
// printer busy.

extern "C" void _papplPrinterCheckJobs(pappl_printer_t *printer);

namespace {

using CheckJobs = void (*)(pappl_printer_t *);

std::mutex gCheckLock;

// How long a started job takes at most to become the processing one; a
// check that started nothing waits this long for nothing.
constexpr auto kStartWait = std::chrono::milliseconds(250);

void CollectState(pappl_job_t *job, void *data)
{
    ipp_jstate_t state = papplJobGetState(job);
    int *seen = static_cast<int *>(data);
    if (state == IPP_JSTATE_PROCESSING)
        seen[0]++;
    else if (state == IPP_JSTATE_PENDING)
        seen[1]++;
}

// Whether a job of printer may be starting: one is pending and none is
// processing yet.
bool Starting(pappl_printer_t *printer)
{
    int seen[2] = {0, 0};   // processing, pending
    papplPrinterIterateActiveJobs(printer, CollectState, seen, 1, 1 << 30);
    return seen[0] == 0 && seen[1] > 0;
}

} // namespace

extern "C" void _papplPrinterCheckJobs(pappl_printer_t *printer)
{
    static const auto pappl = reinterpret_cast<CheckJobs>(dlsym(RTLD_NEXT, "_papplPrinterCheckJobs"));
    std::lock_guard<std::mutex> hold(gCheckLock);
    pappl(printer);
    if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED)
        return;
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (Starting(printer) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
