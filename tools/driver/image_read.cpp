// image_read.cpp -- PNG through libpng, PNM (P1 to P6, raw and plain) by hand,
// and the choice of decoder by a file's first bytes
#include "image_read.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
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

// The pixel density a pHYs chunk states in metres, as dots per inch.
void PngResolution(png_structp png, png_infop info, ImageRows *rows)
{
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x > 0
        && y > 0) {
        rows->xDpi = double(x) * 0.0254;
        rows->yDpi = double(y) * 0.0254;
    }
}

// The libpng calls, each in a function free of objects with destructors:
// a longjmp out of libpng must not skip any.

// Reads the chunks before the image data and sets the transforms that
// make 8-bit gray or RGB with or without alpha; *passes is 7 when the
// image is interlaced.
bool PngStart(PngSource *src, png_structp png, png_infop info, int *passes, std::string *error)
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
    // Palette images arrive as a byte of index per pixel, looked up in the
    // palette laid over paper once (PngRows::Open), not expanded to RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (colorType != PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// One row of a progressive (not interlaced) image; after the last, the
// chunks to the end, so a file cut before its IEND is refused too.
bool PngRow(PngSource *src, png_structp png, png_bytep row, bool last)
{
    if (setjmp(src->jump) != 0)
        return false;
    png_read_row(png, row, nullptr);
    if (last)
        png_read_end(png, nullptr);
    return true;
}

// Every pass of an interlaced image, into rows held whole.
bool PngAllRows(PngSource *src, png_structp png, png_bytepp rows)
{
    if (setjmp(src->jump) != 0)
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// A PNG row by row: each row decoded when asked for, so memory is a row
// however many the file claims; only an interlaced image, whose first pass
// spans every row, is held whole, and only within kMaxHeldBytes.
class PngRows : public ImageRows {
public:
    ~PngRows() override { png_destroy_read_struct(&png_, &info_, nullptr); }

    bool Open(const uint8_t *data, size_t size, std::string *error)
    {
        src_ = {data, size, 0, {0}, {}};
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src_, PngFail, PngWarn);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (info_ == nullptr) {
            *error = "out of memory";
            return false;
        }
        error->clear();
        int passes = 1;
        if (!PngStart(&src_, png_, info_, &passes, error))
            return Failed(error);
        width = int(png_get_image_width(png_, info_));
        height = int(png_get_image_height(png_, info_));
        rawChannels_ = png_get_channels(png_, info_);
        // Gray, gray + alpha, RGB or RGBA, 8 bits each, after the transforms;
        // or palette indices, which become RGB.
        channels = rawChannels_ == 2 || rawChannels_ == 4 ? rawChannels_ - 1 : rawChannels_;
        if (png_get_color_type(png_, info_) == PNG_COLOR_TYPE_PALETTE && !Palette())
            return Failed(error);
        rowBytes_ = png_get_rowbytes(png_, info_);
        interlaced_ = passes > 1;
        if (interlaced_ && uint64_t(rowBytes_) * uint64_t(height) > kMaxHeldBytes) {
            *error = "interlaced PNG of " + std::to_string(width) + " x " + std::to_string(height)
                   + " pixels: its passes span every row, so it is held whole to be read, "
                   + std::to_string(uint64_t(rowBytes_) * uint64_t(height) >> 20)
                   + " MiB, more than the " + std::to_string(kMaxHeldBytes >> 20) + " MiB taken";
            return false;
        }
        // An embedded ICC profile (iCCP) says what the pixel values mean.
        png_charp profileName = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 profileSize = 0;
        if (png_get_iCCP(png_, info_, &profileName, &compression, &profile, &profileSize) != 0)
            iccProfile.assign(profile, profile + profileSize);
        PngResolution(png_, info_, this);
        return true;
    }

    bool ReadRow(uint8_t *row, std::string *error) override
    {
        const uint8_t *raw = nullptr;
        if (interlaced_) {
            if (next_ == 0) {
                held_.resize(rowBytes_ * size_t(height));
                std::vector<png_bytep> pointers(static_cast<size_t>(height), nullptr);
                for (int y = 0; y < height; y++)
                    pointers[size_t(y)] = held_.data() + rowBytes_ * size_t(y);
                if (!PngAllRows(&src_, png_, pointers.data()))
                    return Failed(error);
            }
            raw = held_.data() + rowBytes_ * size_t(next_);
        } else {
            held_.resize(rowBytes_);
            if (!PngRow(&src_, png_, held_.data(), next_ + 1 == height))
                return Failed(error);
            raw = held_.data();
        }
        next_++;
        if (!palette_.empty()) {
            for (int x = 0; x < width; x++, row += 3)
                std::memcpy(row, palette_.data() + size_t(raw[x]) * 3, 3);
            return true;
        }
        if (rawChannels_ == channels) {
            std::memcpy(row, raw, size_t(width) * size_t(channels));
            return true;
        }
        for (int x = 0; x < width; x++, raw += rawChannels_)
            for (int c = 0; c < channels; c++)
                *row++ = OverWhite(raw[c], raw[rawChannels_ - 1]);
        return true;
    }

private:
    bool Failed(std::string *error)
    {
        if (error->empty())
            *error = std::string("not a readable PNG: ") + src_.message;
        return false;
    }

    // Every palette entry as RGB laid over white paper with its tRNS alpha
    // (opaque past the tRNS entries): 256 entries, so that an index past the
    // palette, which libpng leaves as it is, reads black, as libpng's own
    // expansion makes it.
    bool Palette()
    {
        png_colorp colours = nullptr;
        int count = 0;
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_color_16p unused = nullptr;
        if (png_get_PLTE(png_, info_, &colours, &count) == 0) {
            std::snprintf(src_.message, sizeof src_.message, "palette image without a palette");
            return false;
        }
        png_get_tRNS(png_, info_, &alphas, &alphaCount, &unused);
        channels = 3;
        palette_.assign(256 * 3, 0);
        for (int i = 0; i < std::min(count, 256); i++) {
            uint8_t alpha = i < alphaCount ? alphas[i] : 255;
            palette_[size_t(i) * 3 + 0] = OverWhite(colours[i].red, alpha);
            palette_[size_t(i) * 3 + 1] = OverWhite(colours[i].green, alpha);
            palette_[size_t(i) * 3 + 2] = OverWhite(colours[i].blue, alpha);
        }
        return true;
    }

    PngSource src_ = {};
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int rawChannels_ = 0;
    size_t rowBytes_ = 0;
    bool interlaced_ = false;
    int next_ = 0;
    std::vector<uint8_t> held_;    // a row, or every row of an interlaced image
    std::vector<uint8_t> palette_; // RGB over white by index; empty: no palette
};

