// The filter when the job goes wrong: broken and refused input, options and
// selections end in an ERROR: line and exit status 1, never a crash; a
// cancelled job ends its page as a finished page would end.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// An RGB page whose every line holds some ink.
RasterPage RgbPage(unsigned width, unsigned height)
{
    RasterPage page;
    page.header = HeaderOf(CUPS_CSPACE_RGB, 8, CUPS_ORDER_CHUNKED, width, height);
    for (unsigned y = 0; y < height; y++) {
        std::vector<uint8_t> line(page.header.cupsBytesPerLine);
        for (size_t i = 0; i < line.size(); i++)
            line[i] = uint8_t((i * 13 + y * 7) % 256);
        page.lines.push_back(line);
    }
    return page;
}

// A page of a form the filter does not take, with lines of its size.
RasterPage PageOfForm(cups_cspace_t space, unsigned bits, cups_order_t order)
{
    RasterPage page;
    page.header = HeaderOf(space, bits, order, 20, 4);
    page.lines.assign(4, std::vector<uint8_t>(page.header.cupsBytesPerLine, 0x55));
    return page;
}

// The header of a gray page and none of its lines: all a hostile raster
// needs to claim a page.  topPoints of white above the raster are asked
// for by an imaging box on Letter paper.
RasterPage HeaderOnly(unsigned width, unsigned height, float topPoints)
{
    RasterPage page;
    page.header = HeaderOf(CUPS_CSPACE_W, 8, CUPS_ORDER_CHUNKED, width, height);
    if (topPoints > 0) {
        page.header.cupsPageSize[0] = 612;
        page.header.cupsPageSize[1] = 792;
        page.header.cupsImagingBBox[2] = 612;
        page.header.cupsImagingBBox[3] = 792 - topPoints;
    }
    return page;
}

// The raster bytes of pages.
std::vector<uint8_t> RasterBytes(const std::string &dir, const std::vector<RasterPage> &pages,
                                 cups_mode_t mode = CUPS_RASTER_WRITE)
{
    WriteRaster(dir + "/whole.ras", pages, mode);
    return ReadBytes(dir + "/whole.ras");
}

// The first part of bytes: what a rasterizer that died midway leaves.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep)
{
    bytes.resize(std::min(bytes.size(), keep));
    return bytes;
}

