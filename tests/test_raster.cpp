// The driver core's raster work: separation, halftoning, pixel packing,
// image reading and PNG writing, each checked by properties that a wrong
// formula, a lost error term or a shifted pixel would break.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "halftone.h"
#include "image_read.h"
#include "pixel_pack.h"
#include "png_write.h"
#include "separation_interp.h"
#include "testpage.h"

namespace {

// ---- separation -----------------------------------------------------------

const char *const kInkSets[] = {"K", "CMYK", "CMYKcm", "CMYKcmR", "CMYKcmRG"};

// The sRGB separation of letters' inks on plain paper.
const SeparationTable &TableOf(const std::string &letters)
{
    SeparationSetup setup;
    setup.letters = letters;
    std::string warning;
    static std::vector<std::shared_ptr<const SeparationTable>> kept;
    kept.push_back(SeparationFor(setup, &warning));
    return *kept.back();
}

// Separates one RGB pixel into the inks of letters.
std::vector<float> Separate(const std::string &letters, uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t pixel[3] = {r, g, b};
    std::vector<float> amounts(letters.size(), -1.0f);
    std::vector<float *> rows;
    for (float &a : amounts)
        rows.push_back(&a);
    SeparateRow(TableOf(letters), pixel, 3, 1, rows.data());
    return amounts;
}

TEST(Separation, PlaneLettersFollowThePlaneList)
{
    // The strings are the same as in kInkSets. From four planes up, each list extends the one
    // before it at the end, so an ink keeps its index: C is row 0 in all four of them.
    EXPECT_EQ(PlaneLettersOf(1), "K");
    EXPECT_EQ(PlaneLettersOf(4), "CMYK");
    EXPECT_EQ(PlaneLettersOf(6), "CMYKcm");
    EXPECT_EQ(PlaneLettersOf(7), "CMYKcmR");
    EXPECT_EQ(PlaneLettersOf(8), "CMYKcmRG");
}

TEST(Separation, GrayInputThroughOneChannelMatchesEqualRgb)
{
    for (const std::string letters : kInkSets)
        for (int v = 0; v < 256; v += 15) {
            uint8_t gray = uint8_t(v);
            std::vector<float> viaGray(letters.size());
            std::vector<float *> rows;
            for (float &a : viaGray)
                rows.push_back(&a);
            SeparateRow(TableOf(letters), &gray, 1, 1, rows.data());
            std::vector<float> viaRgb = Separate(letters, gray, gray, gray);
            for (size_t i = 0; i < letters.size(); i++)
                EXPECT_NEAR(viaGray[i], viaRgb[i], 1e-6f) << letters << " " << v;
        }
}

// ---- halftoning ------------------------------------------------------------

struct HalftoneCase {
    DitherMethod method;
    // Counts the blank level too: output values run from 0 to levels - 1, so 2 levels means dot or
    // no dot.
    int levels;
};

// Each TEST_P below runs once per HalftoneCase in the list further down, so a property stated here
// has to hold for both dither methods at each level count.
class Halftone : public ::testing::TestWithParam<HalftoneCase> {
protected:
    // Halftones a flat tone over size x size pixels; returns every level.
    std::vector<uint8_t> Flat(float tone, int size)
    {
        // A fresh Halftoner for each call keeps tones from influencing each other. Within the call
        // the rows go through the same object from top to bottom, because error diffusion hands
        // part of its rounding error on to later rows.
        Halftoner h;
        HalftoneBegin(&h, GetParam().method, GetParam().levels, size);
        std::vector<float> row(size_t(size), tone);
        std::vector<uint8_t> out(size_t(size) * size_t(size));
        for (int y = 0; y < size; y++)
            HalftoneRow(&h, row.data(), out.data() + size_t(y) * size_t(size));
        return out;
    }
};

TEST_P(Halftone, WhiteStaysBlankAndFullInkIsTheTopLevel)
{
    // Both ends must be exact in each pixel, not just on average: a single stray dot in white or a
    // single lighter pixel in solid ink fails.
    for (uint8_t v : Flat(0.0f, 64))
        ASSERT_EQ(v, 0);
    for (uint8_t v : Flat(1.0f, 64))
        ASSERT_EQ(v, GetParam().levels - 1);
}

TEST_P(Halftone, MeanLevelFollowsTheTone)
{
    const int top = GetParam().levels - 1;
    for (float tone : {0.02f, 0.1f, 0.25f, 0.4f, 0.5f, 0.6f, 0.75f, 0.9f, 0.98f}) {
        // 128 x 128 gives 16384 pixels to average over. At 2 levels a tone of 0.02 should ink
        // about 328 of them, and the tolerance of 0.01 allows roughly 164 either way.
        std::vector<uint8_t> out = Flat(tone, 128);
        double sum = 0;
        for (uint8_t v : out) {
            // Checked before summing, so that levels above the top cannot balance missing ink and
            // still give the right mean.
            ASSERT_LE(v, top);
            sum += v;
        }
        // Dividing by the top level turns the mean level into a share of full ink. With 5 levels,
        // a tone of 0.25 needs a mean level of 1.0, since 1.0 / 4 = 0.25.
        EXPECT_NEAR(sum / double(out.size()) / top, tone, 0.01) << "tone " << tone;
    }
}

// Ink next to paper white: the white pixels get no dots from the error
// of their dark neighbours, row after row.
TEST_P(Halftone, WhiteBesideInkStaysBlank)
{
    // Twelve stripes of 8 pixels, inked ones at even x / 8 and white ones at odd, so white has ink
    // on its left and, except at the right edge, on its right too.
    const int width = 96;
    Halftoner h;
    HalftoneBegin(&h, GetParam().method, GetParam().levels, width);
    // The tone 0.37 falls between two levels for each level count in the list, for example 1.48 at
    // 5 levels and 5.55 at 16, so inked pixels always leave a rounding error that could spill into
    // the white.
    std::vector<float> row(width);
    for (int x = 0; x < width; x++)
        row[size_t(x)] = (x / 8) % 2 ? 0.0f : 0.37f;
    std::vector<uint8_t> out(width);
    // The same input row is repeated so that error building up down the page has 64 rows to
    // surface as a dot. The output row is checked at once because the next call overwrites it.
    for (int y = 0; y < 64; y++) {
        HalftoneRow(&h, row.data(), out.data());
        for (int x = 0; x < width; x++) {
            if ((x / 8) % 2) {
                ASSERT_EQ(out[size_t(x)], 0) << "row " << y << " pixel " << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Halftone,
    ::testing::Values(HalftoneCase{DitherMethod::kErrorDiffusion, 2}, HalftoneCase{DitherMethod::kErrorDiffusion, 5},
                      HalftoneCase{DitherMethod::kErrorDiffusion, 6}, HalftoneCase{DitherMethod::kErrorDiffusion, 9},
                      HalftoneCase{DitherMethod::kErrorDiffusion, 16}, HalftoneCase{DitherMethod::kOrdered, 2},
                      HalftoneCase{DitherMethod::kOrdered, 5}, HalftoneCase{DitherMethod::kOrdered, 6},
                      HalftoneCase{DitherMethod::kOrdered, 9}, HalftoneCase{DitherMethod::kOrdered, 16}),
    [](const ::testing::TestParamInfo<HalftoneCase> &row) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs each to
        // be unique. Method plus level count gives names such as Ordered5 and Diffusion16; a
        // second case with the same pair would clash.
        return std::string(row.param.method == DitherMethod::kOrdered ? "Ordered" : "Diffusion")
             + std::to_string(row.param.levels);
    });

// The Bayer screen only ever chooses between the two levels around a tone,
// and over one 8 x 8 tile it prints the upper one on the tone's share of
// the 64 pixels.
TEST(HalftoneOrdered, FlatToneUsesTheTwoNearestLevelsInExactShare)
{
    const int levels = 6, top = levels - 1;
    // Takes the values 1, 8, 15 and so on up to 57, never 0 or 64, where the tone would sit
    // exactly on a level and only one of the two would be printed.
    for (int sixtyFourths = 1; sixtyFourths < 64; sixtyFourths += 7) {
        float step = float(sixtyFourths) / 64.0f;   // fraction of the way from level 2 to 3
        // For 8 sixty-fourths, step is 0.125 and tone is 2.125 / 5 = 0.425. Scaled back by the top
        // level that is 2.125, so 8 of the 64 pixels must print level 3 and the other 56 level 2.
        float tone = (2.0f + step) / float(top);
        Halftoner h;
        HalftoneBegin(&h, DitherMethod::kOrdered, levels, 8);
        std::vector<float> row(8, tone);
        int upper = 0;
        // Eight rows of eight pixels cover the tile exactly once; a partial tile would not give
        // the exact count.
        for (int y = 0; y < 8; y++) {
            uint8_t out[8];
            HalftoneRow(&h, row.data(), out);
            for (uint8_t v : out) {
                // Cast to int for the message, as a uint8_t would be streamed as a character.
                ASSERT_TRUE(v == 2 || v == 3) << int(v);
                upper += v == 3;
            }
        }
        EXPECT_EQ(upper, sixtyFourths);
    }
}

// Bayer's matrix by its recursion: the 2n x 2n matrix is the n x n one
// times 4, plus 0, 2 / 3, 1 by quadrant.
namespace {

int BayerAt(int y, int x)
{
    int v = 0;
    for (int half = 1; half <= 4; half *= 2) {
        const bool right = (x & half) != 0, lower = (y & half) != 0;
        v = 4 * v + (lower ? (right ? 1 : 3) : (right ? 2 : 0));
    }
    return v;
}

} // namespace

// A group screens all its planes at once: each plane's level is what the
// screen gives that plane alone, amount by amount, with paper white 0 and
// full ink the top level, amounts at the very ends of a step among them,
// for groups of every size and the widest step.
TEST(HalftoneOrdered, EveryPlaneOfAGroupIsScreenedAsAlone)
{
    constexpr int kWidth = 203, kRows = 19;
    const int levels[kMaxGroupPlanes] = {16, 2, 9, 6, 5, 256, 3, 16};
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int planes = 1; planes <= kMaxGroupPlanes; planes++) {
        HalftoneGroup group;
        HalftoneGroupBegin(&group, DitherMethod::kOrdered, levels, planes, kWidth);
        const int shift = group.shift;
        std::vector<int16_t> lanes(size_t(kWidth) * kMaxGroupPlanes, kHalftoneWhite);
        std::vector<std::vector<uint8_t>> out(size_t(planes), std::vector<uint8_t>(kWidth, 0));
        std::vector<uint8_t *> outRows;
        for (std::vector<uint8_t> &plane : out)
            outRows.push_back(plane.data());
        for (int y = 0; y < kRows; y++) {
            for (int x = 0; x < kWidth; x++)
                for (int i = 0; i < planes; i++) {
                    const int top = levels[i] - 1;
                    const unsigned pick = next() % 8;
                    const int most = top << shift;
                    lanes[size_t(x) * kMaxGroupPlanes + size_t(i)] =
                        pick == 0 ? kHalftoneWhite
                        : pick == 1 ? kHalftoneFull
                        : pick == 2 ? int16_t(most)
                        : pick == 3 ? int16_t((int(next()) % (top + 1)) << shift)
                        : pick == 4 ? int16_t(((int(next()) % top + 1) << shift) - 1)
                                    : int16_t(int(next()) % (most + 1));
                }
            HalftoneGroupRowLanes(&group, lanes.data(), outRows.data());
            for (int i = 0; i < planes; i++) {
                const int top = levels[i] - 1;
                for (int x = 0; x < kWidth; x++) {
                    const int v = lanes[size_t(x) * kMaxGroupPlanes + size_t(i)];
                    const int t = ((2 * BayerAt(y, x) + 1) << shift) >> 7;
                    const int want = v == kHalftoneWhite ? 0 : v == kHalftoneFull ? top
                                                              : std::min((v + t) >> shift, top);
                    ASSERT_EQ(out[size_t(i)][size_t(x)], want)
                        << planes << " planes, plane " << i << ", row " << y << ", pixel " << x;
                }
            }
        }
    }
}

// ---- pixel packing ---------------------------------------------------------

TEST(PixelPack, FirstPixelInTheHighBitsAndZeroPadding)
{
    struct Case {
        int bits;
        std::vector<uint8_t> levels;
        std::vector<uint8_t> bytes;
    };
    // In the 2-bit case, levels 3 0 1 2 are the bits 11 00 01 10, which make 0xC6; the fifth
    // pixel, 01, fills the top of the next byte and the other six bits stay zero, giving 0x40.
    const Case cases[] = {
        {1, {1, 0, 1, 1, 0, 0, 0, 0, 1}, {0xB0, 0x80}},
        {2, {3, 0, 1, 2, 1}, {0xC6, 0x40}},
        {4, {1, 2, 3}, {0x12, 0x30}},
        {4, {15, 0, 0, 5, 9}, {0xF0, 0x05, 0x90}},
        {8, {7, 200}, {0x07, 0xC8}},
    };
    for (const Case &c : cases) {
        int width = int(c.levels.size());
        // Must hold before going on, because the buffer passed to PackPixels is sized from the
        // expected bytes.
        ASSERT_EQ(PackedBytes(width, c.bits), c.bytes.size());
        // Filled with a non-zero pattern so that padding bits left untouched, or pixels merged
        // into old contents, show up in the comparison.
        std::vector<uint8_t> packed(c.bytes.size(), 0xEE);
        // The result tells whether the line has any ink; each of these cases has at least one
        // non-zero level.
        EXPECT_TRUE(PackPixels(packed.data(), c.levels.data(), width, c.bits));
        EXPECT_EQ(packed, c.bytes) << c.bits << " bits";
        std::vector<uint8_t> back(c.levels.size());
        UnpackPixels(back.data(), packed.data(), width, c.bits);
        EXPECT_EQ(back, c.levels) << c.bits << " bits";
    }
}

TEST(PixelPack, BlankLineIsReportedAndAllZero)
{
    // 13 pixels of 4 bits are 52 bits, rounded up to 7 bytes. The 0xFF fill proves that a blank
    // line is still written out as zeros and not merely reported.
    std::vector<uint8_t> levels(13, 0), packed(PackedBytes(13, 4), 0xFF);
    EXPECT_FALSE(PackPixels(packed.data(), levels.data(), 13, 4));
    EXPECT_EQ(packed, std::vector<uint8_t>(7, 0));
}

// Lines are packed sixteen or thirty-two levels at a time where they are
// long enough, the rest a byte and a pixel at a time: every width around
// those steps packs as pixel by pixel does, with a single inked pixel
// anywhere reported, and nothing written past the line.
TEST(PixelPack, EveryWidthPacksAsPixelByPixel)
{
    auto reference = [](const std::vector<uint8_t> &levels, int bits) {
        std::vector<uint8_t> bytes(PackedBytes(int(levels.size()), bits), 0);
        const int perByte = 8 / bits;
        for (size_t x = 0; x < levels.size(); x++)
            bytes[x / size_t(perByte)] |= uint8_t(levels[x] << (8 - bits * (int(x) % perByte + 1)));
        return bytes;
    };
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    std::vector<int> widths;
    for (int w = 0; w <= 80; w++)
        widths.push_back(w);
    for (int w : {255, 256, 257, 1000, 1001, 5099, 5100})
        widths.push_back(w);
    for (int bits : {1, 2, 4, 8}) {
        const unsigned top = (1u << bits) - 1;
        for (int width : widths) {
            // Random levels, then each single pixel inked at its top level
            // on a blank line (the first 40 positions and the last 40).
            std::vector<std::vector<uint8_t>> lines;
            std::vector<uint8_t> random(size_t(width), 0);
            for (uint8_t &v : random)
                v = uint8_t(next() & top);
            lines.push_back(random);
            for (int x = 0; x < width; x++)
                if (x < 40 || x >= width - 40) {
                    std::vector<uint8_t> one(size_t(width), 0);
                    one[size_t(x)] = uint8_t(top);
                    lines.push_back(one);
                }
            for (const std::vector<uint8_t> &levels : lines) {
                const size_t bytes = PackedBytes(width, bits);
                std::vector<uint8_t> packed(bytes + 16, 0xEE);
                const bool inked = PackPixels(packed.data(), levels.data(), width, bits);
                const std::vector<uint8_t> want = reference(levels, bits);
                ASSERT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + ptrdiff_t(bytes)), want)
                    << bits << " bits, width " << width;
                ASSERT_EQ(inked, std::any_of(levels.begin(), levels.end(), [](uint8_t v) { return v != 0; }))
                    << bits << " bits, width " << width;
                ASSERT_EQ(std::vector<uint8_t>(packed.begin() + ptrdiff_t(bytes), packed.end()),
                          std::vector<uint8_t>(16, 0xEE))
                    << bits << " bits, width " << width;
            }
        }
    }
}

