// pdf_filter.cpp -- Ghostscript's PWG raster, page by page
#include "pdf_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "print_job.h"

extern char **environ;

namespace {

// Ghostscript where the build found it.
#ifndef INKBAND_APP_GHOSTSCRIPT
#define INKBAND_APP_GHOSTSCRIPT "/usr/bin/gs"
#endif

// The page range of the job: page-ranges' first range, else every page.
void PageRange(pappl_job_t *job, int *first, int *last)
{
    *first = 1;
    *last = INT_MAX;
    // ippGetRange returns the lower bound and stores the upper one through last, so a range of 2-5
    // gives 2 and 5. Without a range the defaults above stand.
    if (ipp_attribute_t *attr = papplJobGetAttribute(job, "page-ranges"))
        if (ippGetValueTag(attr) == IPP_TAG_RANGE && ippGetCount(attr) > 0)
            *first = ippGetRange(attr, 0, last);
}

// Ghostscript's arguments for the job's media and colour.
std::vector<std::string> GhostscriptArgs(const pappl_pr_options_t *options, bool gray, int first,
                                         int last, const char *filename)
{
    // There are 2540 hundredths of a millimetre and 72 points to an inch. Multiplying first keeps
    // the precision and the division rounds down: A4's 21000 by 29700 becomes 595 by 841 points.
    auto points = [](int hundredthsMm) { return std::to_string(hundredthsMm * 72 / 2540); };
    // The raster leaves on standard output, so Ghostscript's own messages are sent to standard
    // error, where they cannot corrupt it. The resolution and the 8 bits per colour must match
    // what LayoutOf accepts, or each page is refused.
    std::vector<std::string> args = {
        "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
        "-sDEVICE=pwgraster", "-r600", "-dcupsBitsPerColor=8",
        gray ? "-dcupsColorSpace=18" : "-dcupsColorSpace=19",
        "-dDEVICEWIDTHPOINTS=" + points(options->media.size_width),
        "-dDEVICEHEIGHTPOINTS=" + points(options->media.size_length),
        "-dFIXEDMEDIA", "-dPDFFitPage",
        "-dFirstPage=" + std::to_string(first), "-sstdout=%stderr", "-sOutputFile=-"};
    if (last != INT_MAX)
        args.push_back("-dLastPage=" + std::to_string(last));
    // After -f the name is taken as a file even when it begins with a dash.
    args.push_back("-f");
    args.push_back(filename);
    return args;
}

// Ghostscript writing into a pipe; pid 0 when it did not start.
struct Renderer {
    pid_t pid = 0;
    int fd = -1;
};

bool StartRenderer(const std::vector<std::string> &args, Renderer *r, std::string *error)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        *error = "no pipe for Ghostscript";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in the order they are added: the write end has to become
    // standard output before the original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn call
    // returns.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int status = posix_spawn(&r->pid, INKBAND_APP_GHOSTSCRIPT, &actions, nullptr, argv.data(),
                             environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its copy of the write end, or the raster reader would never see the
    // end of the stream after Ghostscript exits.
    close(pipeFds[1]);
    // posix_spawn returns the error number itself, so the message is made from status and not from
    // errno.
    if (status != 0) {
        close(pipeFds[0]);
        r->pid = 0;
        *error = std::string("Ghostscript (" INKBAND_APP_GHOSTSCRIPT ") did not start: ")
               + std::strerror(status);
        return false;
    }
    r->fd = pipeFds[0];
    return true;
}

// Ends Ghostscript (stopping it first when stop) and gives its exit status,
// -1 when it ended by a signal.
int FinishRenderer(Renderer *r, bool stop)
{
    // Closing the read end before waiting keeps Ghostscript from blocking forever on a full pipe:
    // its next write fails instead.
    if (r->fd >= 0)
        close(r->fd);
    r->fd = -1;
    if (r->pid == 0)
        return -1;
    if (stop)
        kill(r->pid, SIGTERM);
    int status = 0;
    // A signal can interrupt the wait, which is then repeated so that the child is reaped and
    // status is filled in.
    while (waitpid(r->pid, &status, 0) < 0 && errno == EINTR) {
    }
    r->pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// cupsRasterClose leaves the descriptor open; FinishRenderer closes it, after the block in
// AppPdfFilter has ended the reader.
struct RasterCloser {
    void operator()(cups_raster_t *r) const { cupsRasterClose(r); }
};

struct OptionsDeleter {
    void operator()(pappl_pr_options_t *o) const { papplJobDeletePrintOptions(o); }
};

} // namespace

bool AppPdfFilter(pappl_job_t *job, pappl_device_t *device, void *)
{
    std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(
        papplJobCreatePrintOptions(job, INT_MAX, true));
    if (!options) {
        AppFailJob(job, "no memory for the job's options");
        return false;
    }
    int first, last;
    PageRange(job, &first, &last);
    bool gray = options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME;
    Renderer renderer;
    std::string error;
    if (!StartRenderer(GhostscriptArgs(options.get(), gray, first, last, papplJobGetFilename(job)),
                       &renderer, &error)) {
        AppFailJob(job, error);
        return false;
    }

    bool ok = true;
    bool started = false;
    unsigned page = 0;
    {
        std::unique_ptr<cups_raster_t, RasterCloser> raster(
            cupsRasterOpen(renderer.fd, CUPS_RASTER_READ));
        cups_page_header2_t header;
        std::vector<unsigned char> line;
        // A failed header read ends the loop for a finished stream and a broken one alike, so the
        // exit status and page count are examined afterwards.
        while (ok && raster && !papplJobIsCanceled(job)
               && cupsRasterReadHeader2(raster.get(), &header)) {
            options->header = header;
            page++;
            // The job starts only with the first page header, so a PDF that yields no page never
            // takes the printer's turn.
            if (!started && !(started = AppStartJob(job, options.get(), device))) {
                ok = false;
                break;
            }
            if (!AppStartPage(job, options.get(), device, page)) {
                ok = false;
                break;
            }
            // AppStartPage has already refused lines too short for their width and channels, so
            // AppWriteLine stays inside this buffer.
            line.resize(header.cupsBytesPerLine);
            for (unsigned y = 0; y < header.cupsHeight && !papplJobIsCanceled(job); y++) {
                if (cupsRasterReadPixels(raster.get(), line.data(), header.cupsBytesPerLine)
                    != header.cupsBytesPerLine)
                    break;
                // The result can be ignored because a failed line is remembered in the job's state
                // and makes AppEndPage return false.
                AppWriteLine(job, options.get(), device, y, line.data());
            }
            if (!AppEndPage(job, options.get(), device, page)) {
                ok = false;
                break;
            }
            // The argument is added to the count, so each page passes 1.
            papplJobSetImpressionsCompleted(job, 1);
        }
    }

    // The answer is read once, so that stopping Ghostscript and judging its status agree even if a
    // cancel arrives in between.
    bool canceled = papplJobIsCanceled(job);
    int status = FinishRenderer(&renderer, !ok || canceled);
    // A renderer stopped on purpose also gives a nonzero status, which must not replace the
    // message of the real failure.
    if (ok && !canceled && status != 0) {
        AppFailJob(job, "the PDF cannot be rendered (Ghostscript exit status "
                            + std::to_string(status) + ")");
        ok = false;
    } else if (ok && !canceled && page == 0) {
        AppFailJob(job, "the PDF cannot be rendered: Ghostscript found no page in it");
        ok = false;
    }
    // The job end also frees the job's state after a failure.
    if (started)
        ok = AppEndJob(job, options.get(), device) && ok;
    return ok;
}
