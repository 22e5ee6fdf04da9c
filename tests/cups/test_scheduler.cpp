// The CUPS path as a user meets it: a private scheduler, a file: queue made
// as the README makes it (lpadmin -m with the model lpinfo -m lists), and
// jobs sent with lp through the system's own rasterizers into the built
// filter.  Pages must land where the rasterizer's header puts them, IPP
// print-quality must pick the quality code, a selection without inks must
// print with a warning, and cancelling during a page must never log an
// error nor leave half a page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "png_write.h"
#include "scheduler.h"

namespace {

class Scheduler : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why = PrivateScheduler::CannotRun();
        if (!why.empty())
            GTEST_SKIP() << why;
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string error;
        ASSERT_TRUE(cupsd_.Start(ScratchDir("scheduler-" + name), &error)) << error;
        output_ = cupsd_.Dir() + "/out/inkband.prn";
        std::string said;
        ASSERT_TRUE(cupsd_.Command("lpadmin", {"-p", "inkband", "-E", "-v", "file://" + output_,
                                               "-m", "inkband.ppd"}, &said)) << said;
    }

    // Sends a job and waits for its end; the job id, or -1 after a failure.
    int PrintAndWait(const std::string &file, const std::vector<std::string> &options,
                     int wantedState = IPP_JSTATE_COMPLETED)
    {
        std::string said;
        int job = cupsd_.Submit("inkband", options, file, &said);
        EXPECT_GT(job, 0) << said;
        if (job <= 0)
            return -1;
        JobStatus status = cupsd_.WaitForEnd(job, 120);
        EXPECT_EQ(status.state, wantedState) << status.reasons << "\n" << cupsd_.JobLog(job);
        return status.state == wantedState ? job : -1;
    }

    // The queue's stream of the last job, decoded for selection.
    std::vector<StreamPage> Decoded(const Selection &selection)
    {
        std::vector<StreamPage> pages;
        std::string error;
        EXPECT_TRUE(Decode(ReadBytes(output_), selection, &pages, &error)) << error;
        return pages;
    }

    // The job log once the filter has ended: a cancelled job is cancelled
    // at once, while its filters are still stopping.
    std::string LogOnceFilterEnded(int job)
    {
        std::regex ended("PID [0-9]+ \\([^)]*/rastertoinkband\\) (exited|stopped|crashed|was terminated)");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string log = cupsd_.JobLog(job);
        while (!std::regex_search(log, ended) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            log = cupsd_.JobLog(job);
        }
        EXPECT_TRUE(std::regex_search(log, ended)) << log;
        return log;
    }

    // The job log's lines at error level ("E [date] [Job N] ...").
    std::string ErrorLines(int job)
    {
        std::string lines, line;
        std::istringstream log(cupsd_.JobLog(job));
        while (std::getline(log, line))
            if (line.rfind("E ", 0) == 0)
                lines += line + "\n";
        return lines;
    }

    PrivateScheduler cupsd_;
    std::string output_;
};

// A Letter PDF with a black frame 20 points wide at the paper's edges:
// whatever the rasterizer images of the page, its ink reaches the raster's
// edges.
std::string FramedPdf(const std::string &dir)
{
    std::string ps = dir + "/frame.ps", pdf = dir + "/frame.pdf";
    std::string text = "%!PS\n0 setgray 0 0 612 20 rectfill 0 772 612 20 rectfill "
                       "0 0 20 792 rectfill 592 0 20 792 rectfill\n"
                       "/Helvetica findfont 36 scalefont setfont 100 400 moveto (inkband) show\n"
                       "showpage\n";
    WriteBytes(ps, std::vector<uint8_t>(text.begin(), text.end()));
    int in = OpenFile("/dev/null", O_RDONLY), err = OpenFile(dir + "/gs.err", O_WRONLY | O_CREAT | O_TRUNC);
    Exit exit = Wait(Spawn(INKBAND_GHOSTSCRIPT, {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER",
                                                 "-sDEVICE=pdfwrite", "-dDEVICEWIDTHPOINTS=612",
                                                 "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA",
                                                 "-sOutputFile=" + pdf, ps},
                           FilterEnvironment(""), in, err, err));
    close(in);
    close(err);
    EXPECT_TRUE(exit.exited && exit.code == 0) << ReadText(dir + "/gs.err");
    return pdf;
}

// A photo of width x height pixels: a black frame of 4 pixels around colour.
std::string FramedPng(const std::string &dir, int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            bool frame = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
            uint8_t *p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = uint8_t(frame ? 0 : x * 255 / width);
            p[1] = uint8_t(frame ? 0 : y * 255 / height);
            p[2] = uint8_t(frame ? 0 : 160);
        }
    std::string path = dir + "/photo.png", error;
    EXPECT_TRUE(WritePngFile(path, pixels.data(), width, height, 3, &error)) << error;
    return path;
}