// ---- image reading ---------------------------------------------------------

Image Decode(const std::string &bytes, std::string *error = nullptr)
{
    Image image;
    std::string e;
    bool ok = DecodeImage(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &image, &e);
    // A caller that passes error expects a refusal and gets the reason, or an empty string if
    // decoding succeeded. Without it, a refusal fails the running test.
    if (error != nullptr)
        *error = ok ? "" : e;
    else
        EXPECT_TRUE(ok) << e;
    return image;
}

// One 3 x 2 picture in every PNM form: black, white, gray / red, green, blue
// (the bitmap forms: black white black / white black white).
TEST(ImageRead, EveryPnmFormGivesTheSamePixels)
{
    struct Case {
        const char *name;
        std::string bytes;
        int channels;
        std::vector<uint8_t> pixels;
    };
    const std::vector<uint8_t> grayPixels = {0, 255, 128, 76, 150, 29};
    const std::vector<uint8_t> rgbPixels = {0, 0, 0, 255, 255, 255, 128, 128, 128,
                                            255, 0, 0, 0, 255, 0, 0, 0, 255};
    const std::vector<uint8_t> bitPixels = {0, 255, 0, 255, 0, 255};
    // Binary forms give the string length explicitly, since a plain literal would end at its first
    // zero byte. Samples are scaled to 0..255 and rounded: 8 of 15 becomes 136. In the 16-bit case
    // 0x9600 becomes 149, where simply keeping the high byte would give 150. In the bitmap forms a
    // 1 is black, so 0xA0, bits 101, reads as 0 255 0, and each P4 row starts on a new byte.
    const Case cases[] = {
        {"P1", "P1\n# comment\n3 2\n1 0 1\n0 1 0\n", 1, bitPixels},
        {"P1 packed digits", "P1 3 2 101010", 1, bitPixels},
        {"P4", std::string("P4\n3 2\n\xA0\x40", 10), 1, bitPixels},
        {"P2", "P2 3 2 255\n0 255 128 76 150 29\n", 1, grayPixels},
        {"P2 maxval 15", "P2 3 2 15 0 15 8 4 9 2", 1, {0, 255, 136, 68, 153, 34}},
        {"P5", std::string("P5 3 2 255\n\x00\xFF\x80\x4C\x96\x1D", 17), 1, grayPixels},
        {"P5 16-bit", std::string("P5 3 2 65535\n\x00\x00\xFF\xFF\x80\x00\x4C\x00\x96\x00\x1D\x00", 25), 1,
         {0, 255, 128, 76, 149, 29}},
        {"P3", "P3 3 2 255 0 0 0 255 255 255 128 128 128 255 0 0 0 255 0 0 0 255", 3, rgbPixels},
        {"P6", std::string("P6 3 2 255\n", 11)
               + std::string("\x00\x00\x00\xFF\xFF\xFF\x80\x80\x80\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 18),
         3, rgbPixels},
    };
    for (const Case &c : cases) {
        Image image = Decode(c.bytes);
        EXPECT_EQ(image.width, 3) << c.name;
        EXPECT_EQ(image.height, 2) << c.name;
        EXPECT_EQ(image.channels, c.channels) << c.name;
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
}

TEST(ImageRead, BrokenFilesAreRefusedWithAReason)
{
    struct Case {
        const char *name;
        std::string bytes;
        const char *reason;   // part of the message
    };
    // The P5 file cut short has 3 of its 16 samples. The huge one has no pixel data at all, yet
    // must be refused for its height and not for its missing samples. The PNG holds a full
    // signature and the start of its header chunk, so it is recognised as PNG before it fails.
    const Case cases[] = {
        {"not an image", "GIF89a....", "not a PNG, PNM, JPEG or TIFF"},
        {"empty", "", "not a PNG, PNM, JPEG or TIFF"},
        {"P5 cut short", std::string("P5 4 4 255\n\x01\x02\x03", 14), "file ends"},
        {"P2 sample above maxval", "P2 2 1 10 3 11", "sample"},
        {"P3 cut short", "P3 2 1 255 1 2 3 4", "too few for 6 samples"},
        {"P3 cut short in its last sample", "P3 2 1 255 1 2 3 4 5 ", "expected"},
        {"P1 bad digit", "P1 2 1 1 2", "0 or 1"},
        {"zero width", "P2 0 5 255", "no pixels"},
        {"huge", "P5 30000 900000 255\n", "longer than the longest page"},
        {"maxval 0", "P2 1 1 0 0", "maxval"},
        {"PNG cut short", std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16), "PNG"},
    };
    for (const Case &c : cases) {
        std::string error;
        Decode(c.bytes, &error);
        // If a broken file were accepted, error would be empty and the search would fail, so this
        // one check covers both the refusal and its wording.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// Writes a PNG of any colour type and depth into memory with libpng.
struct PngSpec {
    int colorType;
    int depth;
    bool interlaced;
    std::vector<uint8_t> samples;   // packed rows as libpng takes them
    // EncodePng derives the row length by dividing the samples by height, so height must not be
    // zero and all rows must have equal length.
    int width, height;
    std::vector<png_color> palette;
    // May be shorter than the palette; in PNG the entries beyond it are opaque. It stays empty for
    // images without palette transparency.
    std::vector<uint8_t> paletteAlpha;
};

// The write callback libpng calls for each chunk of output. The io pointer is the string that
// EncodePng registered, so the file grows in memory.
void AppendBytes(png_structp png, png_bytep data, size_t size)
{
    auto *out = static_cast<std::string *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), size);
}

// A libpng error handler must not return to its caller, so this jumps back to the setjmp in
// EncodePng, which frees the structures and reports false.
void FailWrite(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }

bool EncodePng(const PngSpec &spec, std::string *out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailWrite, nullptr);
    png_infop info = png_create_info_struct(png);
    size_t rowBytes = spec.samples.size() / size_t(spec.height);
    // Built before setjmp, so the jump back never skips its destructor or finds it half changed.
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; y++)
        rows.push_back(const_cast<png_bytep>(spec.samples.data()) + rowBytes * size_t(y));
    // Returns 0 when first reached and non-zero after a jump from FailWrite, so the block runs
    // only on an error.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.depth,
                 spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be in place before png_write_info, which writes them ahead
    // of the image data.
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    // Takes the whole image at once, which lets libpng make the several Adam7 passes itself for
    // interlaced specs.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Every PNG colour type and depth arrives as 8-bit gray or RGB, with alpha