std::vector<uint8_t> Text(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct Failure {
    const char *name;
    std::function<std::vector<uint8_t>(const std::string &dir)> raster;
    const char *options;
    const char *pattern;        // in an ERROR: line (ECMAScript)
    std::pair<const char *, const char *> ppdEdit = {nullptr, nullptr};
    const char *fileArgument = nullptr;  // a file of the test's directory, instead of standard input
};

void PrintTo(const Failure &f, std::ostream *os)
{
    *os << f.name;
}

const Failure kFailures[] = {
    {"CutInThePixels",
     [](const std::string &d) {
         // Twenty lines of 90 bytes and half of the next are left.
         std::vector<uint8_t> whole = RasterBytes(d, {RgbPage(30, 40)});
         return Cut(whole, whole.size() - 90 * 20 + 45);
     },
     "", "page 1: the raster ends at line 20 of 40"},
    {"CutInACompressedSecondPage",
     [](const std::string &d) {
         std::vector<uint8_t> whole = RasterBytes(d, {RgbPage(30, 40), RgbPage(30, 40)},
                                                  CUPS_RASTER_WRITE_COMPRESSED);
         return Cut(whole, whole.size() - 200);
     },
     "", "page 2: the raster ends at line [0-9]+ of 40"},
    {"CieLab", [](const std::string &d) { return RasterBytes(d, {PageOfForm(CUPS_CSPACE_CIELab, 8, CUPS_ORDER_CHUNKED)}); },
     "", "page 1: colour space CIELab, 8 bits per colour, chunky is not taken"},
    {"SixteenBitCmyk", [](const std::string &d) { return RasterBytes(d, {PageOfForm(CUPS_CSPACE_CMYK, 16, CUPS_ORDER_CHUNKED)}); },
     "", "colour space CMYK, 16 bits per colour, chunky is not taken"},
    {"PlanarCmyk", [](const std::string &d) { return RasterBytes(d, {PageOfForm(CUPS_CSPACE_CMYK, 8, CUPS_ORDER_PLANAR)}); },
     "", "colour space CMYK, 8 bits per colour, planar is not taken"},
    {"GoodPageThenRgba",
     [](const std::string &d) { return RasterBytes(d, {RgbPage(30, 8), PageOfForm(CUPS_CSPACE_RGBA, 8, CUPS_ORDER_CHUNKED)}); },
     "", "page 2: colour space RGBA"},
    {"WiderThanABandSlot", [](const std::string &d) { return RasterBytes(d, {RgbPage(8001, 2)}); },
     "", "page 1: 8001 pixels wide; at 4 bits per pixel a line takes at most 8000 pixels"},
    {"WiderThanAnyLine", [](const std::string &d) { return RasterBytes(d, {RgbPage(40000, 1)}); },
     "InkbandPlaneSet=True InkbandQuality=15", "40000 x 1 pixels is not taken; a page has 1 to 32000 pixels a line"},
    {"LongerThanTheLongestPage",
     [](const std::string &d) { return RasterBytes(d, {HeaderOnly(10, 472441, 0)}, CUPS_RASTER_WRITE_COMPRESSED); },
     "", "page 1: a page of 10 x 472441 pixels is not taken; a page has 1 to 32000 pixels a line and 1 to "
         "472440 lines \\(20 m at 600 dpi\\)"},
    {"PlacedPastTheLongestPage",
     [](const std::string &d) { return RasterBytes(d, {HeaderOnly(10, 472000, 100)}, CUPS_RASTER_WRITE_COMPRESSED); },
     "", "page 1: 10 x 472000 pixels placed 0 pixels from the left and 833 from the top make a page "
         "of 10 x 472833; the widest page is 32000 pixels, the longest 472440 lines"},
    {"BitsPerPixelOfAnotherForm",
     [](const std::string &d) {
         // Sizes that agree with each other, but not with the colour space.
         RasterPage page = RgbPage(30, 4);
         page.header.cupsBitsPerPixel = 32;
         page.header.cupsBytesPerLine = 120;
         page.lines.assign(4, std::vector<uint8_t>(120, 0x33));
         return RasterBytes(d, {page});
     },
     "", "RGB, 8 bits per colour, chunky with 32 bits per pixel and 120 bytes per line of 30 "
         "pixels; that form has 24 and 90"},
    {"HeaderThatCupsRefuses",
     [](const std::string &d) {
         RasterPage bad = RgbPage(30, 4);
         bad.header.cupsBitsPerPixel = 32;     // 30 pixels of 32 bits are not 90 bytes
         return RasterBytes(d, {RgbPage(30, 4), bad});
     },
     "", "page 2: the raster goes on, but CUPS refuses its page header"},
    {"NoPages", [](const std::string &d) { return RasterBytes(d, {}); },
     "", "No pages found"},
    {"NothingAtAll", [](const std::string &) { return std::vector<uint8_t>(); },
     "", "^No raster arrived: an earlier filter of the job failed"},
    {"EmptyFile", [](const std::string &) { return std::vector<uint8_t>(); },
     "", "/job.ras is empty: no raster to print", {nullptr, nullptr}, "job.ras"},
    {"PrintQualityWord", [](const std::string &d) { return RasterBytes(d, {RgbPage(30, 8)}); },
     "cupsPrintQuality=Best", "option cupsPrintQuality=Best: cupsPrintQuality takes Draft, Normal or High"},
    {"PostScript", [](const std::string &) { return Text("%!PS-Adobe-3.0\nshowpage\n"); },
     "", "standard input is not CUPS raster"},
    {"UnknownModel", [](const std::string &d) { return RasterBytes(d, {RgbPage(30, 8)}); },
     "InkbandModel=239", "option InkbandModel=239: InkbandModel takes 237 or 238"},
    {"NotABoolean", [](const std::string &d) { return RasterBytes(d, {RgbPage(30, 8)}); },
     "InkbandPlaneSet=maybe", "InkbandPlaneSet takes True or False"},
    {"MediaCodeBeyondSixteenBits", [](const std::string &d) { return RasterBytes(d, {RgbPage(30, 8)}); },
     "MediaType=40000", "MediaType takes Plain, MediaTypeN or a media type code N from -32768 to 32767"},
    {"BadPpdDefault", [](const std::string &d) { return RasterBytes(d, {RgbPage(30, 8)}); },
     "", "PPD default InkbandBands=12: InkbandBands takes 16 or 8",
     {"*DefaultInkbandBands: 16", "*DefaultInkbandBands: 12"}},
    {"MissingFile", [](const std::string &d) { return RasterBytes(d, {RgbPage(30, 8)}); },
     "", "/missing.ras: No such file or directory", {nullptr, nullptr}, "missing.ras"},
};

class FilterFailures : public testing::TestWithParam<Failure> {};

TEST_P(FilterFailures, ErrorLineAndExitStatusOne)
{
    const Failure &f = GetParam();
    std::string dir = ScratchDir(std::string("failure-") + f.name);
    std::string rasterPath = dir + "/job.ras";
    WriteBytes(rasterPath, f.raster(dir));
    std::string ppd = INKBAND_PPD;
    if (f.ppdEdit.first != nullptr) {
        std::string text = ReadText(INKBAND_PPD);
        size_t at = text.find(f.ppdEdit.first);
        ASSERT_NE(at, std::string::npos) << "the PPD has no line " << f.ppdEdit.first;
        text.replace(at, std::string(f.ppdEdit.first).size(), f.ppdEdit.second);
        ppd = dir + "/edited.ppd";
        WriteBytes(ppd, std::vector<uint8_t>(text.begin(), text.end()));
    }
    FilterRun run = f.fileArgument == nullptr
        ? RunFilter(rasterPath, f.options, ppd)
        : RunFilter(dir + "/" + f.fileArgument, f.options, ppd, true);
    EXPECT_TRUE(run.exit.exited) << "ended by signal " << run.exit.code << ":\n" << run.messages;
    EXPECT_EQ(run.exit.code, 1) << run.messages;
    std::vector<std::string> errors = MessagesOf(run.messages, "ERROR: ");
    ASSERT_EQ(errors.size(), 1u) << run.messages;
    EXPECT_TRUE(std::regex_search(errors[0], std::regex(f.pattern)))
        << "'" << errors[0] << "' lacks '" << f.pattern << "'";
    EXPECT_EQ(LinesWithoutSchedulerPrefix(run.messages), "");
}

INSTANTIATE_TEST_SUITE_P(Input, FilterFailures, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<Failure> &row) { return row.param.name; });

