// harness.cpp -- raster writing, child processes and stream decoding for the filter tests
#include "harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "pixel_pack.h"

// Gives the filter tests their raw material and reads back what the filter did with it. HeaderOf
// describes a page, WriteRaster puts pages in a file, and RunFilter feeds that file to the filter
// through Spawn and Wait, returning the exit result, the output bytes and the messages. Decode
// then turns the bytes into pages, which PlaneLevels and InkBoxOf reduce to pixel levels and ink
// bounds. Nothing is kept between calls except files on disk, so a step that reuses a path
// replaces what the earlier one left there.
std::string ScratchDir(const std::string &name)
{
    std::string dir = std::string(INKBAND_CUPS_WORK) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file that can't be opened reads as empty, with no failure reported, so a caller can't tell a
// missing file from an empty one by the result.
std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ASSERT_TRUE needs a void function, and its failure leaves only WriteBytes; the calling test runs
// on with the failure recorded.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadText(const std::string &path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// One channel gives P5 and any other count P6. A gray picture 2 wide and 3 high starts with "P5",
// "2 3" and "255", each on its own line. The data is appended as it stands, so it must already
// hold width x height x channels bytes.
void WritePnm(const std::string &path, const Pixels &pixels)
{
    std::string head = std::string(pixels.channels == 1 ? "P5" : "P6") + "\n"
                     + std::to_string(pixels.width) + " " + std::to_string(pixels.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), pixels.data.begin(), pixels.data.end());
    WriteBytes(path, bytes);
}

cups_page_header2_t HeaderOf(cups_cspace_t space, unsigned bitsPerColor, cups_order_t order,
                             unsigned width, unsigned height)
{
    // Only CMYK, RGB and sRGB have more than one colour here; any other space counts as one.
    unsigned colours = space == CUPS_CSPACE_CMYK ? 4
                     : space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB ? 3 : 1;
    cups_page_header2_t h;
    // Fields not set below stay zero, so two headers made with equal arguments are equal byte for
    // byte.
    std::memset(&h, 0, sizeof h);
    h.HWResolution[0] = h.HWResolution[1] = 600;
    // Pixels at 600 dpi become whole points, rounded down: 4961 pixels give 595.
    h.PageSize[0] = width * 72 / 600;
    h.PageSize[1] = height * 72 / 600;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsColorSpace = space;
    h.cupsColorOrder = order;
    h.cupsBitsPerColor = bitsPerColor;
    h.cupsNumColors = colours;
    // With one colour the orders hold the same bytes, so a single-colour page takes the chunky
    // branch whatever its order.
    bool chunky = order == CUPS_ORDER_CHUNKED || colours == 1;
    h.cupsBitsPerPixel = chunky ? bitsPerColor * colours : bitsPerColor;
    // One line of one plane, or of all colours when chunky, rounded up to whole bytes. For CMYK at
    // 1 bit and 100 pixels, chunky has 4 bits per pixel and 50 bytes, while planar has 1 bit per
    // pixel and 13 bytes.
    unsigned band = (width * h.cupsBitsPerPixel + 7) / 8;
    // A banded line carries every colour's band one after another, each rounded up on its own: 4 x
    // 13 = 52 bytes in the same example, not 50.
    h.cupsBytesPerLine = order == CUPS_ORDER_BANDED ? band * colours : band;
    return h;
}

// Lines go to the writer as the caller gave them, without a check here against the header's height
// or bytes per line.
void WriteRaster(const std::string &path, const std::vector<RasterPage> &pages, cups_mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    cups_raster_t *raster = cupsRasterOpen(fd, mode);
    ASSERT_NE(raster, nullptr);
    for (const RasterPage &page : pages) {
        // The page is const but cupsRasterWriteHeader2 takes a plain pointer, so it gets a copy.
        cups_page_header2_t header = page.header;
        ASSERT_TRUE(cupsRasterWriteHeader2(raster, &header));
        for (const std::vector<uint8_t> &line : page.lines) {
            std::vector<uint8_t> copy = line;   // the writer may swap bytes in place
            ASSERT_EQ(cupsRasterWritePixels(raster, copy.data(), unsigned(copy.size())),
                      unsigned(copy.size()));
        }
    }
    // Closing the raster leaves the descriptor open, as it belongs to the caller of
    // cupsRasterOpen. It comes first because the writer may still need the descriptor.
    cupsRasterClose(raster);
    close(fd);
}

// The mode 0644 matters only when flags hold O_CREAT. A failure is recorded with EXPECT, since
// ASSERT can't be used in a function that returns a value, and the caller gets -1.
int OpenFile(const std::string &path, int flags)
{
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    return fd;
}

// fds[0] becomes the read end and fds[1] the write end. pipe2 sets close-on-exec as it makes them,
// so there is no moment when another spawn could inherit them.
void OpenPipe(int fds[2])
{
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
}