// laid over white.
TEST(ImageRead, EveryPngKindArrivesAsGrayOrRgbOverWhite)
{
    struct Case {
        const char *name;
        PngSpec spec;
        int channels;
        std::vector<uint8_t> pixels;
    };
    std::vector<png_color> palette = {{255, 0, 0}, {0, 0, 255}, {10, 20, 30}};
    // Black at alpha 128 over white leaves 255 - 128 = 127. In 1-bit gray a set bit is white, the
    // reverse of the bitmap PNM forms, so row 0x80 reads as 255 0. The 16-bit sample 0x0080 is
    // under half an 8-bit step and becomes 0. The palette case gives alpha for two of its three
    // entries, so the third keeps its colour.
    const Case cases[] = {
        {"gray 8", {PNG_COLOR_TYPE_GRAY, 8, false, {0, 100, 255, 7}, 2, 2, {}, {}}, 1, {0, 100, 255, 7}},
        {"gray 1", {PNG_COLOR_TYPE_GRAY, 1, false, {0x80, 0x40}, 2, 2, {}, {}}, 1, {255, 0, 0, 255}},
        {"gray 16", {PNG_COLOR_TYPE_GRAY, 16, false, {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00}, 2, 2, {}, {}},
         1, {255, 128, 0, 0}},
        {"gray + alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {0, 255, 0, 0, 0, 128, 200, 255}, 2, 2, {}, {}},
         1, {0, 255, 127, 200}},
        {"RGB interlaced", {PNG_COLOR_TYPE_RGB, 8, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2, 2, {}, {}},
         3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"RGBA", {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {255, 0, 0, 255, 255, 0, 0, 0}, 2, 1, {}, {}},
         3, {255, 0, 0, 255, 255, 255}},
        {"RGB 16", {PNG_COLOR_TYPE_RGB, 16, false, {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00}, 1, 1, {}, {}},
         3, {255, 0, 128}},
        {"palette with alpha", {PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1, 2}, 3, 1, palette, {255, 0}},
         3, {255, 0, 0, 255, 255, 255, 10, 20, 30}},
    };
    for (const Case &c : cases) {
        std::string bytes;
        ASSERT_TRUE(EncodePng(c.spec, &bytes)) << c.name;
        Image image = Decode(bytes);
        EXPECT_EQ(image.width, c.spec.width) << c.name;
        EXPECT_EQ(image.height, c.spec.height) << c.name;
        EXPECT_EQ(image.channels, c.channels) << c.name;
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
}

