// A page prints at its size on paper whatever its resolution and depth, and
// a cancel stops the filter within a line of a page.
//
// The same bilevel picture made at 300, 600 and 1200 dpi (each pixel a
// square of 1, 2 or 4) and as 1-bit black, 8-bit and 16-bit gray must give
// the very stream of its 600-dpi 8-bit page: 300 dpi resamples by
// repeating each pixel, 1200 by averaging 2 x 2 equal pixels.  A page at a
// resolution that does not divide 600 lands within a dot of its size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

// ---- the same page at every resolution and depth ---------------------------------

// A bilevel picture at 300 dpi: a frame, squares of a few sizes, a
// diagonal and thin bars, where repeating or averaging pixels shows first.
Pixels Picture(int width, int height)
{
    Pixels p;
    p.width = width;
    p.height = height;
    p.channels = 1;
    p.data.assign(size_t(width) * size_t(height), 255);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            bool ink = x == 0 || y == 0 || x == width - 1 || y == height - 1   // the frame
                    || (x / 7 + y / 7) % 2 == (x < width / 3 ? 0 : 2)          // squares at the left
                    || x == y                                                  // a diagonal
                    || (y > height / 2 && x % 5 == 0);                         // bars
            if (ink)
                *p.At(x, y) = 0;
        }
    return p;
}

enum class Depth { kBlack1, kGray8, kGray16 };

// The picture with each pixel repeated xScale x yScale times, at 300 dpi
// times the scales, in depth.
RasterPage PageOf(const Pixels &picture, int xScale, int yScale, Depth depth)
{
    const unsigned width = unsigned(picture.width * xScale), height = unsigned(picture.height * yScale);
    RasterPage page;
    page.header = depth == Depth::kBlack1 ? HeaderOf(CUPS_CSPACE_K, 1, CUPS_ORDER_CHUNKED, width, height)
                : HeaderOf(CUPS_CSPACE_SW, depth == Depth::kGray8 ? 8 : 16, CUPS_ORDER_CHUNKED,
                           width, height);
    page.header.HWResolution[0] = unsigned(300 * xScale);
    page.header.HWResolution[1] = unsigned(300 * yScale);
    for (unsigned y = 0; y < height; y++) {
        std::vector<uint8_t> line(page.header.cupsBytesPerLine, 0);
        for (unsigned x = 0; x < width; x++) {
            uint8_t v = *picture.At(int(x) / xScale, int(y) / yScale);
            if (depth == Depth::kBlack1)
                line[x / 8] |= uint8_t(v == 0 ? 0x80 >> (x % 8) : 0);
            else if (depth == Depth::kGray8)
                line[x] = v;
            else
                line[2 * x] = line[2 * x + 1] = v;   // v * 257, either byte order
        }
        page.lines.push_back(line);
    }
    return page;
}

struct SameSize {
    const char *name;
    int xScale, yScale;          // 1: 300 dpi, 2: 600, 4: 1200
    Depth depth;
};

const SameSize kSameSize[] = {
    {"Black1At300", 1, 1, Depth::kBlack1},
    {"Gray8At300", 1, 1, Depth::kGray8},
    {"Black1At600", 2, 2, Depth::kBlack1},
    {"Gray16At600", 2, 2, Depth::kGray16},
    {"Gray8At1200", 4, 4, Depth::kGray8},
    {"Black1At1200", 4, 4, Depth::kBlack1},
    {"Gray16At1200", 4, 4, Depth::kGray16},
    {"Gray8At600x300", 2, 1, Depth::kGray8},
    {"Black1At1200x600", 4, 2, Depth::kBlack1},
};

TEST(FilterResolution, EveryResolutionAndDepthPrintsTheSamePage)
{
    const std::string dir = ScratchDir("resolution");
    const Pixels picture = Picture(150, 90);
    // The page of record: 8-bit gray at 600 dpi, printed since the start.
    WriteRaster(dir + "/record.ras", {PageOf(picture, 2, 2, Depth::kGray8)});
    FilterRun record = RunFilter(dir + "/record.ras", "");
    ASSERT_TRUE(record.exit.exited && record.exit.code == 0) << record.messages;
    std::vector<StreamPage> decoded;
    std::string error;
    ASSERT_TRUE(Decode(record.stream, Selection{}, &decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), 1u);
    InkBox ink = InkBoxOf(decoded[0], PlanesOf(Selection{}).bits);
    EXPECT_EQ(ink.right - ink.left + 1, 300);
    EXPECT_EQ(ink.bottom - ink.top + 1, 180);
    for (const SameSize &c : kSameSize) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".ras";
        WriteRaster(path, {PageOf(picture, c.xScale, c.yScale, c.depth)}, CUPS_RASTER_WRITE_PWG);
        FilterRun run = RunFilter(path, "");
        ASSERT_TRUE(run.exit.exited && run.exit.code == 0) << run.messages;
        EXPECT_TRUE(run.stream == record.stream)
            << run.stream.size() << " bytes against " << record.stream.size() << "\n" << run.messages;
    }
}