// No PATH search takes place, so program must be a path. The caller keeps its three descriptors
// and must close them itself; out and err may be the same one, as in RunTool.
Spawned Spawn(const std::string &program, const std::vector<std::string> &argv,
              const std::vector<std::string> &env, int in, int out, int err)
{
    // These arrays only point into the strings of argv and env, which outlive the posix_spawn
    // call. Both must end with a null pointer.
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, which is how descriptors from OpenFile and OpenPipe
    // get through to the child while the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    Spawned child;
    // posix_spawn returns the error number itself instead of setting errno, hence strerror(failed)
    // below.
    int failed = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << program << ": " << std::strerror(failed);
    if (failed != 0)
        child.pid = -1;
    return child;
}

// A child that exits with 3 gives exited true and code 3; one killed by SIGSEGV gives exited false
// and code 11. Each child can be waited for only once.
Exit Wait(Spawned child)
{
    Exit exit;
    int status = 0;
    // waitpid(-1) would wait for any child, so a failed Spawn must stop here. It yields the
    // default Exit: not exited, code -1.
    if (child.pid < 0)
        return exit;
    // A signal caught by the test process interrupts the wait without ending the child, so the
    // call is repeated.
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    exit.exited = WIFEXITED(status);
    exit.code = exit.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return exit;
}

std::vector<std::string> FilterEnvironment(const std::string &ppd)
{
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "LANG=C", "CHARSET=utf-8", "CONTENT_TYPE=application/vnd.cups-raster",
        "FINAL_CONTENT_TYPE=application/vnd.inkband", "PRINTER=inkband-test",
        "DEVICE_URI=file:///dev/null", "TMPDIR=/tmp", "CUPS_SERVERBIN=/usr/lib/cups",
    };
    // An empty ppd leaves the variable out altogether instead of setting it to an empty value.
    if (!ppd.empty())
        env.push_back("PPD=" + ppd);
    // The sanitizers' settings reach a sanitized filter, as make test sets them.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}

FilterRun RunFilter(const std::string &rasterPath, const std::string &options,
                    const std::string &ppd, bool asFileArgument,
                    const std::vector<std::string> &extraArgs)
{
    // The scheduler names the queue in argv[0].
    std::vector<std::string> argv = {"inkband-test", "42", "tester", "a test job", "1", options};
    // The file name is the optional argument after the options; extraArgs follow it, or follow the
    // options when the raster comes on standard input.
    if (asFileArgument)
        argv.push_back(rasterPath);
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    // Output goes to files beside the raster, not to pipes, so the filter can't block on a full
    // pipe while Wait is waiting. A second run on the same raster overwrites both.
    std::string outPath = rasterPath + ".prn", errPath = rasterPath + ".err";
    int in = OpenFile(asFileArgument ? "/dev/null" : rasterPath, O_RDONLY);
    int out = OpenFile(outPath, O_WRONLY | O_CREAT | O_TRUNC);
    int err = OpenFile(errPath, O_WRONLY | O_CREAT | O_TRUNC);
    FilterRun run;
    run.exit = Wait(Spawn(INKBAND_FILTER, argv, FilterEnvironment(ppd), in, out, err));
    close(in);
    close(out);
    close(err);
    run.stream = ReadBytes(outPath);
    run.messages = ReadText(errPath);
    return run;
}

