// image_read.cpp -- PNG through libpng, PNM (P1 to P6, raw and plain) by hand,
// and the choice of decoder by a file's first bytes
#include "image_read.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

bool CheckImageSize(uint64_t width, uint64_t height, std::string *error)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width == 0 || height == 0) {
        *error = "image of " + size + " has no pixels";
        return false;
    }
    if (width > uint64_t(kMaxImageWidth)) {
        *error = "image of " + size + " is wider than the widest page, "
               + std::to_string(kMaxImageWidth) + " pixels";
        return false;
    }
    if (height > uint64_t(kMaxImageHeight)) {
        *error = "image of " + size + " is longer than the longest page, " + LongestPageText();
        return false;
    }
    if (width * height * 3 > kMaxImageBytes) {
        *error = "image of " + size + " is larger than the 1 GiB of pixels taken";
        return false;
    }
    return true;
}

namespace {

// A sample of 0 .. maxval as 8 bits, rounded to nearest.
inline uint8_t ScaleSample(uint32_t value, uint32_t maxval)
{
    return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval);
}

// Lays a sample with coverage alpha (0 .. 255) over white paper.
inline uint8_t OverWhite(uint8_t sample, uint8_t alpha)
{
    return static_cast<uint8_t>((sample * alpha + 255 * (255 - alpha) + 127) / 255);
}

// ---- PNG ----------------------------------------------------------------

struct PngSource {
    const uint8_t *data;
    size_t size;
    size_t pos;
    char message[160];
    jmp_buf jump;
};

