// tiff_read.cpp -- TIFF pages through libtiff's RGBA reader, from memory
#include "image_read.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

namespace {

// The file in memory, as libtiff's client procedures see it, and the last
// error libtiff reported on it.
struct TiffSource {
    const uint8_t *data;
    size_t size;
    uint64_t pos;
    char message[256];
    bool endedEarly;    // a codec said its data ended before the strip did
};

tmsize_t TiffRead(thandle_t handle, void *out, tmsize_t count)
{
    // Testing pos against size first keeps the unsigned subtraction below from wrapping. With 10
    // bytes left, a request for 20 copies 10 and returns 10.
    auto *src = static_cast<TiffSource *>(handle);
    if (count <= 0 || src->pos >= src->size)
        return 0;
    size_t n = std::min(size_t(count), size_t(src->size - src->pos));
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
    return tmsize_t(n);
}

tmsize_t TiffWrite(thandle_t, void *, tmsize_t) { return -1; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *src = static_cast<TiffSource *>(handle);
    // Any whence other than SEEK_CUR or SEEK_END counts from the start. The sum is not held to the
    // file: TiffRead gives 0 bytes once pos is past the end.
    uint64_t base = whence == SEEK_CUR ? src->pos : whence == SEEK_END ? src->size : 0;
    src->pos = base + offset;
    return src->pos;
}

// Nothing to release: the source lives on its user's stack and the bytes belong to the caller.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource *>(handle)->size; }
// 0 declines a mapping, which leaves TiffRead as the way to the data.
int TiffMap(thandle_t, void **, toff_t *) { return 0; }
void TiffUnmap(thandle_t, void *, toff_t) {}

// Each error overwrites the one before, cut to 255 characters. Returning 1 marks it handled, so
// libtiff's global handler does not print it too.
int TiffFail(TIFF *, void *user, const char *, const char *format, va_list args)
{
    auto *src = static_cast<TiffSource *>(user);
    std::vsnprintf(src->message, sizeof src->message, format, args);
    return 1;
}

// Warnings are not worth stopping for, but for one: a codec whose data ends
// before the strip does (libjpeg's "Premature end of JPEG data") makes the
// rest up as gray, so a few bytes could claim a page of any size.
int TiffWarn(TIFF *, void *user, const char *, const char *format, va_list args)
{
    auto *src = static_cast<TiffSource *>(user);
    char message[160];
    std::vsnprintf(message, sizeof message, format, args);
    if (std::strstr(message, "Premature end") != nullptr) {
        src->endedEarly = true;
        std::snprintf(src->message, sizeof src->message, "file ends inside the image data (%s)",
                      message);
    }
    return 1;
}

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The handle keeps src for reading and for errors, so src must outlive it; both callers declare
// src first, so it is destroyed last. A failed open gives an empty handle with the cause in
// src->message.
TiffHandle OpenTiff(TiffSource *src)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffFail, src);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarn, src);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxImageBytes) + 4096);
    TIFF *tiff = TIFFClientOpenExt("image", "rm", src, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                   TiffSize, TiffMap, TiffUnmap, options);
    // libtiff has copied the options by now, so they can go whether or not the open succeeded.
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

std::string Reason(const TiffSource &src)
{
    return std::string("not a readable TIFF: ") + (src.message[0] ? src.message : "no reason given");
}

} // namespace

int TiffPageCount(const uint8_t *data, size_t size, std::string *error)
{
    TiffSource src = {data, size, 0, {0}, false};
    TiffHandle tiff = OpenTiff(&src);
    if (!tiff) {
        *error = Reason(src);
        return -1;
    }
    // Bounded: a directory chain that loops is refused by libtiff, and a
    // page count beyond this is no print job.
    int pages = 1;
    while (pages < 100000 && TIFFReadDirectory(tiff.get()) == 1)
        pages++;
    return pages;
}

namespace {

// A TIFF page band by band.  Strips or tiles go through libtiff's RGBA
// reader a strip or a row of tiles at a time, so every photometric and
// compression libtiff knows arrives as gray or RGB while memory holds one
// band; the bands are taken bottom up when the file's rows run bottom up.
// A page in strips too large for a band (one strip for the whole page, as
// some scanners write) is read scanline by scanline instead, for the
// layouts a scanline gives plainly: 1- or 8-bit gray, 8-bit RGB, and
// JPEG-coded YCbCr, which libtiff turns into RGB.
class TiffRows : public ImageRows {
public:
    ~TiffRows() override
    {
        if (rgbaOpen_)
            TIFFRGBAImageEnd(&rgba_);
    }

