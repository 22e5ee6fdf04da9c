// harness.h -- running the filter as the scheduler does, and what it needs
//
// Raster pages are written with CUPS's own writer, the filter runs as a
// child process with the scheduler's arguments, environment and standard
// input, and its stream is read back with the project's decoder.
#ifndef INKBAND_CUPS_HARNESS_H
#define INKBAND_CUPS_HARNESS_H

#include <cups/raster.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "selection.h"
#include "stream.h"

// ---- files ------------------------------------------------------------------

// A fresh directory for one test, under the build tree.
std::string ScratchDir(const std::string &name);
std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::string ReadText(const std::string &path);

// ---- pages --------------------------------------------------------------------

// A page of 8-bit gray (channels 1) or RGB (3) pixels, top row first.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> data;

    uint8_t *At(int x, int y) { return data.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels); }
    const uint8_t *At(int x, int y) const
    {
        return data.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
    }
};

// Writes pixels as binary PGM or PPM, which the tool prints.
void WritePnm(const std::string &path, const Pixels &pixels);

// One raster page: its header and every line as the raster carries it.
struct RasterPage {
    cups_page_header2_t header;
    std::vector<std::vector<uint8_t>> lines;
};

// A header for width x height pixels of the given form at 600 dpi, with
// bits per pixel and bytes per line as CUPS lays the form out.
cups_page_header2_t HeaderOf(cups_cspace_t space, unsigned bitsPerColor, cups_order_t order,
                             unsigned width, unsigned height);

// Writes the pages with cupsRasterOpen(fd, mode) into path.
void WriteRaster(const std::string &path, const std::vector<RasterPage> &pages,
                 cups_mode_t mode = CUPS_RASTER_WRITE);

// ---- processes ------------------------------------------------------------------

struct Exit {
    bool exited = false;        // false: ended by a signal
    int code = -1;              // exit status, or the signal
};

struct Spawned {
    int pid = -1;
};

// A descriptor or pipe that no child inherits but through Spawn's three:
// a child that held the write end of its own input would never see its end.
int OpenFile(const std::string &path, int flags);
void OpenPipe(int fds[2]);

// Starts program with argv (argv[0] included) and exactly env; the three
// descriptors become its standard input, output and error.
Spawned Spawn(const std::string &program, const std::vector<std::string> &argv,
              const std::vector<std::string> &env, int in, int out, int err);
Exit Wait(Spawned child);

// The environment the scheduler gives a filter, with PPD set to ppd.
std::vector<std::string> FilterEnvironment(const std::string &ppd);

struct FilterRun {
    Exit exit;
    std::vector<uint8_t> stream;
    std::string messages;       // standard error
};

// Runs the filter as the scheduler does: job id, user, title, copies and
// options, and the raster on standard input (or as the file argument).
FilterRun RunFilter(const std::string &rasterPath, const std::string &options,
                    const std::string &ppd = INKBAND_PPD, bool asFileArgument = false,
                    const std::vector<std::string> &extraArgs = {});

// Runs the tool with args; false with its messages in *error.
bool RunTool(const std::vector<std::string> &args, std::string *error);

// The lines of messages that start with prefix ("PAGE: "), prefix cut off.
std::vector<std::string> MessagesOf(const std::string &messages, const std::string &prefix);

// The lines of messages that the scheduler would not read as a message
// with a level ("LEVEL: text"), one per line; empty when there are none.
std::string LinesWithoutSchedulerPrefix(const std::string &messages);

// ---- the printer's side -----------------------------------------------------------

// Decodes stream for selection; false with *error.
bool Decode(const std::vector<uint8_t> &stream, const Selection &selection,
            std::vector<StreamPage> *pages, std::string *error);

// Plane of a decoded page as levels, width x height, one byte per pixel.
std::vector<uint8_t> PlaneLevels(const StreamPage &page, int plane, int width, int height, int bits);

// A page size of the PPD: its paper and imageable area, in points.
struct PpdPaper {
    float width = 0, length = 0;
    float left = 0, bottom = 0, right = 0, top = 0;
};
// Every page size of the PPD by name (Letter, A4, ...).
std::map<std::string, PpdPaper> PpdPapers(const std::string &ppdPath);

// Where a decoded page has ink, in pixels from its top left corner, every
// plane together; empty when it has none.
struct InkBox {
    bool empty = true;
    int left = 0, top = 0, right = 0, bottom = 0;   // inclusive
};
InkBox InkBoxOf(const StreamPage &page, int bits);

#endif
