// Pages from files: placement on the paper, JPEG, TIFF, PDF and PostScript
// read back, page selections, and files that cannot be read.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <signal.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "document.h"
#include "ghostscript.h"
#include "png_write.h"

namespace {

// Where non-white pixels are on a page: left, top, right, bottom (exclusive).
struct Box {
    // Starts as an inverted, empty box, so the first dark pixel sets all four edges. A page with
    // no dark pixel keeps these values and cannot pass ExpectNear.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Grows the box by one page row. A pixel counts as ink when at least one of its channels is below
// 128, so the paler part of a resampled edge is left out.
void Extend(Box *box, const uint8_t *row, int width, int channels, int y)
{
    for (int x = 0; x < width; x++)
        for (int c = 0; c < channels; c++)
            if (row[x * channels + c] < 128) {
                box->left = std::min(box->left, x);
                // One past the pixel, because right and bottom are exclusive; right - left is then
                // the width in pixels.
                box->right = std::max(box->right, x + 1);
                box->top = std::min(box->top, y);
                box->bottom = std::max(box->bottom, y + 1);
            }
}

// Takes a corner and a size and compares edges. Each edge may be off by 2 pixels, which leaves
// room for rounding in the placement and soft edges from the resampling.
void ExpectNear(const Box &box, int left, int top, int width, int height)
{
    EXPECT_NEAR(box.left, left, 2);
    EXPECT_NEAR(box.top, top, 2);
    EXPECT_NEAR(box.right, left + width, 2);
    EXPECT_NEAR(box.bottom, top + height, 2);
}

// A one-channel image of zero bytes, which is black throughout, so the box that Extend finds is
// the whole area the image covers on the page.
Image Solid(int width, int height, double dpi)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    image.pixels.assign(size_t(width) * size_t(height), 0);
    image.xDpi = image.yDpi = dpi;
    return image;
}

// Reads every selected page of a document; the ink box of each.
std::vector<Box> ReadAll(DocumentPages *doc, std::vector<PageInfo> *infos, std::string *error)
{
    std::vector<Box> boxes;
    PageInfo info;
    // NextPage returns false both after the last page and on failure, so callers look at error to
    // tell the two apart.
    while (doc->NextPage(&info, error)) {
        // Recorded before any row is read: if a row then fails, infos holds one page more than the
        // returned boxes.
        infos->push_back(info);
        // Sized anew for each page, since width and channel count come from that page's info.
        std::vector<uint8_t> row(size_t(info.width) * size_t(info.channels));
        Box box;
        for (int y = 0; y < info.height; y++) {
            if (!doc->ReadRow(row.data(), error))
                return boxes;
            Extend(&box, row.data(), info.width, info.channels, y);
        }
        boxes.push_back(box);
    }
    return boxes;
}

// Path of a file in a directory shared by these tests. mkdir -p also succeeds when the directory
// exists, so each call can run it. A name used twice means the same file, overwritten.
std::string Scratch(const std::string &name)
{
    std::string dir = ::testing::TempDir() + "inkband-document";
    std::string command = "mkdir -p " + dir;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir + "/" + name;
}

// Writes a nearly black RGB JPEG that carries its density. It returns void because ASSERT_NE needs
// that; a failed assertion leaves this helper only, not the test that called it.
void WriteJpeg(const std::string &path, int width, int height, int dpi)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the density fields, so the density has to be
    // written after this call.
    jpeg_set_defaults(&info);
    // Unit 1 means dots per inch; with unit 0 the two densities would give only a pixel aspect
    // ratio.
    info.density_unit = 1;
    info.X_density = UINT16(dpi);
    info.Y_density = UINT16(dpi);
    jpeg_start_compress(&info, TRUE);
    // A value of 20 rather than 0 still stays far below Extend's limit of 128 after lossy
    // compression.
    std::vector<uint8_t> row(size_t(width) * 3, 20);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    // Writes out what the compressor still buffers, so it has to come before the file is closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// Two pages: a dark band across the top of the first, down the left of the second.
void WriteTiff(const std::string &path)
{
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const int w = 300, h = 200;
    for (int page = 0; page < 2; page++) {
        // The tags belong to one directory, and each page has its own, so all of them are set
        // again on every pass.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // TIFFSetField takes variable arguments, so the constant must be floating point; an
        // integer here would be read as the wrong type.
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 100.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 100.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<uint8_t> row(w);
        for (int y = 0; y < h; y++) {
            // The band is 50 pixels deep in both pages. At 100 dpi in the file and 600 on the page
            // that makes 300 pixels, the short side of the boxes expected later.
            for (int x = 0; x < w; x++)
                row[size_t(x)] = (page == 0 ? y < 50 : x < 50) ? 0 : 255;
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
        }
        // Ends the current page and starts an empty directory for the next one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// PostScript of pages Letter pages, page n with a black inch square n inches
// from the left.
std::string WritePostScript(const std::string &path, int pages)
{
    std::ofstream out(path);
    out << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
    // PostScript counts in points of 1/72 inch from the bottom left. The square spans 396 to 468
    // points in height, so its top is 792 - 468 = 324 points below the page top, 2700 pixels at
    // 600 dpi. On page 3 its left edge is at 216 points, or 1800 pixels.
    for (int n = 1; n <= pages; n++)
        out << n * 72 << " 396 moveto 72 0 rlineto 0 72 rlineto -72 0 rlineto closepath fill showpage\n";
    return path;
}

// True once the child has ended and its status was collected. For a running child waitpid gives 0,
// and for an uncollected one its pid, so both give false. errno is tested before kill, which could
// overwrite it.
bool Reaped(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD && kill(pid, 0) < 0;
}

// Letter is what a default Paper stands for here; placement and page selection keep their defaults
// until a test changes them.
PageSetup LetterSetup()
{
    Paper letter;
    PageSetup setup;
    setup.page = GeometryOf(letter, kJobDpi);
    return setup;
}

} // namespace

TEST(Placement, ImagesLandWhereThePaperAndModeSay)
{
    Paper letter, a4;
    std::string error;
    ASSERT_TRUE(ParsePaper("a4", &a4, &error));
    const PageGeometry onLetter = GeometryOf(letter, kJobDpi);   // 5100 x 6600, area 4800 x 6300
    const PageGeometry onA4 = GeometryOf(a4, kJobDpi);           // 4961 x 7016, area 4661 x 6716
    struct Case {
        const char *name;
        int width, height;
        double fileDpi;
        PageGeometry page;
        Placement placement;
        // The expected ink box in page pixels, counted from the page corner and not from the
        // printable area.
        int left, top, boxWidth, boxHeight;
    };
    // For the first case, the turned image is 400 x 600 and may grow by 4800 / 400 = 12 or 6300 /
    // 600 = 10.5. Fit takes the smaller, giving 4200 x 6300 with its left edge at 150 + (4800 -
    // 4200) / 2 = 450. Fill takes the larger, 4800 x 7200, cropped to 6300. In the natural cases
    // size is pixels * 600 / dpi: 600 pixels at 300 dpi become 1200, and a placement dpi of 100
    // overrides the file's 300 and gives 3600.
    const Case cases[] = {
        // Turned: 10.5 times upright's 8.
        {"landscape fit on Letter", 600, 400, 0, onLetter, {}, 450, 150, 4200, 6300},
        {"portrait fit on A4", 400, 600, 0, onA4, {}, 242, 150, 4477, 6716},
        {"portrait fit on Letter", 400, 600, 0, onLetter, {}, 450, 150, 4200, 6300},
        {"landscape fill on Letter", 600, 400, 0, onLetter, {FitMode::kFill}, 150, 150, 4800, 6300},
        {"landscape at half the fit", 600, 400, 0, onLetter, {FitMode::kScale, 50}, 1500, 1725, 2100, 3150},
        {"300 dpi in the file", 600, 400, 300, onLetter, {FitMode::kNatural, 100, 0}, 1950, 2900, 1200, 800},
        {"--dpi 100 on A4", 600, 400, 300, onA4, {FitMode::kNatural, 100, 100}, 680, 2308, 3600, 2400},
        {"larger than the area at its dpi: cropped", 6000, 600, 600, onLetter, {FitMode::kNatural}, 150, 3000, 4800, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlacedImage placed;
        ASSERT_TRUE(PlaceOnPage(Solid(c.width, c.height, c.fileDpi), c.page, c.placement, &placed, &error));
        // One byte a pixel is enough, as Solid makes one-channel images.
        std::vector<uint8_t> row(size_t(c.page.width));
        Box box;
        // Goes over the whole page, margins included, so that ink outside the expected place
        // widens the box and fails the case.
        for (int y = 0; y < c.page.height; y++) {
            PlacedRow(placed, c.page.width, y, row.data());
            Extend(&box, row.data(), c.page.width, 1, y);
        }
        ExpectNear(box, c.left, c.top, c.boxWidth, c.boxHeight);
    }
}

TEST(Placement, AQuarterTurnPutsTheTopAtTheLeft)
{
    // A landscape image with its top row dark: turned, that row is the left column.
    Image image = Solid(600, 400, 0);
    // Leaves only the first 10 of 400 rows dark. Enlarged 10.5 times they make a strip 105 pixels
    // wide; a turn the other way would put it at the right end of the image, near column 4545.
    std::fill(image.pixels.begin() + 600 * 10, image.pixels.end(), 255);
    PlacedImage placed;
    std::string error;
    ASSERT_TRUE(PlaceOnPage(image, GeometryOf(Paper(), kJobDpi), Placement(), &placed, &error));
    std::vector<uint8_t> row(5100);
    Box box;
    for (int y = 0; y < 6600; y++) {
        PlacedRow(placed, 5100, y, row.data());
        Extend(&box, row.data(), 5100, 1, y);
    }
    ExpectNear(box, 450, 150, 105, 6300);
}

// A picture whose every pixel differs from its neighbours: a resampling
// that is off anywhere shows.
Image Textured(int width, int height, int channels)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.resize(size_t(width) * size_t(height) * size_t(channels));
    // A fixed seed and unsigned arithmetic that wraps give the same picture on every run.
    uint32_t noise = 12345;
    for (size_t i = 0; i < image.pixels.size(); i++) {
        noise = noise * 1664525u + 1013904223u;
        // A ramp over the pixel's column, at most 127, plus the top 7 bits of the noise, also at
        // most 127. The sum cannot pass 254, so the conversion to a byte never wraps.
        image.pixels[i] = uint8_t((i / size_t(channels)) % size_t(width) * 255 / size_t(width) / 2
                                  + (noise >> 25));
    }
    return image;
}

// The rows of an image file's page, made as they are asked for (a band of
// the resampling at a time where that gives the same), against the whole
// picture resampled in one go, byte for byte.
TEST(Placement, RowsMadeAsTheyAreAskedForAreTheWholePicturesRows)
{
    const PageGeometry on4x6 = GeometryOf(Paper{"4x6", 4.0, 6.0}, kJobDpi);
    struct Case {
        const char *name;
        int width, height, channels;
        PageGeometry page;
        Placement placement;
    };
    const Case cases[] = {
        // Enlarged downwards from the place's top edge: made in bands.
        {"landscape RGB fit, turned", 600, 400, 3, on4x6, {}},
        {"portrait gray fit", 300, 500, 1, on4x6, {}},
        {"odd sizes", 333, 517, 3, on4x6, {}},
        {"half the fit", 600, 400, 3, on4x6, {FitMode::kScale, 50}},
        {"fill, cropped at the sides", 400, 600, 3, on4x6, {FitMode::kFill}},
        // Cropped at the top or shrunk: made whole.
        {"fill, cropped at top and bottom", 300, 600, 3, on4x6, {FitMode::kFill}},
        {"larger than its place", 3000, 4000, 1, on4x6, {}},
    };
    // Runs each case along two paths: PlaceOnPage on the image in memory gives the reference, and
    // OpenDocument on a PNG of the same pixels gives the rows under test. PNG is lossless, so a
    // difference comes from the reading or the placement.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = Textured(c.width, c.height, c.channels);
        const std::string path = Scratch("textured.png");
        std::string error;
        ASSERT_TRUE(WritePngFile(path, image.pixels.data(), c.width, c.height, c.channels, &error))
            << error;
        PlacedImage whole;
        ASSERT_TRUE(PlaceOnPage(image, c.page, c.placement, &whole, &error)) << error;
        PageSetup setup;
        setup.page = c.page;
        setup.placement = c.placement;
        std::unique_ptr<DocumentPages> doc = OpenDocument(path, setup, &error);
        ASSERT_NE(doc, nullptr) << error;
        PageInfo info;
        ASSERT_TRUE(doc->NextPage(&info, &error)) << error;
        // The row buffers are sized from info, while PlacedRow is told c.page.width, so the two
        // must agree before the loop.
        ASSERT_EQ(info.width, c.page.width);
        ASSERT_EQ(info.height, c.page.height);
        const size_t rowBytes = size_t(info.width) * size_t(c.channels);
        std::vector<uint8_t> row(rowBytes), expected(rowBytes);
        int differing = 0;
        for (int y = 0; y < info.height; y++) {
            ASSERT_TRUE(doc->ReadRow(row.data(), &error)) << error;
            PlacedRow(whole, c.page.width, y, expected.data());
            // Adds 1 for a row that differs. Counting reports how widespread a mismatch is in one
            // message instead of one failure for each row.
            differing += row != expected;
        }
        EXPECT_EQ(differing, 0) << "of " << info.height << " rows";
    }
}

TEST(PaperAndPages, NamesSizesAndRanges)
{
    Paper paper;
    std::string error;
    ASSERT_TRUE(ParsePaper("100x150mm", &paper, &error));
    // 100 mm / 25.4 * 600 = 2362.2 and 150 mm gives 3543.3, both brought to whole pixels.
    EXPECT_EQ(GeometryOf(paper, 600).width, 2362);
    EXPECT_EQ(GeometryOf(paper, 600).height, 3543);
    ASSERT_TRUE(ParsePaper("Legal", &paper, &error));
    EXPECT_EQ(GeometryOf(paper, 600).height, 8400);
    // In turn: an unknown name, a missing height, a missing width, no unit, a side that is too
    // small, an unsupported unit and a negative side.
    for (const char *bad : {"b5", "5x", "x7in", "5x7", "0.5x7in", "5x7cm", "-5x7in"})
        EXPECT_FALSE(ParsePaper(bad, &paper, &error)) << bad;

    PageRanges pages;
    ASSERT_TRUE(ParsePageRanges("1-3,7,9-", &pages, &error));
    for (int n : {1, 2, 3, 7, 9, 100})
        EXPECT_TRUE(pages.Contains(n)) << n;
    for (int n : {4, 6, 8})
        EXPECT_FALSE(pages.Contains(n)) << n;
    // The last range, "9-", has no end, and 0 is how Last reports that.
    EXPECT_EQ(pages.Last(), 0);
    // A range may leave out its end but not its start, so "-2" is refused although "9-" is
    // accepted. Page 0, reversed ranges and empty items are refused too.
    for (const char *bad : {"", "0", "3-1", "1,,2", "a", "-2", "1-2-3"})
        EXPECT_FALSE(ParsePageRanges(bad, &pages, &error)) << bad;
}

TEST(Formats, JpegWithItsDensityAndTiffPagesReadBack)
{
    std::string error;
    std::string jpeg = Scratch("photo.jpg");
    WriteJpeg(jpeg, 600, 400, 300);
    PageSetup setup = LetterSetup();
    // Natural size makes the result depend on the density stored in the file: 600 x 400 at 300 dpi
    // becomes 1200 x 800 in the middle of the page.
    setup.placement.mode = FitMode::kNatural;
    auto doc = OpenDocument(jpeg, setup, &error);
    ASSERT_TRUE(doc) << error;
    std::vector<PageInfo> infos;
    std::vector<Box> boxes = ReadAll(doc.get(), &infos, &error);
    // An empty error shows that ReadAll stopped at the end of the document and not at a failure.
    EXPECT_EQ(error, "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(infos[0].channels, 3);
    ExpectNear(boxes[0], 1950, 2900, 1200, 800);

    // Two TIFF pages at 100 dpi, natural size: 1800 x 1200 each, centred.
    std::string tiff = Scratch("scan.tiff");
    WriteTiff(tiff);
    doc = OpenDocument(tiff, setup, &error);
    ASSERT_TRUE(doc) << error;
    // ReadAll appends to infos, so pages of the previous document have to be removed first.
    infos.clear();
    boxes = ReadAll(doc.get(), &infos, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(infos[1].number, 2);
    // The whole image starts at (5100 - 1800) / 2 = 1650 and (6600 - 1200) / 2 = 2700, but only
    // its dark band counts as ink: full width and 300 high here, 300 wide and full height on the
    // second page.
    ExpectNear(boxes[0], 1650, 2700, 1800, 300);
    ExpectNear(boxes[1], 1650, 2700, 300, 1200);

    // --pages 2 takes the second alone.
    setup.pages.ranges = {{2, 2}};
    doc = OpenDocument(tiff, setup, &error);
    ASSERT_TRUE(doc) << error;
    infos.clear();
    boxes = ReadAll(doc.get(), &infos, &error);
    ASSERT_EQ(boxes.size(), 1u);
    // The number is the page's place in the file, not its place in the selection.
    EXPECT_EQ(infos[0].number, 2);
    ExpectNear(boxes[0], 1650, 2700, 300, 1200);
}

TEST(Formats, PdfAndPostScriptPagesThroughGhostscript)
{
    std::string error;
    std::string ps = WritePostScript(Scratch("three.ps"), 3);
    std::string pdf = Scratch("three.pdf");
    // The PDF is made from the PostScript file, so both formats hold the same pages and share the
    // expectations below.
    std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + pdf
                        + " " + ps;
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const std::string &path : {ps, pdf}) {
        SCOPED_TRACE(path);
        PageSetup setup = LetterSetup();
        // The gap at page 2 shows that a page between two selected ones is skipped and that the
        // numbers still follow the file.
        setup.pages.ranges = {{1, 1}, {3, 3}};
        auto doc = OpenDocument(path, setup, &error);
        ASSERT_TRUE(doc) << error;
        std::vector<PageInfo> infos;
        std::vector<Box> boxes = ReadAll(doc.get(), &infos, &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(infos[0].number, 1);
        EXPECT_EQ(infos[1].number, 3);
        EXPECT_EQ(infos[0].width, 5100);
        EXPECT_EQ(infos[0].height, 6600);
        // One inch square, n inches from the left, its top 6.5 in from the page top.
        ExpectNear(boxes[0], 600, 3300 - 600, 600, 600);
        ExpectNear(boxes[1], 1800, 3300 - 600, 600, 600);
    }
}

// A page of black and white comes from Ghostscript as a bitmap, eight
// pixels a byte (from the second page on: the first comes as gray), and is
// read as gray: every row of both pages is Ghostscript's own gray
// rendering, to the pixel.  The shapes' edges fall at every column within
// a byte, and the page's width is not a whole number of bytes.
TEST(Formats, ABlackAndWhitePageIsGhostscriptsGrayToThePixel)
{
    std::string ps = Scratch("bitmap.ps");
    {
        std::ofstream out(ps);
        out << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
        for (int page = 0; page < 2; page++) {
            // The bars are 0.12 points apart in width, which is exactly one pixel at 600 dpi, so
            // they run from 1 to 40 pixels. Their left edges are 14.3 points, about 119.2 pixels,
            // apart and so fall on changing bit positions.
            for (int n = 0; n < 40; n++)
                out << 20 + n * 14.3 << " " << 40 + n * 17 << " " << 0.12 * (n + 1) << " 300 rectfill\n";
            out << "/Helvetica findfont 30 scalefont setfont 40 700 moveto (Eight pixels a byte) show\n";
            out << "showpage\n";
        }
    }
    PageSetup setup = LetterSetup();
    // 5099 = 637 * 8 + 3, so a bitmap row takes 638 bytes and the last one holds 3 pixels and 5
    // bits of padding.
    setup.page.width = 5099;   // a byte's padding at the end of each row
    // The same resolution, size and fitting go to both reference runs, so that their pages line up
    // pixel for pixel with what the reader delivers.
    const std::string size = " -r" + std::to_string(setup.page.dpi) + " -g" + std::to_string(setup.page.width)
                           + "x" + std::to_string(setup.page.height) + " -dFIXEDMEDIA -dPSFitPage ";
    const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE";
    // What the reader is given: the second page as a bitmap.
    const std::string pnm = Scratch("bitmap-%d.pnm"), pgm = Scratch("bitmap-%d.pgm");
    ASSERT_EQ(std::system((gs + " -sDEVICE=pnmraw" + size + "-sOutputFile=" + pnm + " " + ps).c_str()), 0);
    std::ifstream second(Scratch("bitmap-2.pnm"), std::ios::binary);
    std::string magic;
    second >> magic;
    // P4 is the packed bitmap format. Without this check the test could pass on a page that came
    // as gray and never reach the unpacking of bits.
    ASSERT_EQ(magic, "P4");
    ASSERT_EQ(std::system((gs + " -sDEVICE=pgmraw" + size + "-sOutputFile=" + pgm + " " + ps).c_str()), 0);

    std::string error;
    auto doc = OpenDocument(ps, setup, &error);
    ASSERT_TRUE(doc) << error;
    PageInfo info;
    for (int page = 1; page <= 2; page++) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(doc->NextPage(&info, &error)) << error;
        ASSERT_EQ(info.channels, 1);
        ASSERT_EQ(info.width, 5099);
        std::ifstream gray(Scratch("bitmap-" + std::to_string(page) + ".pgm"), std::ios::binary);
        gray >> magic;
        ASSERT_EQ(magic, "P5");
        // The header's numbers, past any comment lines Ghostscript puts in it.
        auto number = [&gray] {
            while (gray >> std::ws && gray.peek() == '#')
                gray.ignore(1 << 20, '\n');
            // Stays 0 when no number can be read, which the size checks below then catch.
            int value = 0;
            gray >> value;
            return value;
        };
        // The three calls run from left to right, in the order of the header: width, height,
        // highest value.
        const int width = number(), height = number(), top = number();
        // Takes exactly the one whitespace byte that ends the header. Skipping whitespace in
        // general could swallow pixel bytes with the same values.
        gray.get();
        ASSERT_EQ(width, info.width);
        ASSERT_EQ(height, info.height);
        ASSERT_EQ(top, 255);
        std::vector<uint8_t> row(size_t(info.width)), expected(row.size());
        long black = 0;
        for (int y = 0; y < info.height; y++) {
            ASSERT_TRUE(doc->ReadRow(row.data(), &error)) << error;
            ASSERT_TRUE(gray.read(reinterpret_cast<char *>(expected.data()), std::streamsize(expected.size())));
            ASSERT_EQ(row, expected) << "row " << y;
            black += std::count(row.begin(), row.end(), 0);
        }
        // Two blank pages would also match row for row; this makes sure there was something to
        // compare.
        EXPECT_GT(black, 100000);
    }
}

TEST(Formats, BrokenFilesGiveAReason)
{
    struct Case {
        const char *name;
        std::string bytes;
        const char *reason;
    };
    // The binary entries give their length, because they contain zero bytes at which a plain
    // string literal would end. The TIFF one points to a directory at offset 8 that announces
    // 65535 entries, and the file ends right there.
    const Case cases[] = {
        {"cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), "JPEG"},
        {"cut.tiff", std::string("II*\x00\x08\x00\x00\x00\xFF\xFF", 10), "TIFF"},
        {"junk.pdf", "%PDF-1.4\nnot a pdf at all\n", "Ghostscript"},
        {"junk.ps", "%!PS\n/undefinedthing cvx exec showpage\n", "Ghostscript"},
        {"junk.bin", "GIF89a", "not a PNG, PNM, JPEG, TIFF, PDF or PostScript"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Scratch(c.name);
        // The temporary stream is destroyed at the end of this statement, so the bytes are in the
        // file before it is opened for reading.
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::string error;
        auto doc = OpenDocument(path, LetterSetup(), &error);
        // A broken file may be refused at opening or only when its first page is asked for. Both
        // are accepted, as long as no page is delivered and error names the reason.
        if (doc) {
            std::vector<PageInfo> infos;
            ReadAll(doc.get(), &infos, &error);
            EXPECT_TRUE(infos.empty());
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Formats, GhostscriptKilledInAPageIsAnErrorAndReaped)
{
    std::string ps = WritePostScript(Scratch("one.ps"), 1);
    GhostscriptPages pages;
    std::string error;
    ASSERT_TRUE(pages.Start(ps, FileKind::kPostScript, LetterSetup(), &error)) << error;
    PageInfo info;
    ASSERT_TRUE(pages.NextPage(&info, &error)) << error;
    std::vector<uint8_t> row(size_t(info.width) * size_t(info.channels));
    // One row is read first, so that the kill falls inside a page and not before it.
    ASSERT_TRUE(pages.ReadRow(row.data(), &error)) << error;
    pid_t child = pages.Child();
    ASSERT_GT(child, 0);
    kill(child, SIGKILL);
    bool failed = false;
    // Starts at 1 because row 0 has been read, and stops at the first failure so that error keeps
    // the message of that one.
    for (int y = 1; y < info.height && !failed; y++)
        failed = !pages.ReadRow(row.data(), &error);
    // The pipe may hold rows the child wrote before it died, never the page.
    EXPECT_TRUE(failed);
    EXPECT_NE(error.find("signal 9"), std::string::npos) << error;
    EXPECT_NE(error.find("inside page 1"), std::string::npos) << error;
    // The reader still exists here, so the child must have been collected when the row failed and
    // not by the destructor.
    EXPECT_EQ(pages.Child(), -1);
    EXPECT_TRUE(Reaped(child));
}

TEST(Formats, AReaderDroppedEarlyLeavesNoGhostscript)
{
    std::string ps = WritePostScript(Scratch("two.ps"), 2);
    // Kept outside the block because the reader is gone when the pid is checked.
    pid_t child = -1;
    {
        GhostscriptPages pages;
        std::string error;
        ASSERT_TRUE(pages.Start(ps, FileKind::kPostScript, LetterSetup(), &error)) << error;
        child = pages.Child();
        PageInfo info;
        // Leaves the block with page 1 begun, none of its rows read and a second page to come, so
        // the destructor has to deal with an unfinished Ghostscript.
        ASSERT_TRUE(pages.NextPage(&info, &error)) << error;
    }
    EXPECT_TRUE(Reaped(child));
}