// The numbers of the filter's page line in a job log.
struct LoggedPage {
    int width = 0, height = 0, left = -1, top = -1;
};

LoggedPage PageOfLog(const std::string &log)
{
    std::smatch m;
    LoggedPage page;
    if (std::regex_search(log, m, std::regex("page 1: ([0-9]+) x ([0-9]+) pixels at 600 x 600 dpi, "
                                             "[^\\n]*placed ([0-9]+) pixels from the left and "
                                             "([0-9]+) from the top")))
        page = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    return page;
}

int Pixels600(double points)
{
    return int(std::lround(points * 600 / 72));
}

TEST_F(Scheduler, QueueFromTheModelShowsQualitiesAndMediaToIpp)
{
    std::string said;
    ASSERT_TRUE(cupsd_.Command("lpinfo", {"-m"}, &said)) << said;
    EXPECT_NE(said.find("inkband.ppd Inkband Inkjet"), std::string::npos) << said;
    EXPECT_EQ(cupsd_.PrinterAttribute("inkband", "print-quality-supported"), "3,4,5");
    std::string types = cupsd_.PrinterAttribute("inkband", "media-type-supported");
    EXPECT_NE(types.find("stationery,"), std::string::npos) << types;
    EXPECT_NE(types.find("media-type-28"), std::string::npos) << types;
    // Keywords, never bare codes.
    EXPECT_FALSE(std::regex_search(types, std::regex("(^|,)[0-9]"))) << types;
}

TEST_F(Scheduler, PdfAndPhotoLandWhereTheHeaderSays)
{
    if (std::string(INKBAND_GHOSTSCRIPT).empty())
        GTEST_SKIP() << "Ghostscript is not installed";
    const PpdPaper letter = PpdPapers(INKBAND_PPD)["Letter"];
    ASSERT_GT(letter.top, 0);

    // The PDF: the rasterizer images the imageable area, placed at its corner.
    int job = PrintAndWait(FramedPdf(cupsd_.Dir()), {"PageSize=Letter"});
    ASSERT_GT(job, 0);
    LoggedPage page = PageOfLog(cupsd_.JobLog(job));
    EXPECT_EQ(page.left, Pixels600(letter.left)) << cupsd_.JobLog(job);
    EXPECT_EQ(page.top, Pixels600(letter.length - letter.top));
    EXPECT_NEAR(page.width, Pixels600(letter.right - letter.left), 1);
    std::vector<StreamPage> pages = Decoded(Selection{});
    ASSERT_EQ(pages.size(), 1u);
    InkBox ink = InkBoxOf(pages[0], PlanesOf(Selection{}).bits);
    EXPECT_EQ(ink.left, page.left);
    EXPECT_EQ(ink.top, page.top);
    EXPECT_EQ(ink.right, page.left + page.width - 1);
    EXPECT_EQ(ink.bottom, page.top + page.height - 1);

    // The photo at 150 pixels an inch: 400 x 300 pixels are 192 x 144
    // points, centred in the imageable area.
    job = PrintAndWait(FramedPng(cupsd_.Dir(), 400, 300), {"PageSize=Letter", "ppi=150"});
    ASSERT_GT(job, 0);
    pages = Decoded(Selection{});
    ASSERT_EQ(pages.size(), 1u);
    ink = InkBoxOf(pages[0], PlanesOf(Selection{}).bits);
    double centreX = (letter.left + letter.right) / 2, centreY = letter.length - (letter.bottom + letter.top) / 2;
    EXPECT_NEAR(ink.left, Pixels600(centreX - 96), 2) << cupsd_.JobLog(job);
    EXPECT_NEAR(ink.right, Pixels600(centreX + 96) - 1, 2);
    EXPECT_NEAR(ink.top, Pixels600(centreY - 72), 2);
    EXPECT_NEAR(ink.bottom, Pixels600(centreY + 72) - 1, 2);
}

TEST_F(Scheduler, PrintQualityPicksTheNearestCode)
{
    struct Row {
        const char *quality;            // IPP print-quality
        std::vector<std::string> options;
        Selection printed;
        const char *word;
    };
    const Row rows[] = {
        {"3", {}, Selection{.quality = 15}, "Draft"},
        {"4", {}, Selection{.quality = 0}, "Normal"},
        {"5", {}, Selection{.quality = 10}, "High"},
        // Media 28 of model 237 has codes 0 and 10: draft takes 10.
        {"3", {"InkbandModel=237", "media-type=media-type-28"},
         Selection{.model = 237, .media = 28, .quality = 10}, "Draft"},
    };
    std::string photo = FramedPng(cupsd_.Dir(), 120, 90);
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("print-quality=") + row.quality + " " + row.word);
        std::vector<std::string> options = {"PageSize=4x6", std::string("print-quality=") + row.quality};
        options.insert(options.end(), row.options.begin(), row.options.end());
        int job = PrintAndWait(photo, options);
        ASSERT_GT(job, 0);
        std::string log = cupsd_.JobLog(job);
        EXPECT_NE(log.find("InkbandModel=" + std::to_string(row.printed.model) + " MediaType="
                           + std::to_string(row.printed.media)), std::string::npos) << log;
        EXPECT_NE(log.find("InkbandQuality=" + std::to_string(row.printed.quality)
                           + " (quality from print quality " + row.word + " option)"),
                  std::string::npos) << log;
        std::vector<StreamPage> pages = Decoded(row.printed);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].planeLetters, PlanesOf(row.printed).letters);
    }
}

