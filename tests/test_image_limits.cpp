// test_image_limits.cpp -- hostile images printed within a bound of memory
//
// Each row is a small file whose header claims a page of hundreds of
// millions of pixels, or whose data ends early.  It is printed on Letter
// at the job's resolution in a forked child, all its rows read, and what
// came back is checked: printed or refused as expected, with the reason,
// within a peak of memory far below what the claim would take whole, and
// where the header alone decides, at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "document.h"
#include "hostile_images.h"
#include "peak_memory.h"

namespace {

using namespace hostile;

// Under AddressSanitizer every allocation carries a shadow and a
// quarantine, so the same work takes more.
#if defined(__SANITIZE_ADDRESS__)
#define INKBAND_LIMITS_SHADOWED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKBAND_LIMITS_SHADOWED 1
#endif
#endif
#ifdef INKBAND_LIMITS_SHADOWED
constexpr int64_t kPrintBytes = int64_t(600) << 20;
constexpr int64_t kHeaderBytes = int64_t(160) << 20;
#else
// A page of Letter at 600 dpi is 94 MB of RGB rows: the placed picture
// and what the reader keeps of a larger one stay within this.
constexpr int64_t kPrintBytes = int64_t(300) << 20;
// What a refusal or a sheet's header costs: no pixels at all.
constexpr int64_t kHeaderBytes = int64_t(24) << 20;
#endif
constexpr double kHeaderSeconds = 5;

// Under valgrind, decoding a few hundred million pixels takes many
// minutes, and its memory is not the program's own: only the refusals,
// which decode nothing, are run there.
bool UnderValgrind()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

struct Outcome {
    bool ran = false;
    bool ok = false;
    int pageWidth = 0;
    double seconds = 0;
    int64_t growth = -1;
    std::string message;
};

// What the child sends back.
struct Report {
    int ok;
    int pageWidth;
    double seconds;
    int64_t growth;
    char message[400];
};

// Prints path on setup in a forked child: every page and all its rows, or
// with headerOnly, up to the first page's header.
Outcome PrintInChild(const std::string &path, const PageSetup &setup, bool headerOnly)
{
    int fds[2];
    Outcome outcome;
    if (pipe(fds) != 0)
        return outcome;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return outcome;
    if (child == 0) {
        close(fds[0]);
        const int64_t before = ResidentKilobytes();
        const auto start = std::chrono::steady_clock::now();
        Report report = {};
        std::string error;
        bool ok = false;
        auto doc = OpenDocument(path, setup, &error);
        if (doc != nullptr) {
            PageInfo page;
            ok = true;
            while (ok && doc->NextPage(&page, &error)) {
                report.pageWidth = page.width;
                if (headerOnly)
                    break;
                std::vector<uint8_t> row(size_t(page.width) * size_t(page.channels));
                for (int y = 0; ok && y < page.height; y++)
                    ok = doc->ReadRow(row.data(), &error);
            }
            ok = ok && error.empty();
        }
        report.ok = ok;
        report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        report.growth = before < 0 ? -1 : std::max<int64_t>(0, (int64_t(usage.ru_maxrss) - before) * 1024);
        std::snprintf(report.message, sizeof report.message, "%s", error.c_str());
        ssize_t put = write(fds[1], &report, sizeof report);
        _exit(put == sizeof report ? 0 : 1);
    }
    close(fds[1]);
    Report report = {};
    bool got = read(fds[0], &report, sizeof report) == sizeof report;
    close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && got) {
        outcome.ran = true;
        outcome.ok = report.ok != 0;
        outcome.pageWidth = report.pageWidth;
        outcome.seconds = report.seconds;
        outcome.growth = report.growth;
        outcome.message = report.message;
    }
    return outcome;
}