void PngReadBytes(png_structp png, png_bytep out, size_t count)
{
    auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
    if (count > src->size - src->pos)
        png_error(png, "file ends inside the image data");
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

void PngFail(png_structp png, png_const_charp message)
{
    auto *src = static_cast<PngSource *>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", message);
    longjmp(src->jump, 1);
}

void PngWarn(png_structp, png_const_charp) {}

// Deflate makes at most 1,032 bytes of 1 (a 258-byte match for every two
// bits), so a file smaller than its image rows over that is a truncated
// file or a decompression bomb: refused before the rows are allocated.
constexpr uint64_t kDeflateMaxRatio = 1032;

// The image's filtered rows, counted before any transform and without the
// extra rows of interlacing, must fit the file at the deflate ratio.
bool CheckPngHolds(size_t fileSize, png_structp png, png_infop info, std::string *error)
{
    const uint64_t width = png_get_image_width(png, info);
    const uint64_t height = png_get_image_height(png, info);
    const uint64_t bits = uint64_t(png_get_bit_depth(png, info)) * png_get_channels(png, info);
    const uint64_t rows = height * (1 + (width * bits + 7) / 8);
    if (rows <= uint64_t(fileSize) * kDeflateMaxRatio)
        return true;
    *error = "PNG of " + std::to_string(fileSize) + " bytes cannot hold the " + std::to_string(width)
           + " x " + std::to_string(height) + " pixels it claims (" + std::to_string(rows)
           + " bytes of rows; deflate packs at most 1032 into 1)";
    return false;
}

// The size in the IHDR chunk, which must come first, checked before libpng
// sees the file; libpng's own limits stay as a second guard.
bool CheckPngHeader(const uint8_t *data, size_t size, std::string *error)
{
    auto be32 = [&](size_t at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8
             | data[at + 3];
    };
    if (size < 8 + 8 + 13 || std::memcmp(data + 12, "IHDR", 4) != 0 || be32(8) != 13) {
        *error = "not a readable PNG: the file does not start with its 13-byte IHDR chunk";
        return false;
    }
    return CheckImageSize(be32(16), be32(20), error);
}

// The libpng part, kept free of objects with destructors: a longjmp out of
// it must not skip any.  rows and raw belong to the caller.
bool PngDecodeRaw(PngSource *src, png_structp png, png_infop info, std::vector<uint8_t> *raw,
                  std::vector<png_bytep> *rows, uint32_t *width, uint32_t *height,
                  int *channels, std::string *error)
{
    if (setjmp(src->jump) != 0)
        return false;
    png_set_read_fn(png, src, PngReadBytes);
    png_set_user_limits(png, kMaxImageWidth, kMaxImageHeight);
    png_read_info(png, info);
    if (!CheckPngHolds(src->size, png, info, error))
        return false;

    int colorType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *channels = png_get_channels(png, info);
    if (!CheckImageSize(*width, *height, error))
        return false;
    size_t rowBytes = png_get_rowbytes(png, info);
    raw->resize(rowBytes * *height);
    rows->resize(*height);
    for (uint32_t y = 0; y < *height; y++)
        (*rows)[y] = raw->data() + rowBytes * y;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

// The pixel density a pHYs chunk states in metres, as dots per inch.
void PngResolution(png_structp png, png_infop info, Image *image)
{
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x > 0
        && y > 0) {
        image->xDpi = double(x) * 0.0254;
        image->yDpi = double(y) * 0.0254;
    }
}

bool DecodePng(const uint8_t *data, size_t size, Image *image, std::string *error)
{
    if (!CheckPngHeader(data, size, error))
        return false;
    PngSource src = {data, size, 0, {0}, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, PngFail, PngWarn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    std::vector<uint8_t> raw;
    std::vector<png_bytep> rows;
    uint32_t width = 0, height = 0;
    int channels = 0;
    error->clear();
    bool ok = PngDecodeRaw(&src, png, info, &raw, &rows, &width, &height, &channels, error);
    // An embedded ICC profile (iCCP) says what the pixel values mean.
    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    image->iccProfile.clear();
    if (ok && png_get_iCCP(png, info, &profileName, &compression, &profile, &profileSize) != 0)
        image->iccProfile.assign(profile, profile + profileSize);
    if (ok)
        PngResolution(png, info, image);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        if (error->empty())
            *error = std::string("not a readable PNG: ") + src.message;
        return false;
    }

    // Gray, gray + alpha, RGB or RGBA, 8 bits each, after the transforms.
    bool alpha = channels == 2 || channels == 4;
    image->width = int(width);
    image->height = int(height);
    image->channels = alpha ? channels - 1 : channels;
    if (!alpha) {
        image->pixels = std::move(raw);
        return true;
    }
    image->pixels.resize(size_t(width) * height * image->channels);
    uint8_t *out = image->pixels.data();
    for (size_t i = 0, n = size_t(width) * height; i < n; i++) {
        const uint8_t *in = raw.data() + i * channels;
        for (int c = 0; c < image->channels; c++)
            *out++ = OverWhite(in[c], in[channels - 1]);
    }
    return true;
}

// ---- PNM ----------------------------------------------------------------

struct PnmReader {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

bool IsPnmSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments (from '#' to the end of the line).
void SkipPnmSpace(PnmReader *r)
{
    while (r->pos < r->size) {
        if (r->data[r->pos] == '#') {
            while (r->pos < r->size && r->data[r->pos] != '\n')
                r->pos++;
        } else if (IsPnmSpace(r->data[r->pos])) {
            r->pos++;
        } else {
            return;
        }
    }
}

// A decimal number of the header or of a plain raster; false at anything else.
bool ReadPnmNumber(PnmReader *r, uint32_t limit, uint32_t *value)
{
    SkipPnmSpace(r);
    uint64_t v = 0;
    size_t start = r->pos;
    while (r->pos < r->size && r->data[r->pos] >= '0' && r->data[r->pos] <= '9') {
        v = v * 10 + (r->data[r->pos] - '0');
        if (v > limit)
            return false;
        r->pos++;
    }
    *value = uint32_t(v);
    return r->pos > start;
}

bool DecodePnm(const uint8_t *data, size_t size, Image *image, std::string *error)
{
    PnmReader r = {data, size, 2};
    int kind = data[1] - '0';
    bool bitmap = kind == 1 || kind == 4;
    bool plain = kind <= 3;
    int channels = (kind == 3 || kind == 6) ? 3 : 1;

    uint32_t width = 0, height = 0, maxval = 1;
    if (!ReadPnmNumber(&r, 0x7FFFFFFF, &width) || !ReadPnmNumber(&r, 0x7FFFFFFF, &height)) {
        *error = "PNM header: width and height expected at byte " + std::to_string(r.pos);
        return false;
    }
    if (!bitmap && (!ReadPnmNumber(&r, 65535, &maxval) || maxval == 0)) {
        *error = "PNM header: maxval of 1 to 65535 expected at byte " + std::to_string(r.pos);
        return false;
    }
    if (!CheckImageSize(width, height, error))
        return false;
    if (!plain) {
        // Exactly one white-space byte separates the header from the raster.
        if (r.pos >= size || !IsPnmSpace(data[r.pos])) {
            *error = "PNM header: white space expected at byte " + std::to_string(r.pos);
            return false;
        }
        r.pos++;
    }

    image->width = int(width);
    image->height = int(height);
    image->channels = channels;
    size_t samples = size_t(width) * height * channels;
    std::string where = "PNM raster";

    if (!plain) {
        size_t sampleBytes = maxval > 255 ? 2 : 1;
        size_t rowBytes = bitmap ? (width + 7) / 8 : size_t(width) * channels * sampleBytes;
        if (size - r.pos < rowBytes * height) {
            *error = where + ": file ends after " + std::to_string((size - r.pos) / rowBytes)
                   + " of " + std::to_string(height) + " rows";
            return false;
        }
        image->pixels.resize(samples);
        uint8_t *out = image->pixels.data();
        for (uint32_t y = 0; y < height; y++) {
            const uint8_t *row = data + r.pos + rowBytes * y;
            if (bitmap) {
                // PBM: a set bit is black.
                for (uint32_t x = 0; x < width; x++)
                    *out++ = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
                continue;
            }
            for (size_t i = 0; i < size_t(width) * channels; i++) {
                uint32_t v = sampleBytes == 2 ? uint32_t(row[2 * i] << 8 | row[2 * i + 1]) : row[i];
                if (v > maxval) {
                    *error = where + ": sample " + std::to_string(v) + " above maxval "
                           + std::to_string(maxval) + " in row " + std::to_string(y);
                    return false;
                }
                *out++ = ScaleSample(v, maxval);
            }
        }
        return true;
    }

    // A plain sample takes a digit and, but for the last, white space
    // (P1 digits may touch): a file too short for its samples is refused
    // before they are allocated.
    size_t leastBytes = bitmap ? samples : 2 * samples - 1;
    if (size - r.pos < leastBytes) {
        *error = where + ": file ends after " + std::to_string(size - r.pos) + " bytes, too few for "
               + std::to_string(samples) + " samples";
        return false;
    }
    image->pixels.resize(samples);
    for (size_t i = 0; i < samples; i++) {
        uint32_t v = 0;
        if (bitmap) {
            // P1 digits need no white space between them.
            SkipPnmSpace(&r);
            if (r.pos >= size || (data[r.pos] != '0' && data[r.pos] != '1')) {
                *error = where + ": 0 or 1 expected at byte " + std::to_string(r.pos);
                return false;
            }
            image->pixels[i] = data[r.pos++] == '1' ? 0 : 255;
            continue;
        }
        if (!ReadPnmNumber(&r, maxval, &v)) {
            *error = where + ": sample of 0 to " + std::to_string(maxval) + " expected at byte "
                   + std::to_string(r.pos);
            return false;
        }
        image->pixels[i] = ScaleSample(v, maxval);
    }
    return true;
}

} // namespace

FileKind KindOfFile(const uint8_t *data, size_t size)
{
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto startsWith = [&](const char *magic, size_t n) {
        return size >= n && std::memcmp(data, magic, n) == 0;
    };
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        return FileKind::kPng;
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' && IsPnmSpace(data[2]))
        return FileKind::kPnm;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return FileKind::kJpeg;
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4))
        return FileKind::kTiff;
    // A PDF may have bytes before its header; readers look in the first 1 KiB.
    for (size_t i = 0; i + 5 <= size && i < 1024; i++)
        if (std::memcmp(data + i, "%PDF-", 5) == 0)
            return FileKind::kPdf;
    // PostScript, with a ^D before it as some spoolers send, or DOS EPS.
    if (startsWith("%!", 2) || startsWith("\x04%!", 3) || startsWith("\xC5\xD0\xD3\xC6", 4))
        return FileKind::kPostScript;
    return FileKind::kUnknown;
}

bool DecodeImage(const uint8_t *data, size_t size, Image *image, std::string *error)
{
    *image = Image();
    switch (KindOfFile(data, size)) {
    case FileKind::kPng:
        return DecodePng(data, size, image, error);
    case FileKind::kPnm:
        return DecodePnm(data, size, image, error);
    case FileKind::kJpeg:
        return DecodeJpeg(data, size, image, error);
    case FileKind::kTiff:
        return DecodeTiffPage(data, size, 0, image, error);
    default:
        *error = "not a PNG, PNM, JPEG or TIFF image";
        return false;
    }
}

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error)
{
    bool useStdin = path == "-";
    FILE *file = useStdin ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    int savedErrno = errno;
    if (!useStdin)
        std::fclose(file);
    if (failed) {
        *error = std::strerror(savedErrno);
        return false;
    }
    return true;
}

bool ReadImage(const std::string &path, Image *image, std::string *error)
{
    std::vector<uint8_t> bytes;
    return ReadFileBytes(path, &bytes, error) && DecodeImage(bytes.data(), bytes.size(), image, error);
}