bool RunTool(const std::vector<std::string> &args, std::string *error)
{
    std::vector<std::string> argv = {"inkband"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::filesystem::create_directories(INKBAND_CUPS_WORK);
    // The process id in the name keeps test processes that run side by side from writing to each
    // other's file.
    std::string errPath = std::string(INKBAND_CUPS_WORK) + "/tool-" + std::to_string(getpid()) + ".err";
    int in = OpenFile("/dev/null", O_RDONLY);
    int err = OpenFile(errPath, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<std::string> env = FilterEnvironment("");
    // Standard output and standard error share one descriptor, so their text lands in one file.
    // *error receives it after a success as well.
    Exit exit = Wait(Spawn(INKBAND_TOOL, argv, env, in, err, err));
    close(in);
    close(err);
    *error = ReadText(errPath);
    unlink(errPath.c_str());
    return exit.exited && exit.code == 0;
}

// "PAGE: 1 1" with prefix "PAGE: " gives "1 1". A prefix further along in a line doesn't count.
std::vector<std::string> MessagesOf(const std::string &messages, const std::string &prefix)
{
    std::vector<std::string> found;
    std::istringstream in(messages);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

std::string LinesWithoutSchedulerPrefix(const std::string &messages)
{
    static const char *const kPrefixes[] = {"DEBUG: ", "INFO: ", "PAGE: ", "ATTR: ", "ERROR: ",
                                            "WARNING: ", "STATE: "};
    std::string odd;
    std::istringstream in(messages);
    std::string line;
    // rfind from position 0 can only match at the start of the line. The space belongs to the
    // prefix, so "ERROR:x" is reported as odd, and so is an empty line.
    while (std::getline(in, line))
        if (std::none_of(std::begin(kPrefixes), std::end(kPrefixes),
                         [&](const char *prefix) { return line.rfind(prefix, 0) == 0; }))
            odd += line + "\n";
    return odd;
}

bool Decode(const std::vector<uint8_t> &stream, const Selection &selection,
            std::vector<StreamPage> *pages, std::string *error)
{
    // The decoder needs to know how many planes there are and how each is packed, and both are
    // derived from the selection, not read from the stream here.
    JobPlanes planes = PlanesOf(selection);
    StreamSelection decodeAs;
    decodeAs.planeCount = planes.count;
    for (int i = 0; i < planes.count; i++)
        decodeAs.packing[i] = planes.packing[i];
    return DecodeStream(stream.data(), stream.size(), decodeAs, pages, error);
}

std::vector<uint8_t> PlaneLevels(const StreamPage &page, int plane, int width, int height, int bits)
{
    // Rows the page doesn't have stay at level 0, so the result is width x height bytes even for a
    // short page.
    std::vector<uint8_t> levels(size_t(width) * size_t(height), 0);
    std::vector<uint8_t> padded;
    const auto &lines = page.lineBytes[size_t(plane)];
    for (int y = 0; y < height && size_t(y) < lines.size(); y++) {
        const std::vector<uint8_t> &line = lines[size_t(y)];
        // A stored line may be shorter than a full row. Copying it into a zeroed row of full
        // packed size lets the unpacker read width pixels without running past the line; extra
        // bytes are dropped.
        padded.assign(PackedBytes(width, bits), 0);
        std::copy(line.begin(), line.begin() + long(std::min(padded.size(), line.size())),
                  padded.begin());
        UnpackPixels(levels.data() + size_t(y) * size_t(width), padded.data(), width, bits);
    }
    return levels;
}

InkBox InkBoxOf(const StreamPage &page, int bits)
{
    InkBox box;
    std::vector<uint8_t> levels;
    for (const auto &plane : page.lineBytes)
        for (size_t y = 0; y < plane.size(); y++) {
            const std::vector<uint8_t> &line = plane[y];
            // The width comes from the bytes held, so lines may differ in length: 10 bytes at 2
            // bits are 40 pixels, counting any that only fill up the last byte.
            int width = int(line.size() * 8 / size_t(bits));
            levels.assign(size_t(width), 0);
            UnpackPixels(levels.data(), line.data(), width, bits);
            auto first = std::find_if(levels.begin(), levels.end(), [](uint8_t v) { return v != 0; });
            if (first == levels.end())
                continue;
            // Searching backwards finds the last inked pixel. For levels 0 0 5 0 7 0, first is at
            // 2 and rend - last is 5, so x0 is 2 and x1 is 4.
            auto last = std::find_if(levels.rbegin(), levels.rend(), [](uint8_t v) { return v != 0; });
            int x0 = int(first - levels.begin()), x1 = int(levels.rend() - last) - 1;
            // The first inked line sets all four edges; otherwise the zeros of an empty box would
            // pull left and top to 0.
            if (box.empty)
                box = {false, x0, int(y), x1, int(y)};
            box.left = std::min(box.left, x0);
            box.right = std::max(box.right, x1);
            box.top = std::min(box.top, int(y));
            box.bottom = std::max(box.bottom, int(y));
        }
    return box;
}

std::map<std::string, PpdPaper> PpdPapers(const std::string &ppdPath)
{
    std::string ppd = ReadText(ppdPath);
    std::map<std::string, PpdPaper> papers;
    // The name must run straight up to the slash, and the text between slash and colon is skipped:
    // *PaperDimension A4/A4: "595 842" gives A4, 595 and 842. Names with other characters, such as
    // a dot, don't match.
    std::regex dimension("\\*PaperDimension ([A-Za-z0-9]+)/[^:]*: \"([0-9.]+) ([0-9.]+)\"");
    std::regex imageable("\\*ImageableArea ([A-Za-z0-9]+)/[^:]*: \"([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+)\"");
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), dimension), end; it != end; ++it) {
        papers[(*it)[1]].width = std::stof((*it)[2]);
        papers[(*it)[1]].length = std::stof((*it)[3]);
    }
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), imageable), end; it != end; ++it) {
        // Indexing creates a missing entry, so a size found by only one of the two patterns is
        // still returned, with zeros for the other's fields.
        PpdPaper &paper = papers[(*it)[1]];
        paper.left = std::stof((*it)[2]);
        paper.bottom = std::stof((*it)[3]);
        paper.right = std::stof((*it)[4]);
        paper.top = std::stof((*it)[5]);
    }
    return papers;
}