std::string Scratch(const std::string &name, const std::string &bytes)
{
    const std::string dir = ::testing::TempDir() + "inkband-image-limits";
    EXPECT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

PageSetup Letter()
{
    PageSetup setup;
    setup.page = GeometryOf(Paper(), 600);
    return setup;
}

struct Row {
    const char *name;
    std::string (*make)();   // the file, made when the row runs
    bool prints;             // else refused
    const char *reason;      // part of the message of a refusal
    bool headerDecides;      // refused from the header, at once and with no pixels
};

TEST(ImageLimits, HostileFilesPrintOrAreRefusedWithinTheBound)
{
    const Row rows[] = {
        {"arithmetic progressive CMYK JPEG, no scan data",
         [] { return ArithmeticJpeg(18900, 18900, 4, true, "", true); }, false,
         "2726 MiB, more than the 256 MiB taken", true},
        {"arithmetic progressive RGB JPEG, no scan data",
         [] { return ArithmeticJpeg(18900, 18900, 3, true, "", true); }, false,
         "2044 MiB, more than the 256 MiB taken", true},
        {"arithmetic RGB JPEG, no scan data",
         [] { return ArithmeticJpeg(18900, 18900, 3, false, "", true); }, false,
         "its scans hold no image data", true},
        {"arithmetic RGB JPEG cut in its first scan",
         [] { return ArithmeticJpeg(18900, 18900, 3, false, std::string("\x12\x34\x56\x78", 4), false); },
         false, "file ends inside the image data", true},
        {"Huffman JPEG cut after 16 of 8000 rows", [] { return FlatJpeg(8000, 8000, 3, false, 16); }, false,
         "file ends inside the image data", true},
        {"flat arithmetic JPEG of 12000 x 12000", [] { return FlatJpeg(12000, 12000, 3, true); }, true, "",
         false},
        {"TIFF of 16384 x 16384 in one JPEG strip holding 16 rows", [] { return TiffOneJpegStrip(); },
         false, "file ends inside the image data", true},
        {"TIFF of 16384 x 16384 in strips that share their bytes", [] { return TiffSharedStrips(); }, true,
         "", false},
        {"TIFF of 4000 x 4000 RGBA in one strip", [] { return TiffRgbaStrip(4000, 4000); }, true, "", false},
        {"TIFF of 4200 x 4000 RGBA in one strip", [] { return TiffRgbaStrip(4200, 4000); }, false,
         "more than the 64 MiB taken", true},
        {"TIFF with a strip of no bytes", [] { return TiffCutStrips(5, false); }, false,
         "Invalid strip byte count 0", true},
        {"TIFF whose last strip runs past the end", [] { return TiffCutStrips(-1, true); }, false,
         "Read error", true},
        {"1-bit palette PNG with tRNS of 18000 x 18000", [] { return Png(18000, 18000, 1, 3, false, 18000); },
         true, "", false},
        {"interlaced 1-bit PNG with tRNS of 18000 x 18000",
         [] { return Png(18000, 18000, 1, 0, true, 18000); }, false,
         "held whole to be read, 617 MiB, more than the 256 MiB taken", true},
        {"PNG whose image data ends after 100 of 200 rows", [] { return Png(200, 200, 8, 0, false, 100); },
         false, "Not enough image data", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.headerDecides && UnderValgrind())
            continue;
        const Outcome out = PrintInChild(Scratch("hostile", row.make()), Letter(), false);
        ASSERT_TRUE(out.ran);
        EXPECT_EQ(out.ok, row.prints) << out.message;
        if (!row.prints) {
            EXPECT_NE(out.message.find(row.reason), std::string::npos) << out.message;
        }
        EXPECT_GE(out.growth, 0);
        EXPECT_LT(out.growth, row.headerDecides ? kHeaderBytes : kPrintBytes);
        if (row.headerDecides) {
            EXPECT_LT(out.seconds, kHeaderSeconds);
        }
    }
}

// An image that is the sheet ("image" paper) has its size known from the
// header: the page is announced before a pixel is decoded, so the caller's
// limits on the sheet refuse it for nothing.
TEST(ImageLimits, AnImageThatIsTheSheetIsSizedBeforeItIsDecoded)
{
    if (UnderValgrind())
        GTEST_SKIP() << "making the files takes minutes under valgrind";
    const struct {
        const char *name;
        std::string bytes;
        int width;
    } rows[] = {
        {"flat JPEG", FlatJpeg(12000, 12000, 3, true), 12000},
        {"TIFF in shared strips", TiffSharedStrips(), 16384},
        {"palette PNG", Png(18000, 18000, 1, 3, false, 18000), 18000},
    };
    PageSetup sheet;
    sheet.page.width = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome out = PrintInChild(Scratch("sheet", row.bytes), sheet, true);
        ASSERT_TRUE(out.ran);
        EXPECT_TRUE(out.ok) << out.message;
        EXPECT_EQ(out.pageWidth, row.width);
        EXPECT_LT(out.growth, kHeaderBytes);
        EXPECT_LT(out.seconds, kHeaderSeconds);
    }
}

