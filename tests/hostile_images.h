// hostile_images.h -- small image files whose headers claim far more than
// they hold, or whose data ends early
//
// Made byte by byte (with zlib and libjpeg for the coded parts) so that the
// limit tests and the image fuzzer's seeds share one generator; none is
// more than 64 KiB, the largest input the image fuzzer takes.
#ifndef INKBAND_TESTS_HOSTILE_IMAGES_H
#define INKBAND_TESTS_HOSTILE_IMAGES_H

#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_code.h"

namespace hostile {

inline void PutBe(std::string *out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out->push_back(char(v >> (8 * i) & 0xFF));
}

inline void PutLe(std::string *out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(char(v >> (8 * i) & 0xFF));
}

// zlib's format of bytes at its best compression.
inline std::string Deflated(const std::string &bytes)
{
    std::vector<Bytef> packed(compressBound(uLong(bytes.size())));
    uLongf size = uLongf(packed.size());
    compress2(packed.data(), &size, reinterpret_cast<const Bytef *>(bytes.data()), uLong(bytes.size()), 9);
    return std::string(reinterpret_cast<const char *>(packed.data()), size);
}

// ---- PNG --------------------------------------------------------------------

inline std::string PngChunk(const char *type, const std::string &data)
{
    std::string chunk;
    PutBe(&chunk, uint32_t(data.size()), 4);
    std::string body = std::string(type, 4) + data;
    chunk += body;
    PutBe(&chunk, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))), 4);
    return chunk;
}

// A PNG of width x height at the given depth and colour type whose rows are
// rowBytes of zeros each (after the filter byte), of which only the first
// keptRows are in the compressed data.  Palette images get black and white,
// with black transparent, so the rows are laid over paper.
inline std::string Png(uint32_t width, uint32_t height, int depth, int colorType, bool interlaced,
                       uint32_t keptRows)
{
    std::string ihdr;
    PutBe(&ihdr, width, 4);
    PutBe(&ihdr, height, 4);
    ihdr += char(depth);
    ihdr += char(colorType);
    ihdr += std::string("\0\0", 2);
    ihdr += char(interlaced ? 1 : 0);
    std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr);
    if (colorType == 3) {
        png += PngChunk("PLTE", std::string("\0\0\0\xFF\xFF\xFF", 6));
        png += PngChunk("tRNS", std::string("\0", 1));
    } else if (colorType == 0) {
        png += PngChunk("tRNS", std::string("\0\0", 2));
    }
    const size_t rowBytes = 1 + (size_t(width) * size_t(depth) * (colorType == 2 ? 3 : 1) + 7) / 8;
    // Rows of varied bytes, so that what is cut short cannot be made up.
    std::string rows(rowBytes * keptRows, '\0');
    uint32_t seed = 12345;
    for (size_t i = 0; i < rows.size(); i++) {
        if (i % rowBytes == 0 || depth != 8)
            continue;
        seed = seed * 1103515245 + 12345;
        rows[i] = char(seed >> 24);
    }
    png += PngChunk("IDAT", Deflated(rows));
    png += PngChunk("IEND", "");
    return png;
}

// ---- JPEG -------------------------------------------------------------------

inline std::string JpegSegment(uint8_t marker, const std::string &body)
{
    std::string s("\xFF", 1);
    s += char(marker);
    PutBe(&s, uint32_t(body.size() + 2), 2);
    return s + body;
}

// An arithmetic-coded JPEG of width x height and components (1, 3 or 4:
// gray, YCbCr, CMYK) with its first scan's header and then the given bytes
// of scan data, ending with EOI when ended is set.
inline std::string ArithmeticJpeg(uint16_t width, uint16_t height, int components, bool progressive,
                                  const std::string &scanData, bool ended)
{
    std::string jpeg("\xFF\xD8", 2);
    jpeg += JpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string sof(1, '\x08');
    PutBe(&sof, height, 2);
    PutBe(&sof, width, 2);
    sof += char(components);
    for (int c = 0; c < components; c++)
        sof += std::string{char(c + 1), '\x11', '\0'};
    jpeg += JpegSegment(progressive ? 0xCA : 0xC9, sof);
    std::string sos(1, char(components));
    for (int c = 0; c < components; c++)
        sos += std::string{char(c + 1), '\0'};
    sos += std::string{'\0', char(progressive ? 0 : 63), '\0'};
    jpeg += JpegSegment(0xDA, sos);
    jpeg += scanData;
    if (ended)
        jpeg += std::string("\xFF\xD9", 2);
    return jpeg;
}

// A real JPEG of width x height of one value per component, coded by
// libjpeg (arithmetic coding packs a flat picture into a few hundred
// bytes); components 1 is gray, 3 RGB kept as RGB (not YCbCr) with no
// subsampling, as TIFF's JPEG codec takes it for photometric RGB.  With
// rows set, only that many rows are coded and the frame header is made to
// claim height, as a file cut after them would.
inline std::string FlatJpeg(int width, int height, int components, bool arithmetic, int rows = -1)
{
    const int coded = rows < 0 ? height : rows;
    std::vector<uint8_t> row(size_t(width) * size_t(components), 180);
    std::string jpeg = CodeJpeg(
        width, coded, components,
        [&](jpeg_compress_struct *info) {
            if (components == 3)
                jpeg_set_colorspace(info, JCS_RGB);
            info->arith_code = arithmetic ? TRUE : FALSE;
            info->write_JFIF_header = FALSE;
        },
        [&](int) { return row.data(); });
    if (rows >= 0) {
        // SOFn: FF Cn, length, precision, then the height high byte first.
        size_t sof = jpeg.find(arithmetic ? "\xFF\xC9" : "\xFF\xC0");
        jpeg[sof + 5] = char(height >> 8);
        jpeg[sof + 6] = char(height & 0xFF);
        jpeg.resize(jpeg.size() - 2);
    }
    return jpeg;
}