std::unique_ptr<ImageRows> OpenPng(const uint8_t *data, size_t size, std::string *error)
{
    if (!CheckPngHeader(data, size, error))
        return nullptr;
    auto rows = std::make_unique<PngRows>();
    if (!rows->Open(data, size, error))
        return nullptr;
    return rows;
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

// A PNM raster row by row, straight from the file's bytes.
class PnmRows : public ImageRows {
public:
    bool Open(const uint8_t *data, size_t size, std::string *error)
    {
        r_ = {data, size, 2};
        int kind = data[1] - '0';
        bitmap_ = kind == 1 || kind == 4;
        plain_ = kind <= 3;
        channels = (kind == 3 || kind == 6) ? 3 : 1;
        uint32_t w = 0, h = 0;
        if (!ReadPnmNumber(&r_, 0x7FFFFFFF, &w) || !ReadPnmNumber(&r_, 0x7FFFFFFF, &h)) {
            *error = "PNM header: width and height expected at byte " + std::to_string(r_.pos);
            return false;
        }
        if (!bitmap_ && (!ReadPnmNumber(&r_, 65535, &maxval_) || maxval_ == 0)) {
            *error = "PNM header: maxval of 1 to 65535 expected at byte " + std::to_string(r_.pos);
            return false;
        }
        if (!CheckImageSize(w, h, error))
            return false;
        width = int(w);
        height = int(h);
        if (!plain_) {
            // Exactly one white-space byte separates the header from the raster.
            if (r_.pos >= size || !IsPnmSpace(data[r_.pos])) {
                *error = "PNM header: white space expected at byte " + std::to_string(r_.pos);
                return false;
            }
            r_.pos++;
            sampleBytes_ = maxval_ > 255 ? 2 : 1;
            rowBytes_ = bitmap_ ? (w + 7) / 8 : size_t(w) * size_t(channels) * sampleBytes_;
            if (size - r_.pos < rowBytes_ * h) {
                *error = "PNM raster: file ends after " + std::to_string((size - r_.pos) / rowBytes_)
                       + " of " + std::to_string(h) + " rows";
                return false;
            }
            return true;
        }
        // A plain sample takes a digit and, but for the last, white space
        // (P1 digits may touch): a file too short for its samples is refused
        // before any row is made.
        size_t samples = size_t(w) * h * size_t(channels);
        size_t leastBytes = bitmap_ ? samples : 2 * samples - 1;
        if (size - r_.pos < leastBytes) {
            *error = "PNM raster: file ends after " + std::to_string(size - r_.pos)
                   + " bytes, too few for " + std::to_string(samples) + " samples";
            return false;
        }
        return true;
    }

    bool ReadRow(uint8_t *out, std::string *error) override
    {
        const std::string where = "PNM raster";
        const size_t samples = size_t(width) * size_t(channels);
        if (!plain_) {
            const uint8_t *row = r_.data + r_.pos;
            r_.pos += rowBytes_;
            if (bitmap_) {
                // PBM: a set bit is black.
                for (int x = 0; x < width; x++)
                    *out++ = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
            } else {
                for (size_t i = 0; i < samples; i++) {
                    uint32_t v = sampleBytes_ == 2 ? uint32_t(row[2 * i] << 8 | row[2 * i + 1]) : row[i];
                    if (v > maxval_) {
                        *error = where + ": sample " + std::to_string(v) + " above maxval "
                               + std::to_string(maxval_) + " in row " + std::to_string(y_);
                        return false;
                    }
                    *out++ = ScaleSample(v, maxval_);
                }
            }
            y_++;
            return true;
        }
        for (size_t i = 0; i < samples; i++) {
            uint32_t v = 0;
            if (bitmap_) {
                // P1 digits need no white space between them.
                SkipPnmSpace(&r_);
                if (r_.pos >= r_.size || (r_.data[r_.pos] != '0' && r_.data[r_.pos] != '1')) {
                    *error = where + ": 0 or 1 expected at byte " + std::to_string(r_.pos);
                    return false;
                }
                out[i] = r_.data[r_.pos++] == '1' ? 0 : 255;
                continue;
            }
            if (!ReadPnmNumber(&r_, maxval_, &v)) {
                *error = where + ": sample of 0 to " + std::to_string(maxval_) + " expected at byte "
                       + std::to_string(r_.pos);
                return false;
            }
            out[i] = ScaleSample(v, maxval_);
        }
        y_++;
        return true;
    }

private:
    PnmReader r_ = {};
    bool bitmap_ = false;
    bool plain_ = false;
    uint32_t maxval_ = 1;
    size_t sampleBytes_ = 1;
    size_t rowBytes_ = 0;
    int y_ = 0;
};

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

std::unique_ptr<ImageRows> OpenImageRows(const uint8_t *data, size_t size, int page,
                                         std::string *error)
{
    switch (KindOfFile(data, size)) {
    case FileKind::kPng:
        return OpenPng(data, size, error);
    case FileKind::kPnm: {
        auto rows = std::make_unique<PnmRows>();
        if (!rows->Open(data, size, error))
            return nullptr;
        return rows;
    }
    case FileKind::kJpeg:
        return OpenJpegRows(data, size, error);
    case FileKind::kTiff:
        return OpenTiffRows(data, size, page, error);
    default:
        *error = "not a PNG, PNM, JPEG or TIFF image";
        return nullptr;
    }
}

bool ReadAllRows(ImageRows *rows, Image *image, std::string *error)
{
    *image = Image();
    const size_t rowBytes = size_t(rows->width) * size_t(rows->channels);
    // Reserved, not touched: a file that ends early has cost only the rows
    // it held.
    image->pixels.reserve(rowBytes * size_t(rows->height));
    for (int y = 0; y < rows->height; y++) {
        image->pixels.resize(rowBytes * size_t(y + 1));
        if (!rows->ReadRow(image->pixels.data() + rowBytes * size_t(y), error)) {
            image->pixels.clear();
            return false;
        }
    }
    image->width = rows->width;
    image->height = rows->height;
    image->channels = rows->channels;
    image->iccProfile = std::move(rows->iccProfile);
    image->xDpi = rows->xDpi;
    image->yDpi = rows->yDpi;
    return true;
}

bool DecodeImage(const uint8_t *data, size_t size, Image *image, std::string *error)
{
    *image = Image();
    std::unique_ptr<ImageRows> rows = OpenImageRows(data, size, 0, error);
    return rows != nullptr && ReadAllRows(rows.get(), image, error);
}

bool DecodeJpeg(const uint8_t *data, size_t size, Image *image, std::string *error)
{
    *image = Image();
    std::unique_ptr<ImageRows> rows = OpenJpegRows(data, size, error);
    return rows != nullptr && ReadAllRows(rows.get(), image, error);
}

bool DecodeTiffPage(const uint8_t *data, size_t size, int index, Image *image, std::string *error)
{
    *image = Image();
    std::unique_ptr<ImageRows> rows = OpenTiffRows(data, size, index, error);
    return rows != nullptr && ReadAllRows(rows.get(), image, error);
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
    // A regular file says its size, read in one piece; anything else is
    // held to kMaxStreamBytes, with room for it set aside (not touched) so
    // the bytes are never copied as they grow.
    struct stat info = {};
    bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    uint64_t limit = regular ? kMaxFileBytes : kMaxStreamBytes;
    if (regular && uint64_t(info.st_size) > limit) {
        if (!useStdin)
            std::fclose(file);
        *error = "a file of " + std::to_string(uint64_t(info.st_size) >> 20) + " MiB, more than the "
               + std::to_string(limit >> 20) + " MiB of the largest image taken";
        return false;
    }
    bytes->reserve(size_t(regular ? uint64_t(info.st_size) : limit));
    uint8_t chunk[65536];
    size_t got;
    bool tooLong = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes->size() + got > limit) {
            tooLong = true;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    bool failed = std::ferror(file) != 0;
    int savedErrno = errno;
    if (!useStdin)
        std::fclose(file);
    if (tooLong) {
        bytes->clear();
        bytes->shrink_to_fit();
        *error = "more than " + std::to_string(limit >> 20) + " MiB, the most taken from "
               + (useStdin ? "standard input" : "a file that is not a regular file")
               + ", which cannot say its size before it is read";
        return false;
    }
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