TEST(FilterArguments, FewerThanFiveOrMoreThanSixAreAUsageError)
{
    std::string dir = ScratchDir("arguments");
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"q", "1", "user", "title", "1"},
          std::vector<std::string>{"q", "1", "user", "title", "1", "", "a.ras", "b.ras"}}) {
        int in = OpenFile("/dev/null", O_RDONLY);
        int out = OpenFile(dir + "/out", O_WRONLY | O_CREAT | O_TRUNC);
        Exit exit = Wait(Spawn(INKBAND_FILTER, argv, FilterEnvironment(INKBAND_PPD), in, out, out));
        close(in);
        close(out);
        EXPECT_TRUE(exit.exited && exit.code == 1) << argv.size() << " arguments: exit " << exit.code;
        EXPECT_EQ(ReadText(dir + "/out"),
                  "Usage: rastertoinkband job user title copies options [file]\n");
    }
}

// The filter fed through a pipe as a rasterizer feeds it: the header and
// the first lines of a page written, its messages read as they come.
struct PipedFilter {
    Spawned filter;
    int input = -1;             // the write end of its standard input
    int messages = -1;          // the read end of its standard error
    std::string said;
};

void StartPiped(const std::string &dir, RasterPage page, unsigned lines, PipedFilter *p)
{
    int input[2], messages[2];
    OpenPipe(input);
    OpenPipe(messages);
    int out = OpenFile(dir + "/job.prn", O_WRONLY | O_CREAT | O_TRUNC);
    p->filter = Spawn(INKBAND_FILTER, {"q", "7", "user", "title", "1", ""},
                      FilterEnvironment(INKBAND_PPD), input[0], out, messages[1]);
    close(input[0]);
    close(out);
    close(messages[1]);
    p->input = input[1];
    p->messages = messages[0];
    cups_raster_t *raster = cupsRasterOpen(p->input, CUPS_RASTER_WRITE);
    ASSERT_NE(raster, nullptr);
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &page.header));
    for (unsigned y = 0; y < lines; y++)
        ASSERT_TRUE(cupsRasterWritePixels(raster, page.lines[y].data(), page.header.cupsBytesPerLine));
    cupsRasterClose(raster);
}