// What the writer writes, the reader reads back unchanged.
TEST(PngWrite, GrayAndRgbRoundTrip)
{
    std::string path = ::testing::TempDir() + "inkband_png_write_test.png";
    for (int channels : {1, 3}) {
        const int width = 37, height = 5;
        std::vector<uint8_t> pixels(size_t(width) * height * size_t(channels));
        // In steps of 7, neighbouring samples differ, and so do neighbouring rows: the sample
        // below is 3 higher modulo 256 in gray and 9 higher in RGB. A shifted or repeated row
        // would therefore not match.
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = uint8_t(i * 7 % 256);
        std::string error;
        ASSERT_TRUE(WritePngFile(path, pixels.data(), width, height, channels, &error)) << error;
        Image image;
        ASSERT_TRUE(ReadImage(path, &image, &error)) << error;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.channels, channels);
        EXPECT_EQ(image.pixels, pixels);
    }
    std::remove(path.c_str());
}

// ---- the test page -----------------------------------------------------------

// The page has ink, and white runs long enough to become skips between its
// sections; the same row always comes out the same.
TEST(TestPageRows, InkAndLongWhiteBands)
{
    for (PaperSize paper : {PaperSize::kLetter, PaperSize::kA4}) {
        TestPage page = TestPageOf(paper);
        std::vector<uint8_t> row(size_t(page.width) * 3), again(row.size());
        int inkedRows = 0, whiteRun = 0, longestWhiteRun = 0, colourRows = 0;
        for (int y = 0; y < page.height; y++) {
            TestPageRow(page, y, row.data());
            bool white = std::all_of(row.begin(), row.end(), [](uint8_t v) { return v == 255; });
            bool colour = false;
            // A pixel counts as coloured when its three channels are not all equal; the scan stops
            // at the first one.
            for (size_t x = 0; x + 2 < row.size() && !colour; x += 3)
                colour = row[x] != row[x + 1] || row[x + 1] != row[x + 2];
            inkedRows += !white;
            colourRows += colour;
            // Counts consecutive white rows only, since a skip needs them unbroken; one inked row
            // starts the count again at 0.
            whiteRun = white ? whiteRun + 1 : 0;
            longestWhiteRun = std::max(longestWhiteRun, whiteRun);
            // Draws a sample of rows a second time, starting with row 0, to show that a row
            // depends only on the page and y.
            if (y % 997 == 0) {
                TestPageRow(page, y, again.data());
                EXPECT_EQ(row, again) << y;
            }
        }
        EXPECT_GT(inkedRows, page.height / 2);
        EXPECT_GT(colourRows, page.height / 4);
        EXPECT_GE(longestWhiteRun, 20 * 16) << "a white band of twenty 16-line bands";
    }
}

} // namespace