// ---- TIFF -------------------------------------------------------------------

struct TiffField {
    uint16_t tag;
    uint16_t type;                  // 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
};

// A little-endian TIFF: data from byte 8, then one directory whose fields
// (in tag order) may name offsets into data as 8 + offset.
inline std::string Tiff(const std::string &data, const std::vector<TiffField> &fields)
{
    std::string tiff("II*\0", 4);
    const uint32_t ifd = uint32_t(8 + data.size() + (data.size() & 1));
    PutLe(&tiff, ifd, 4);
    tiff += data;
    if (data.size() & 1)
        tiff += '\0';
    // Values that do not fit a field's four bytes follow the directory.
    uint32_t extra = ifd + 2 + uint32_t(fields.size()) * 12 + 4;
    std::string dir, after;
    PutLe(&dir, uint32_t(fields.size()), 2);
    for (const TiffField &f : fields) {
        const int size = f.type == 3 ? 2 : 4;
        PutLe(&dir, f.tag, 2);
        PutLe(&dir, f.type, 2);
        PutLe(&dir, uint32_t(f.values.size()), 4);
        std::string values;
        for (uint32_t v : f.values)
            PutLe(&values, v, size);
        if (values.size() <= 4) {
            values.resize(4, '\0');
            dir += values;
        } else {
            PutLe(&dir, extra + uint32_t(after.size()), 4);
            after += values;
        }
    }
    PutLe(&dir, 0, 4);
    return tiff + dir + after;
}

// The fields of a width x height page in strips of rowsPerStrip, each at
// the given offset into the data and of the given size.
inline std::vector<TiffField> TiffPage(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                                       uint16_t compression, uint16_t photometric, uint32_t rowsPerStrip,
                                       const std::vector<uint32_t> &offsets,
                                       const std::vector<uint32_t> &counts)
{
    std::vector<uint32_t> at;
    for (uint32_t o : offsets)
        at.push_back(8 + o);
    std::vector<TiffField> fields = {
        {256, 4, {width}},
        {257, 4, {height}},
        {258, 3, std::vector<uint32_t>(samples, bits)},
        {259, 3, {compression}},
        {262, 3, {photometric}},
        {273, 4, at},
        {277, 3, {samples}},
        {278, 4, {rowsPerStrip}},
        {279, 4, counts},
    };
    if (samples == 4 && photometric == 2)
        fields.push_back({338, 3, {2}});    // unassociated alpha
    return fields;
}

// 16384 x 16384 RGB in one JPEG-coded strip whose JPEG holds 16 rows.
inline std::string TiffOneJpegStrip()
{
    std::string strip = FlatJpeg(16384, 16384, 3, false, 16);
    return Tiff(strip, TiffPage(16384, 16384, 8, 3, 7, 2, 16384, {0}, {uint32_t(strip.size())}));
}

// 16384 x 16384 gray in 256 deflated strips that are all the same 64 rows
// of the file.
inline std::string TiffSharedStrips()
{
    std::string strip = Deflated(std::string(size_t(16384) * 64, '\x40'));
    return Tiff(strip, TiffPage(16384, 16384, 8, 1, 8, 1, 64, std::vector<uint32_t>(256, 0),
                                std::vector<uint32_t>(256, uint32_t(strip.size()))));
}

// RGBA (unassociated alpha) of width x height in one deflated strip.
inline std::string TiffRgbaStrip(uint32_t width, uint32_t height)
{
    std::string pixels(size_t(width) * height * 4, '\0');
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = '\xFF';
    std::string strip = Deflated(pixels);
    return Tiff(strip, TiffPage(width, height, 8, 4, 8, 2, height, {0}, {uint32_t(strip.size())}));
}

// 256 x 240 gray, uncompressed, in strips of 16 rows, with strip `cut`
// missing (no bytes) or, when short is set, the last strip running past
// the end of the file.
inline std::string TiffCutStrips(int cut, bool shortened)
{
    const uint32_t strips = 15;
    std::string data(size_t(strips) * 4096, '\x60');
    std::vector<uint32_t> offsets, counts;
    for (uint32_t s = 0; s < strips; s++) {
        offsets.push_back(s * 4096);
        counts.push_back(int(s) == cut ? 0 : 4096);
    }
    if (!shortened)
        return Tiff(data, TiffPage(256, 240, 8, 1, 1, 1, 16, offsets, counts));
    // The directory first (at most 512 bytes), then the data, cut.
    for (uint32_t &o : offsets)
        o += 512 - 8;
    std::string head = Tiff("", TiffPage(256, 240, 8, 1, 1, 1, 16, offsets, counts));
    head.resize(512, '\0');
    return head + data.substr(0, (strips - 1) * 4096 + 100);
}

}  // namespace hostile

#endif
