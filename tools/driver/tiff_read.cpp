// tiff_read.cpp -- TIFF pages through libtiff's RGBA reader, from memory
#include "image_read.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

namespace {

// The file in memory, as libtiff's client procedures see it, and the last
// error libtiff reported on it.
struct TiffSource {
    // Borrowed from the caller, as the source neither copies nor frees the bytes.
    const uint8_t *data;
    size_t size;
    // Next byte to read; TiffSeek can leave it beyond size.
    uint64_t pos;
    char message[256];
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

int TiffWarn(TIFF *, void *, const char *, const char *, va_list) { return 1; }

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
    TiffSource src = {data, size, 0, {0}};
    TiffHandle tiff = OpenTiff(&src);
    if (!tiff) {
        *error = Reason(src);
        return -1;
    }
    // Bounded: a directory chain that loops is refused by libtiff, and a
    // page count beyond this is no print job.
    int pages = 1;
    // The open has already read the first directory, hence the start at 1. In a three-page file
    // two reads succeed and the third ends the loop; a directory that cannot be read ends it
    // likewise.
    while (pages < 100000 && TIFFReadDirectory(tiff.get()) == 1)
        pages++;
    return pages;
}

bool DecodeTiffPage(const uint8_t *data, size_t size, int index, Image *image, std::string *error)
{
    TiffSource src = {data, size, 0, {0}};
    *image = Image();
    TiffHandle tiff = OpenTiff(&src);
    // Page 0 is already current after the open, so only later pages need a seek.
    if (!tiff || (index > 0 && TIFFSetDirectory(tiff.get(), tdir_t(index)) != 1)) {
        *error = Reason(src);
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t photometric = PHOTOMETRIC_RGB, samples = 1;
    // TIFFGetField leaves its variable alone when the tag is absent, so the initial values above
    // stand in: a missing size reaches CheckImageSize as 0.
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (!CheckImageSize(width, height, error))
        return false;
    // Four bytes per pixel for the RGBA buffer. The product is taken in 64 bits because 70000 x
    // 70000 would already wrap in 32.
    if (uint64_t(width) * height * 4 > kMaxImageBytes) {
        *error = "TIFF page of " + std::to_string(width) + " x " + std::to_string(height)
               + " pixels is larger than the 1 GiB taken";
        return false;
    }
    // Left uninitialised: libtiff fills it strip by strip, so a file that
    // claims far more than it holds costs only the pixels it has.
    const size_t count = size_t(width) * height;
    std::unique_ptr<uint32_t[]> rgba(new uint32_t[count]);
    // The top-left orientation puts row 0 at the top, as the copy below expects; libtiff's plain
    // RGBA call starts at the bottom.
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, rgba.get(), ORIENTATION_TOPLEFT, 0)
        != 1) {
        *error = Reason(src);
        return false;
    }
    // Up to two samples admits gray with alpha. The reader has already expanded gray to equal R, G
    // and B, and turned min-is-white round, so R alone carries the pixel.
    bool gray = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
             && samples <= 2;
    image->width = int(width);
    image->height = int(height);
    image->channels = gray ? 1 : 3;
    image->pixels.resize(count * size_t(image->channels));
    uint8_t *out = image->pixels.data();
    // The RGBA reader gives alpha premultiplied, so over white paper each
    // sample gains what the alpha leaves uncovered.
    for (const uint32_t pixel : std::span<const uint32_t>(rgba.get(), count)) {
        // Black at alpha 128 becomes 0 + 127 = 127, and a fully transparent pixel 255. The clamp
        // catches files whose colour exceeds its alpha, such as 200 at alpha 100.
        unsigned uncovered = 255 - TIFFGetA(pixel);
        *out++ = uint8_t(std::min(255u, TIFFGetR(pixel) + uncovered));
        if (!gray) {
            *out++ = uint8_t(std::min(255u, TIFFGetG(pixel) + uncovered));
            *out++ = uint8_t(std::min(255u, TIFFGetB(pixel) + uncovered));
        }
    }
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // Both resolutions must be present and positive, in a real unit; otherwise the image keeps the
    // default dpi of a fresh Image.
    if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &xres) == 1
        && TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &yres) == 1 && xres > 0 && yres > 0
        && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        // Dots per centimetre times 2.54 give dots per inch: 118.11 becomes about 300.
        double perInch = unit == RESUNIT_INCH ? 1.0 : 2.54;
        image->xDpi = xres * perInch;
        image->yDpi = yres * perInch;
    }
    return true;
}
