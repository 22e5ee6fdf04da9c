// A real job end to end: a PostScript file rendered by Ghostscript's cups
// device at 600 dpi, in each colour mode the PPD offers, piped into the
// filter as the scheduler pipes a rasterizer into it.  The stream must
// decode cleanly, page for page, with the job's planes, and the ink must
// land where the page has it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "pixel_pack.h"

namespace {

// Two pages: Letter with a red block, a black block, text and a gray bar;
// then a 4 x 6 in card with a black block.  Points from the bottom left.
const char kJob[] =
    "%!PS-Adobe-3.0\n"
    "%%Pages: 2\n"
    "%%EndComments\n"
    "%%Page: 1 1\n"
    "<< /PageSize [612 792] >> setpagedevice\n"
    "1 0 0 setrgbcolor 72 540 216 144 rectfill\n"
    "0 setgray 324 540 216 144 rectfill\n"
    "0 0.5 1 setrgbcolor /Helvetica findfont 48 scalefont setfont 72 300 moveto (inkband) show\n"
    "0.5 setgray 72 72 468 72 rectfill\n"
    "showpage\n"
    "%%Page: 2 2\n"
    "<< /PageSize [288 432] >> setpagedevice\n"
    "0 setgray 36 36 216 72 rectfill\n"
    "showpage\n"
    "%%EOF\n";

// Where to look, in pixels at 600 dpi from the top left.
struct Spot {
    int page;       // from 0
    int x, y;
    const char *what;
};
constexpr Spot kRedBlock = {0, 1500, 1500, "the red block"};
constexpr Spot kBlackBlock = {0, 3600, 1500, "the black block"};
constexpr Spot kPaper = {0, 4800, 300, "the paper at the top right"};
constexpr Spot kCardBlock = {1, 1200, 3000, "the black block of the card"};

// The level of plane at a spot of the decoded pages.
int LevelAt(const std::vector<StreamPage> &pages, int plane, const Spot &s, int bits)
{
    const auto &lines = pages[size_t(s.page)].lineBytes[size_t(plane)];
    if (size_t(s.y) >= lines.size())
        return 0;
    std::vector<uint8_t> padded(PackedBytes(s.x + 1, bits), 0);
    const std::vector<uint8_t> &line = lines[size_t(s.y)];
    std::copy(line.begin(), line.begin() + long(std::min(line.size(), padded.size())), padded.begin());
    std::vector<uint8_t> levels(size_t(s.x) + 1);
    UnpackPixels(levels.data(), padded.data(), s.x + 1, bits);
    return levels[size_t(s.x)];
}

// The PostScript of each *ColorModel choice of the PPD: what the
// scheduler's rasterizer runs before the job for that colour mode.
std::vector<std::pair<std::string, std::string>> ColorModels()
{
    std::vector<std::pair<std::string, std::string>> models;
    std::string ppd = ReadText(INKBAND_PPD);
    std::regex choice("\\*ColorModel ([A-Za-z0-9]+)/[^:]*: \"([^\"]*)\"");
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), choice), end; it != end; ++it)
        models.emplace_back((*it)[1], (*it)[2]);
    return models;
}

TEST(FilterGhostscript, RenderedJobThroughTheFilterInEveryColourMode)
{
    if (std::string(INKBAND_GHOSTSCRIPT).empty())
        GTEST_SKIP() << "Ghostscript (gs) was not found when the build was configured; "
                        "install ghostscript to print a rendered job end to end";
    std::string dir = ScratchDir("ghostscript");
    WriteBytes(dir + "/job.ps", std::vector<uint8_t>(kJob, kJob + sizeof kJob - 1));
    std::vector<std::pair<std::string, std::string>> models = ColorModels();
    ASSERT_EQ(models.size(), 2u) << "the PPD offers colour and grayscale";

    for (const auto &[model, setup] : models) {
        SCOPED_TRACE("ColorModel " + model);
        int raster[2];
        OpenPipe(raster);
        int null = OpenFile("/dev/null", O_RDONLY);
        int gsErr = OpenFile(dir + "/gs-" + model + ".err", O_WRONLY | O_CREAT | O_TRUNC);
        int out = OpenFile(dir + "/" + model + ".prn", O_WRONLY | O_CREAT | O_TRUNC);
        int err = OpenFile(dir + "/" + model + ".err", O_WRONLY | O_CREAT | O_TRUNC);
        Spawned gs = Spawn(INKBAND_GHOSTSCRIPT,
                           {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sstdout=%stderr",
                            "-sDEVICE=cups", "-r600", "-sOutputFile=-", "-c", setup, "-f",
                            dir + "/job.ps"},
                           FilterEnvironment(""), null, raster[1], gsErr);
        Spawned filter = Spawn(INKBAND_FILTER, {"inkband-test", "9", "user", "job.ps", "1", ""},
                               FilterEnvironment(INKBAND_PPD), raster[0], out, err);
        for (int fd : {raster[0], raster[1], null, gsErr, out, err})
            close(fd);
        Exit gsExit = Wait(gs);
        Exit filterExit = Wait(filter);
        std::string messages = ReadText(dir + "/" + model + ".err");
        ASSERT_TRUE(gsExit.exited && gsExit.code == 0) << ReadText(dir + "/gs-" + model + ".err");
        ASSERT_TRUE(filterExit.exited && filterExit.code == 0) << messages;
        EXPECT_EQ(MessagesOf(messages, "PAGE: "), (std::vector<std::string>{"1 1", "2 1"}));
        EXPECT_EQ(LinesWithoutSchedulerPrefix(messages), "");

        std::vector<StreamPage> pages;
        std::string error;
        ASSERT_TRUE(Decode(ReadBytes(dir + "/" + model + ".prn"), Selection{}, &pages, &error))
            << error;
        ASSERT_EQ(pages.size(), 2u);
        JobPlanes planes = PlanesOf(Selection{});
        const int heights[2] = {6600, 3600};    // Letter and 4 x 6 in at 600 dpi
        for (size_t p = 0; p < 2; p++) {
            EXPECT_EQ(pages[p].planeLetters, planes.letters) << "page " << p + 1;
            EXPECT_EQ(pages[p].bandHeight, 16);
            EXPECT_GT(pages[p].lines, 0);
            EXPECT_LE(pages[p].lines, (heights[p] + 15) / 16 * 16) << "page " << p + 1;
        }
        const int K = int(planes.letters.find('K'));
        for (const Spot &black : {kBlackBlock, kCardBlock})
            EXPECT_EQ(LevelAt(pages, K, black, planes.bits), planes.levels[K] - 1) << black.what;
        for (int i = 0; i < planes.count; i++)
            EXPECT_EQ(LevelAt(pages, i, kPaper, planes.bits), 0)
                << kPaper.what << ", plane " << planes.letters[size_t(i)];
        if (model == "RGB") {
            // Red is full magenta and yellow ink, and nothing else.
            for (int i = 0; i < planes.count; i++) {
                char ink = planes.letters[size_t(i)];
                int full = ink == 'M' || ink == 'Y' ? planes.levels[i] - 1 : 0;
                EXPECT_EQ(LevelAt(pages, i, kRedBlock, planes.bits), full)
                    << kRedBlock.what << ", plane " << ink;
            }
        }
    }
}

} // namespace