// Reads the filter's messages until text has come (or they end).
void ReadUntil(PipedFilter *p, const std::string &text)
{
    char buffer[4096];
    ssize_t got;
    while (p->said.find(text) == std::string::npos
           && (got = read(p->messages, buffer, sizeof buffer)) > 0)
        p->said.append(buffer, size_t(got));
    ASSERT_NE(p->said.find(text), std::string::npos) << p->said;
}

// SIGTERM, as the scheduler cancels; then every message and the exit.
Exit TermAndWait(PipedFilter *p)
{
    kill(p->filter.pid, SIGTERM);
    char buffer[4096];
    ssize_t got;
    while ((got = read(p->messages, buffer, sizeof buffer)) > 0)
        p->said.append(buffer, size_t(got));
    close(p->messages);
    Exit exit = Wait(p->filter);
    if (p->input >= 0)
        close(p->input);
    return exit;
}

// A fifth of a 400-line page (80 lines) is through once the filter says so.
const std::string kFifth = "ATTR: job-media-progress=20\n";

// Cancelling: the scheduler sends SIGTERM while the filter reads a page.
// The page must end as a page of the lines sent so far would end: the
// tool's stream of those lines.
TEST(FilterCancel, TermEndsThePageThroughItsNormalEnd)
{
    std::string dir = ScratchDir("cancel");
    const unsigned width = 50, height = 400, written = 100;
    RasterPage page = RgbPage(width, height);
    PipedFilter piped;
    StartPiped(dir, page, written, &piped);
    ReadUntil(&piped, kFifth);
    // The rasterizer in front stalls and keeps its end of the pipe open:
    // the filter must end without waiting for more raster.
    Exit exit = TermAndWait(&piped);
    const std::string &said = piped.said;
    EXPECT_TRUE(exit.exited && exit.code == 0) << "exit " << exit.code << ":\n" << said;
    EXPECT_EQ(MessagesOf(said, "ERROR: ").size(), 0u) << said;

    std::smatch ended;
    ASSERT_TRUE(std::regex_search(said, ended, std::regex("INFO: Job cancelled: page 1 ends after ([0-9]+) of 400 lines")))
        << said;
    int sent = std::stoi(ended[1]);
    EXPECT_GE(sent, int(height / 5));
    EXPECT_LE(sent, int(written));
    Pixels first;
    first.width = int(width);
    first.height = sent;
    for (int y = 0; y < sent; y++)
        first.data.insert(first.data.end(), page.lines[size_t(y)].begin(), page.lines[size_t(y)].end());
    std::string error;
    WritePnm(dir + "/first.ppm", first);
    ASSERT_TRUE(RunTool({"print", "-q", "--paper", "image", dir + "/first.ppm", "-o", dir + "/tool.prn"}, &error)) << error;
    EXPECT_TRUE(ReadBytes(dir + "/job.prn") == ReadBytes(dir + "/tool.prn"))
        << "the cancelled page is not the page of its " << sent << " lines";
    std::vector<StreamPage> decoded;
    EXPECT_TRUE(Decode(ReadBytes(dir + "/job.prn"), Selection{}, &decoded, &error)) << error;
}

} // namespace