TEST_F(Scheduler, SelectionWithoutInksPrintsWithAWarning)
{
    // The PPD forbids media 7 on model 237; lp does not.
    int job = PrintAndWait(FramedPng(cupsd_.Dir(), 120, 90),
                           {"PageSize=4x6", "InkbandModel=237", "MediaType=7"});
    ASSERT_GT(job, 0);
    std::string log = cupsd_.JobLog(job);
    Selection plain{.model = 237};
    EXPECT_TRUE(std::regex_search(log, std::regex("\\nW [^\\n]*model 237, media 7, plane set 0, quality 0 "
                                                  "has no plane configuration; printing with "
                                                  + DescribeSelection(plain) + " instead")))
        << log;
    EXPECT_EQ(ErrorLines(job), "");
    std::vector<StreamPage> pages = Decoded(plain);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].planeLetters, PlanesOf(plain).letters);
}

// The rasterizer in front fails (a PNG cut short): the filter gets no
// raster and says that, not that its input is no raster.
TEST_F(Scheduler, NoRasterFromAFailedRasterizerIsSaidSo)
{
    std::vector<uint8_t> png = ReadBytes(FramedPng(cupsd_.Dir(), 120, 90));
    png.resize(60);
    std::string cut = cupsd_.Dir() + "/cut.png", said;
    WriteBytes(cut, png);
    int job = cupsd_.Submit("inkband", {}, cut, &said);
    ASSERT_GT(job, 0) << said;
    // A failed filter stops the job (or aborts it, by the queue's policy).
    JobStatus status = cupsd_.WaitForEnd(job, 60, IPP_JSTATE_STOPPED);
    EXPECT_GE(status.state, IPP_JSTATE_STOPPED);
    EXPECT_NE(status.state, IPP_JSTATE_COMPLETED);
    std::string log = cupsd_.JobLog(job);
    EXPECT_NE(ErrorLines(job).find("No raster arrived: an earlier filter of the job failed"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("is not CUPS raster"), std::string::npos) << log;
    EXPECT_NE(cupsd_.PrinterAttribute("inkband", "printer-state-message").find("No raster arrived"),
              std::string::npos);
}

// Ten cancels, each once the filter is into the page: the job ends
// cancelled, no error is logged, and the stream holds the page up to where
// it was cut, ended as a whole page.
TEST_F(Scheduler, CancelDuringAPageTenTimes)
{
    if (std::string(INKBAND_GHOSTSCRIPT).empty())
        GTEST_SKIP() << "Ghostscript is not installed";
    std::string pdf = FramedPdf(cupsd_.Dir());
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("cancel " + std::to_string(round + 1));
        std::string said;
        int job = cupsd_.Submit("inkband", {"PageSize=Letter"}, pdf, &said);
        ASSERT_GT(job, 0) << said;
        // Into the page: the filter reports each tenth.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        JobStatus status = cupsd_.Status(job);
        while ((status.mediaProgress < 10 || status.mediaProgress >= 100)
               && status.state < IPP_JSTATE_CANCELED && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            status = cupsd_.Status(job);
        }
        ASSERT_EQ(status.state, IPP_JSTATE_PROCESSING) << "the job never got into its page";
        ASSERT_TRUE(cupsd_.Command("cancel", {std::to_string(job)}, &said)) << said;
        status = cupsd_.WaitForEnd(job, 60);
        EXPECT_EQ(status.state, IPP_JSTATE_CANCELED) << status.reasons;
        std::string log = LogOnceFilterEnded(job);
        EXPECT_NE(log.find("rastertoinkband) exited with no errors"), std::string::npos) << log;
        EXPECT_EQ(ErrorLines(job), "") << log;
        EXPECT_EQ(log.find("ERROR:"), std::string::npos) << log;
        // The filter ended the page through its page end.
        EXPECT_TRUE(std::regex_search(log, std::regex("Job cancelled: page 1 ends after [0-9]+ of")))
            << log;
        // Whole pages only: the stream parses to its end.
        std::vector<StreamPage> pages = Decoded(Selection{});
        EXPECT_LE(pages.size(), 1u);
    }
}

} // namespace