    bool Open(const uint8_t *data, size_t size, int index, std::string *error)
    {
        src_ = {data, size, 0, {0}, false};
        tiff_ = OpenTiff(&src_);
        if (!tiff_ || (index > 0 && TIFFSetDirectory(tiff_.get(), tdir_t(index)) != 1)) {
            *error = Reason(src_);
            return false;
        }
        TIFF *tif = tiff_.get();
        uint32_t w = 0, h = 0;
        uint16_t photometric = PHOTOMETRIC_RGB, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
        uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        if (!CheckImageSize(w, h, error))
            return false;
        width = int(w);
        height = int(h);
        gray_ = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
             && samples <= 2;
        channels = gray_ ? 1 : 3;
        Resolution(tif);

        // A band: a strip, or a row of tiles.
        uint32_t bandRows = 0;
        if (TIFFIsTiled(tif)) {
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows);
        } else {
            bandRows = h;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
        }
        bandRows_ = int(std::clamp<uint32_t>(bandRows, 1, h));
        const uint64_t bandBytes = uint64_t(w) * uint64_t(bandRows_) * 4;
        const uint64_t chunkBytes = uint64_t(TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
        if (bandBytes <= kMaxStripBytes && chunkBytes <= kMaxStripBytes) {
            char message[1024] = "";
            if (TIFFRGBAImageOK(tif, message) != 1 || TIFFRGBAImageBegin(&rgba_, tif, 1, message) != 1) {
                *error = std::string("not a readable TIFF: ") + message;
                return false;
            }
            rgbaOpen_ = true;
            rgba_.req_orientation = ORIENTATION_TOPLEFT;
            // The RGBA reader turns rows that run bottom up (as it does the
            // whole image) within each band it is asked for.
            bottomUp_ = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT
                     || orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
            return true;
        }
        // Too large a band: scanline by scanline, where that is plain.
        if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            photometric = PHOTOMETRIC_RGB;
        }
        scanWhite_ = photometric == PHOTOMETRIC_MINISWHITE;
        scanBits_ = bits;
        bool plain = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG
                  && orientation == ORIENTATION_TOPLEFT
                  && ((gray_ && samples == 1 && (bits == 1 || bits == 8))
                      || (photometric == PHOTOMETRIC_RGB && samples == 3 && bits == 8));
        if (!plain) {
            *error = "TIFF page of " + std::to_string(w) + " x " + std::to_string(h) + " pixels in "
                   + (TIFFIsTiled(tif) ? "tiles " : "strips ") + "of " + std::to_string(bandRows_)
                   + " rows: each takes " + std::to_string(std::max(bandBytes, chunkBytes) >> 20)
                   + " MiB to read, more than the " + std::to_string(kMaxStripBytes >> 20)
                   + " MiB taken";
            return false;
        }
        scanline_ = true;
        return true;
    }

    bool ReadRow(uint8_t *row, std::string *error) override
    {
        bool ok = scanline_ ? ScanlineRow(row) : RgbaRow(row);
        if (ok && src_.endedEarly)
            ok = false;
        next_++;
        if (!ok)
            *error = Reason(src_);
        return ok;
    }

private:
    void Resolution(TIFF *tif)
    {
        float xres = 0, yres = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) == 1
            && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) == 1 && xres > 0 && yres > 0
            && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
            double perInch = unit == RESUNIT_INCH ? 1.0 : 2.54;
            xDpi = xres * perInch;
            yDpi = yres * perInch;
        }
    }

    // Row next_ from the band that holds it, read when the band is first
    // needed.  Bands follow the strips (or tile rows) of the file, counted
    // from its bottom when its rows run bottom up.
    bool RgbaRow(uint8_t *row)
    {
        const int fileRow = bottomUp_ ? height - 1 - next_ : next_;
        const int band = fileRow / bandRows_;
        if (band != band_) {
            const int first = band * bandRows_;
            const int rows = std::min(bandRows_, height - first);
            rgbaBand_.resize(size_t(width) * size_t(rows));
            rgba_.row_offset = first;
            rgba_.col_offset = 0;
            if (TIFFRGBAImageGet(&rgba_, rgbaBand_.data(), uint32_t(width), uint32_t(rows)) != 1)
                return false;
            band_ = band;
            bandFirst_ = first;
        }
        // Within a band the reader has put the rows in page order already:
        // turned, the band's last file row comes first.
        const int rows = int(rgbaBand_.size() / size_t(width));
        const int inBand = bottomUp_ ? bandFirst_ + rows - 1 - fileRow : fileRow - bandFirst_;
        const uint32_t *pixel = rgbaBand_.data() + size_t(inBand) * size_t(width);
        // The RGBA reader gives alpha premultiplied, so over white paper each
        // sample gains what the alpha leaves uncovered.
        for (int x = 0; x < width; x++, pixel++) {
            unsigned uncovered = 255 - TIFFGetA(*pixel);
            *row++ = uint8_t(std::min(255u, TIFFGetR(*pixel) + uncovered));
            if (!gray_) {
                *row++ = uint8_t(std::min(255u, TIFFGetG(*pixel) + uncovered));
                *row++ = uint8_t(std::min(255u, TIFFGetB(*pixel) + uncovered));
            }
        }
        return true;
    }

    // Row next_ by TIFFReadScanline, which decodes a strip as it goes.
    bool ScanlineRow(uint8_t *row)
    {
        scanBuffer_.resize(size_t(TIFFScanlineSize64(tiff_.get())));
        if (TIFFReadScanline(tiff_.get(), scanBuffer_.data(), uint32_t(next_), 0) != 1)
            return false;
        const uint8_t *in = scanBuffer_.data();
        const uint8_t flip = scanWhite_ ? 255 : 0;
        if (scanBits_ == 1) {
            for (int x = 0; x < width; x++)
                *row++ = uint8_t(((in[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) ^ flip);
            return true;
        }
        for (size_t i = 0, n = size_t(width) * size_t(channels); i < n; i++)
            row[i] = uint8_t(in[i] ^ flip);
        return true;
    }

    TiffSource src_ = {};
    TiffHandle tiff_;
    TIFFRGBAImage rgba_ = {};
    bool rgbaOpen_ = false;
    bool gray_ = false;
    bool bottomUp_ = false;
    int bandRows_ = 1;
    int band_ = -1;
    int bandFirst_ = 0;
    int next_ = 0;
    std::vector<uint32_t> rgbaBand_;
    bool scanline_ = false;
    bool scanWhite_ = false;
    uint16_t scanBits_ = 8;
    std::vector<uint8_t> scanBuffer_;
};

} // namespace

std::unique_ptr<ImageRows> OpenTiffRows(const uint8_t *data, size_t size, int page, std::string *error)
{
    auto rows = std::make_unique<TiffRows>();
    if (!rows->Open(data, size, page, error))
        return nullptr;
    return rows;
}
