// test_hostile_input.cpp -- files that claim more than a page, refused for the claim
//
// Every reader of outside input checks the size its header claims against
// the page limits before it allocates: a file that claims a page too wide,
// too long or empty, one cut short, and one whose few bytes claim far more
// than they can hold are refused with a message that says so, and the
// refusal costs next to no memory (measured in a forked child).
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_read.h"
#include "jpeg_code.h"
#include "page_limits.h"
#include "peak_memory.h"
#include "stream.h"
#include "stream_builder.h"

namespace {

// More than any refusal needs, far less than any page of pixels.  Under
// AddressSanitizer, freeing a block writes its shadow (an eighth of it), so
// a reader that reserved a claimed page without touching it still shows an
// eighth of the claim there.
#if defined(__SANITIZE_ADDRESS__)
#define INKBAND_SHADOWED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKBAND_SHADOWED 1
#endif
#endif
#ifdef INKBAND_SHADOWED
constexpr int64_t kRefusalBytes = int64_t(160) << 20;
#else
constexpr int64_t kRefusalBytes = 24 << 20;
#endif

// ---- files built byte by byte -----------------------------------------------

void PutBe32(std::string *out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(char(v >> shift & 0xFF));
}

// A PNG chunk with its length and CRC.
std::string PngChunk(const char *type, const std::string &data)
{
    std::string chunk;
    PutBe32(&chunk, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    chunk += body;
    PutBe32(&chunk, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
    return chunk;
}

// A PNG whose IHDR claims width x height of 8-bit gray, with a little real
// image data: enough for libpng to start, far too little for the claim.
std::string ClaimingPng(uint32_t width, uint32_t height, bool withData = true)
{
    std::string ihdr;
    PutBe32(&ihdr, width);
    PutBe32(&ihdr, height);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);   // 8 bits, gray, deflate, no filter, no interlace
    std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr);
    if (withData) {
        std::string rows(4096, '\0');
        std::vector<Bytef> packed(compressBound(uLong(rows.size())));
        uLongf size = uLongf(packed.size());
        compress2(packed.data(), &size, reinterpret_cast<const Bytef *>(rows.data()), uLong(rows.size()), 9);
        png += PngChunk("IDAT", std::string(reinterpret_cast<const char *>(packed.data()), size));
        png += PngChunk("IEND", "");
    }
    return png;
}

// A real 16 x 16 gray JPEG whose frame header is then made to claim
// width x height: the data holds four blocks of what may be millions.
std::string ClaimingJpeg(uint16_t width, uint16_t height, bool progressive)
{
    std::vector<uint8_t> row(16, 200);
    std::string jpeg = CodeJpeg(
        16, 16, 1,
        [&](jpeg_compress_struct *info) {
            if (progressive)
                jpeg_simple_progression(info);
        },
        [&](int) { return row.data(); });
    // SOF0 or SOF2: FF Cn, length, precision, then height and width high byte first.
    size_t sof = jpeg.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

void PutLe(std::string *out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(char(v >> (8 * i) & 0xFF));
}

// A little-endian TIFF of width x height 8-bit gray in one uncompressed
// strip, of which the file holds 16 bytes.
std::string ClaimingTiff(uint32_t width, uint32_t height)
{
    std::string tiff("II*\0", 4);
    PutLe(&tiff, 8 + 16, 4);
    tiff += std::string(16, '\x80');
    const uint32_t entries[][4] = {
        // tag, type (3 short, 4 long), count, value
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
        {273, 4, 1, 8}, {277, 3, 1, 1}, {278, 4, 1, height}, {279, 4, 1, 16},
    };
    PutLe(&tiff, sizeof entries / sizeof entries[0], 2);
    for (const auto &e : entries) {
        PutLe(&tiff, e[0], 2);
        PutLe(&tiff, e[1], 2);
        PutLe(&tiff, e[2], 4);
        PutLe(&tiff, e[3], 4);
    }
    PutLe(&tiff, 0, 4);
    return tiff;
}

struct Hostile {
    const char *name;
    std::string bytes;
    const char *reason;   // part of the message
};

// ---- images -----------------------------------------------------------------

TEST(HostileInput, ImagesAreRefusedForWhatTheyClaim)
{
    const std::string wide = std::to_string(kMaxPageWidth + 1);
    const std::string longer = std::to_string(kMaxPageLines + 1);
    const Hostile cases[] = {
        {"PNG too wide", ClaimingPng(uint32_t(kMaxPageWidth) + 1, 8), "wider than the widest page, 32000"},
        {"PNG too long", ClaimingPng(8, uint32_t(kMaxPageLines) + 1), "longer than the longest page, 472440"},
        {"PNG of no rows", ClaimingPng(8, 0), "has no pixels"},
        {"PNG cut short in its IHDR", ClaimingPng(8, 8).substr(0, 20), "IHDR"},
        {"PNG cut short after its IHDR", ClaimingPng(8, 8, false), "PNG"},
        {"PNG bomb of 100000 x 100000", ClaimingPng(100000, 100000), "wider than the widest page"},
        {"PNG bomb within the page", ClaimingPng(16000, 20000), "cannot hold the 16000 x 20000 pixels"},
        {"PNG over 1 GiB", ClaimingPng(32000, 40000), "1 GiB"},
        {"P5 too wide", "P5 " + wide + " 1 255\n", "wider than the widest page"},
        {"P6 too long", "P6 1 " + longer + " 255\n", "longer than the longest page"},
        {"P4 of no pixels", "P4 0 0\n", "has no pixels"},
        {"P5 cut short", "P5 3000 3000 255\n\x01\x02", "file ends after 0 of 3000 rows"},
        {"P1 bomb", "P1 30000 10000\n1", "too few for 300000000 samples"},
        {"P3 bomb", "P3 16000 16000 255\n1 2 3", "too few for 768000000 samples"},
        {"PNM header past 32 bits", "P2 99999999999 1 255\n", "width and height expected"},
        {"JPEG too wide", ClaimingJpeg(40000, 16, false), "wider than the widest page"},
        {"JPEG of no rows", ClaimingJpeg(16, 0, false), "JPEG"},
        {"JPEG cut short", ClaimingJpeg(16, 16, false).substr(0, 200), "file ends inside the image data"},
        {"JPEG bomb", ClaimingJpeg(16000, 16000, false), "file ends inside the image data"},
        {"progressive JPEG bomb", ClaimingJpeg(16000, 16000, true), "488 MiB, more than the 256 MiB taken"},
        {"TIFF too wide", ClaimingTiff(uint32_t(kMaxPageWidth) + 1, 1), "wider than the widest page"},
        {"TIFF too long", ClaimingTiff(1, uint32_t(kMaxPageLines) + 1), "longer than the longest page"},
        {"TIFF of no pixels", ClaimingTiff(0, 5), "TIFF"},
        {"TIFF bomb", ClaimingTiff(16000, 16000), "TIFF"},
    };
    for (const Hostile &c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        std::string error;
        const auto *data = reinterpret_cast<const uint8_t *>(c.bytes.data());
        EXPECT_FALSE(DecodeImage(data, c.bytes.size(), &image, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        const int64_t growth = PeakGrowthBytes([&] {
            Image again;
            std::string ignored;
            DecodeImage(data, c.bytes.size(), &again, &ignored);
        });
        EXPECT_GE(growth, 0);
        EXPECT_LT(growth, kRefusalBytes);
    }
}

// The measure sees memory that is really taken, so the bound above bites.
TEST(HostileInput, PeakMemoryIsMeasured)
{
    // 8,000 x 8,000 white P5: the file is read here, its 64 MB of pixels
    // are made in the child.
    const std::string pnm = "P5 8000 8000 255\n" + std::string(64000000, '\xFF');
    const int64_t growth = PeakGrowthBytes([&] {
        Image image;
        std::string error;
        DecodeImage(reinterpret_cast<const uint8_t *>(pnm.data()), pnm.size(), &image, &error);
    });
    EXPECT_GT(growth, int64_t(48) << 20);
}

// The largest page an image may claim is read whole.
TEST(HostileInput, TheWidestAndLongestImagesAreTaken)
{
    const struct {
        std::string bytes;
        int width, height;
    } cases[] = {
        {"P4 " + std::to_string(kMaxPageWidth) + " 1\n" + std::string(kMaxPageWidth / 8, '\0'),
         kMaxPageWidth, 1},
        {"P5 1 " + std::to_string(kMaxPageLines) + " 255\n" + std::string(size_t(kMaxPageLines), '\x80'),
         1, kMaxPageLines},
    };
    for (const auto &c : cases) {
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(), &image,
                                &error))
            << error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

// ---- printer streams ------------------------------------------------------------

// Eight planes and a skip to the band one past the longest page: a few bytes
// that would take a line record per line and plane.
std::vector<uint8_t> StreamBeyondTheLongestPage()
{
    StreamBuilder s;
    s.Preamble(16);
    int bands = kMaxPageLines / 16;
    for (; bands > 32767; bands -= 32767)
        s.Skip(32767);
    s.Skip(bands).PlaneList("CMYKcmRG");
    for (int p = 0; p < 8; p++)
        s.BandData(16, {{0x00, 0x01}});
    return s.bytes;
}

TEST(HostileInput, StreamsAreRefusedForWhatTheyClaim)
{
    StreamSelection eight;
    eight.planeCount = 8;
    std::vector<uint8_t> beyond = StreamBeyondTheLongestPage();
    std::vector<uint8_t> wide = StreamBuilder().Preamble(8).PlaneList("CMYKcmRG").bytes;
    // 16,385 bytes of 0x11 in repeat units, then the slot's end mark.
    std::vector<uint8_t> slot;
    for (int n = 16385; n > 0; n -= 128) {
        slot.push_back(uint8_t(257 - (n < 128 ? n : 128)));
        slot.push_back(0x11);
    }
    StreamBuilder wideBand;
    wideBand.bytes = wide;
    wideBand.BandData(8, {slot});
    std::vector<uint8_t> cut = wideBand.bytes;
    cut.resize(cut.size() - 40);
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *reason;
    } cases[] = {
        {"a page past the longest", beyond, "a page of at most 472440 lines (20 m at 600 dpi)"},
        {"a line past the widest", wideBand.bytes, "at most 16384 bytes"},
        {"band data cut short", cut, "before the end of stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StreamPage> pages;
        std::string error;
        EXPECT_FALSE(DecodeStream(c.bytes.data(), c.bytes.size(), eight, &pages, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        const int64_t growth = PeakGrowthBytes([&] {
            std::vector<StreamPage> again;
            std::string ignored;
            DecodeStream(c.bytes.data(), c.bytes.size(), eight, &again, &ignored);
        });
        EXPECT_GE(growth, 0);
        EXPECT_LT(growth, kRefusalBytes);
    }
}

}  // namespace