namespace {

// A selection without inks prints with the nearest one that has them, and
// says so in a WARNING: line; nothing fails.
struct Fallback {
    const char *name;
    const char *options;
    Selection printed;
};

void PrintTo(const Fallback &f, std::ostream *os)
{
    *os << f.name;
}

const Fallback kFallbacks[] = {
    // Media 18 of model 237 has quality 10 only.
    {"QualityTheMediaLacks", "InkbandModel=237 MediaType=18 InkbandQuality=0",
     Selection{.model = 237, .media = 18, .quality = 10}},
    // Between 0 and 10, the lower.
    {"QualityBetweenTwo", "InkbandModel=237 MediaType=26 InkbandQuality=5",
     Selection{.model = 237, .media = 26, .quality = 0}},
    // Media 7 has no inks on model 237 (the PPD forbids it; lp does not).
    {"MediaTheModelLacks", "InkbandModel=237 MediaType=MediaType7",
     Selection{.model = 237, .media = 0, .quality = 0}},
    {"MediaWithoutInks", "MediaType=33 InkbandQuality=10",
     Selection{.model = 238, .media = 0, .quality = 10}},
};

class FilterFallbacks : public testing::TestWithParam<Fallback> {};

TEST_P(FilterFallbacks, PrintsWithTheNearestSelectionAndWarns)
{
    const Fallback &f = GetParam();
    std::string dir = ScratchDir(std::string("fallback-") + f.name);
    WriteRaster(dir + "/job.ras", {RgbPage(40, 20)});
    FilterRun run = RunFilter(dir + "/job.ras", f.options);
    EXPECT_TRUE(run.exit.exited && run.exit.code == 0) << run.messages;
    EXPECT_EQ(MessagesOf(run.messages, "ERROR: ").size(), 0u) << run.messages;
    std::vector<std::string> warnings = MessagesOf(run.messages, "WARNING: ");
    ASSERT_EQ(warnings.size(), 1u) << run.messages;
    EXPECT_NE(warnings[0].find("has no plane configuration; printing with "
                               + DescribeSelection(f.printed) + " instead"),
              std::string::npos) << warnings[0];
    std::vector<StreamPage> decoded;
    std::string error;
    ASSERT_TRUE(Decode(run.stream, f.printed, &decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].planeLetters, PlanesOf(f.printed).letters);
}

INSTANTIATE_TEST_SUITE_P(Selections, FilterFallbacks, testing::ValuesIn(kFallbacks),
                         [](const testing::TestParamInfo<Fallback> &row) { return row.param.name; });

// The rasterizer in front is stopped first and its raster ends midway; the
// scheduler's SIGTERM reaches this filter a moment later.  That is a cancel:
// the page ends whole and no error is reported.
TEST(FilterCancel, RasterCutJustBeforeTermIsACancel)
{
    std::string dir = ScratchDir("cancel-late-term");
    PipedFilter piped;
    StartPiped(dir, RgbPage(50, 400), 100, &piped);
    close(piped.input);     // the rasterizer is gone
    piped.input = -1;
    ReadUntil(&piped, kFifth);
    usleep(300 * 1000);
    Exit exit = TermAndWait(&piped);
    const std::string &said = piped.said;
    EXPECT_TRUE(exit.exited && exit.code == 0) << "exit " << exit.code << ":\n" << said;
    EXPECT_EQ(MessagesOf(said, "ERROR: ").size(), 0u) << said;
    EXPECT_NE(said.find("INFO: Job cancelled: page 1 ends after 100 of 400 lines"), std::string::npos)
        << said;
    std::vector<StreamPage> decoded;
    std::string error;
    EXPECT_TRUE(Decode(ReadBytes(dir + "/job.prn"), Selection{}, &decoded, &error)) << error;
    EXPECT_EQ(decoded.size(), 1u);
}

} // namespace