// What cannot say its size (standard input, a device) is read up to a
// bound and refused beyond it, not held until memory runs out.
TEST(ImageLimits, AStreamWithoutEndIsRefusedAtItsBound)
{
    // A wrong verdict ends the child before it measures, so no measure
    // comes back.
    const int64_t growth = PeakGrowthBytes([] {
        std::vector<uint8_t> bytes;
        std::string error;
        const bool ok = ReadFileBytes("/dev/zero", &bytes, &error);
        if (ok || !bytes.empty() || error.find("more than 256 MiB, the most taken from a file that is not")
                                        == std::string::npos)
            _exit(3);
    });
    EXPECT_GE(growth, 0) << "/dev/zero was not refused at 256 MiB";
    // Under valgrind the process also holds memcheck's shadow of every byte
    // read, which the bound is not about; the verdict above still holds.
    if (!UnderValgrind()) {
        EXPECT_LT(growth, kPrintBytes);
    }
}

// Strips read band by band keep the page's order, whichever way the file's
// rows run: 40 rows in strips of 16, each row its own value.
TEST(ImageLimits, StripsReadBandByBandKeepThePageOrder)
{
    std::string data;
    for (int y = 0; y < 40; y++)
        data += std::string(8, char(y * 5));
    std::vector<uint32_t> offsets = {0, 128, 256}, counts = {128, 128, 64};
    for (const uint32_t orientation : {1u, 4u}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        std::vector<TiffField> fields = TiffPage(8, 40, 8, 1, 1, 1, 16, offsets, counts);
        fields.insert(fields.begin() + 6, TiffField{274, 3, {orientation}});
        const std::string tiff = Tiff(data, fields);
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t *>(tiff.data()), tiff.size(), &image, &error))
            << error;
        ASSERT_EQ(image.height, 40);
        for (int y = 0; y < 40; y++) {
            const int fileRow = orientation == 4 ? 39 - y : y;
            EXPECT_EQ(image.pixels[size_t(y) * 8], uint8_t(fileRow * 5)) << "row " << y;
        }
    }
}

// A picture reduced as it is read lands where the whole one does, with
// the same tones: upright and turned a quarter, with the boxes at its right
// and bottom edges only partly filled.
TEST(ImageLimits, AReducedPictureMatchesTheWholeOne)
{
    const PageGeometry sheet = GeometryOf(Paper(), 100);
    for (const auto &[width, height] : {std::pair{3001, 4003}, std::pair{4003, 3001}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Image whole;
        whole.width = width;
        whole.height = height;
        whole.channels = 1;
        std::string pnm = "P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const uint8_t v = uint8_t(((x / 300 + y / 200) % 2 ? 220 : 30) + x % 7);
                whole.pixels.push_back(v);
                pnm += char(v);
            }
        PlacedImage expected, reduced;
        std::string error;
        ASSERT_TRUE(PlaceOnPage(whole, sheet, Placement(), &expected, &error)) << error;
        auto rows = OpenImageRows(reinterpret_cast<const uint8_t *>(pnm.data()), pnm.size(), 0, &error);
        ASSERT_TRUE(rows) << error;
        ASSERT_TRUE(PlaceRowsOnPage(rows.get(), sheet, Placement(), &reduced, &error)) << error;
        ASSERT_EQ(reduced.x, expected.x);
        ASSERT_EQ(reduced.y, expected.y);
        ASSERT_EQ(reduced.width, expected.width);
        ASSERT_EQ(reduced.height, expected.height);
        ASSERT_EQ(reduced.pixels.size(), expected.pixels.size());
        int64_t total = 0;
        int worst = 0;
        for (size_t i = 0; i < expected.pixels.size(); i++) {
            const int d = std::abs(int(reduced.pixels[i]) - int(expected.pixels[i]));
            total += d;
            worst = std::max(worst, d);
        }
        // Tones agree; only pixels on an edge of the pattern, whose boxes
        // fall a little differently, may differ much.
        EXPECT_LT(double(total) / double(expected.pixels.size()), 3.0);
        EXPECT_LT(worst, 200);
    }
}

}  // namespace