// A four-inch square prints four inches wide at any resolution: exactly
// where the resolution divides 600, within a dot where it does not.
TEST(FilterResolution, FourInchSquareIsFourInchesAtAnyResolution)
{
    const std::string dir = ScratchDir("four-inch");
    for (unsigned dpi : {150u, 300u, 360u, 600u, 720u, 1200u}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        const unsigned side = 4 * dpi;
        RasterPage page;
        page.header = HeaderOf(CUPS_CSPACE_K, 1, CUPS_ORDER_CHUNKED, side, side);
        page.header.HWResolution[0] = page.header.HWResolution[1] = dpi;
        // A frame four pixels thick, so that averaging at 720 keeps it inked.
        for (unsigned y = 0; y < side; y++) {
            std::vector<uint8_t> line(page.header.cupsBytesPerLine, 0);
            for (unsigned x = 0; x < side; x++)
                if (x < 4 || y < 4 || x >= side - 4 || y >= side - 4)
                    line[x / 8] |= uint8_t(0x80 >> (x % 8));
            page.lines.push_back(line);
        }
        const std::string path = dir + "/square" + std::to_string(dpi) + ".ras";
        WriteRaster(path, {page}, CUPS_RASTER_WRITE_COMPRESSED);
        FilterRun run = RunFilter(path, "InkbandPlaneSet=True InkbandQuality=15");
        ASSERT_TRUE(run.exit.exited && run.exit.code == 0) << run.messages;
        std::vector<StreamPage> decoded;
        std::string error;
        const Selection selection{.quality = 15, .planeSet = true};
        ASSERT_TRUE(Decode(run.stream, selection, &decoded, &error)) << error;
        ASSERT_EQ(decoded.size(), 1u);
        const InkBox ink = InkBoxOf(decoded[0], PlanesOf(selection).bits);
        ASSERT_FALSE(ink.empty);
        const int slack = 600 % dpi == 0 || dpi % 600 == 0 ? 0 : 1;
        EXPECT_EQ(ink.left, 0);
        EXPECT_EQ(ink.top, 0);
        EXPECT_NEAR(ink.right + 1, 2400, slack);
        EXPECT_NEAR(ink.bottom + 1, 2400, slack);
    }
}

// ---- a cancel in the middle of a page --------------------------------------------

// The largest page in a few compressed bytes: 32,000 x 472,440 1-bit black
// pixels, every line the same few dots, written a line at a time.
void WriteLongPage(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    ASSERT_NE(raster, nullptr);
    cups_page_header2_t header = HeaderOf(CUPS_CSPACE_K, 1, CUPS_ORDER_CHUNKED, 32000, 472440);
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &header));
    std::vector<uint8_t> line(header.cupsBytesPerLine, 0);
    for (size_t x = 0; x < line.size(); x += 97)
        line[x] = 0xF0;
    for (unsigned y = 0; y < header.cupsHeight; y++) {
        std::vector<uint8_t> copy = line;
        ASSERT_EQ(cupsRasterWritePixels(raster, copy.data(), unsigned(copy.size())),
                  unsigned(copy.size()));
    }
    cupsRasterClose(raster);
    close(fd);
}

TEST(FilterCancel, SigtermInTheMiddleOfAPageEndsWithinASecond)
{
    const std::string dir = ScratchDir("cancel-mid-page");
    const std::string raster = dir + "/long.ras";
    WriteLongPage(raster);
    // The raster as the file argument: the filter never waits for input,
    // so only its look between lines can see the cancel.
    int in = OpenFile("/dev/null", O_RDONLY);
    int out = OpenFile(dir + "/out.prn", O_WRONLY | O_CREAT | O_TRUNC);
    int err = OpenFile(dir + "/err.txt", O_WRONLY | O_CREAT | O_TRUNC);
    Spawned filter = Spawn(INKBAND_FILTER,
                           {"inkband-test", "42", "tester", "long", "1",
                            "InkbandPlaneSet=True InkbandQuality=15", raster},
                           FilterEnvironment(INKBAND_PPD), in, out, err);
    close(in);
    close(out);
    close(err);
    ASSERT_GT(filter.pid, 0);
    // Well into the page: its progress said at least once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    ASSERT_EQ(waitpid(filter.pid, &status, WNOHANG), 0) << "the filter ended before the cancel";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(filter.pid, SIGTERM), 0);
    // A filter that goes on with the page is stopped after a few seconds
    // rather than waited for (it would take minutes).
    double seconds = 0;
    while (waitpid(filter.pid, &status, WNOHANG) == 0 && seconds < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    }
    if (seconds >= 5) {
        kill(filter.pid, SIGKILL);
        waitpid(filter.pid, &status, 0);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    Exit exit;
    exit.exited = WIFEXITED(status);
    exit.code = exit.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    const std::string messages = ReadText(dir + "/err.txt");
    EXPECT_LT(seconds, 1.0) << messages;
    EXPECT_TRUE(exit.exited && exit.code == 0) << messages;
    EXPECT_EQ(MessagesOf(messages, "ERROR: ").size(), 0u) << messages;
    EXPECT_NE(messages.find("INFO: Job cancelled: page 1 ends after "), std::string::npos) << messages;
    EXPECT_EQ(MessagesOf(messages, "INFO: ").back(), "Job cancelled");
    // The stream ends on a whole page that the printer can read.
    std::vector<StreamPage> decoded;
    std::string error;
    const std::vector<uint8_t> stream = ReadBytes(dir + "/out.prn");
    ASSERT_TRUE(Decode(stream, Selection{.quality = 15, .planeSet = true}, &decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_GT(decoded[0].lines, 0);
    EXPECT_LT(decoded[0].lines, 472440);
    std::filesystem::remove(raster);
}

} // namespace
