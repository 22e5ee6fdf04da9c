// image_read.h -- the images a driver core prints: PNG, PNM, JPEG and TIFF
//
// Every image arrives as 8-bit gray or 8-bit RGB, top row first; alpha is
// laid over white paper and 16-bit samples are rounded to 8 bits, since the
// halftoner works on printed tone and no ink has 65,536 levels.
#ifndef INKBAND_IMAGE_READ_H
#define INKBAND_IMAGE_READ_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "page_limits.h"

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;               // 1 gray, 3 RGB
    std::vector<uint8_t> pixels;    // width * channels bytes per row, no padding
    std::vector<uint8_t> iccProfile;   // the embedded ICC profile; empty: sRGB
    double xDpi = 0;                // pixel density the file states; 0: none
    double yDpi = 0;
};

// The largest image taken: no wider or longer than the largest page, and
// since DecodeImage holds an image whole, at most 1 GiB of pixels.
constexpr int kMaxImageWidth = kMaxPageWidth;
constexpr int kMaxImageHeight = kMaxPageLines;
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

// The most a reader holds besides its rows: an interlaced PNG held to be
// read, a progressive JPEG's coefficients, a TIFF strip or row of tiles as
// libtiff gives it.  A file whose header claims more is refused before
// anything is decoded, so a page costs its rows and this, whatever the
// file claims.
constexpr uint64_t kMaxHeldBytes = uint64_t(256) << 20;
constexpr uint64_t kMaxStripBytes = uint64_t(64) << 20;

// What a file holds, by its first bytes.
enum class FileKind { kUnknown, kPng, kPnm, kJpeg, kTiff, kPdf, kPostScript };
FileKind KindOfFile(const uint8_t *data, size_t size);

// Checks the size an image header claims before anything is allocated.
bool CheckImageSize(uint64_t width, uint64_t height, std::string *error);

// An image opened for reading top row first, one row at a time: what its
// header says, and the decoder between rows.  The file's bytes must outlive
// it.  Rows arrive as the Image above has them.
class ImageRows {
public:
    virtual ~ImageRows() = default;
    // Before the first row: asks for the picture at about 1/denominator of
    // its size, never less, which a JPEG decoder makes far cheaper than the
    // whole.  False (and nothing changed) where the reader cannot; width
    // and height say the size that then arrives.
    virtual bool Reduce(int) { return false; }
    // The next row, width * channels bytes; false with *error, also for a
    // file that ends before its last row.
    virtual bool ReadRow(uint8_t *row, std::string *error) = 0;

    int width = 0;
    int height = 0;
    int channels = 0;               // 1 gray, 3 RGB
    std::vector<uint8_t> iccProfile;
    double xDpi = 0;
    double yDpi = 0;
};

// Opens a PNG, PNM, JPEG or TIFF file held in memory: page (from 0) of a
// TIFF file, the first image of any other.  Everything its header decides
// (size, memory held) is checked here, before any pixel is decoded.  Null
// with *error saying what is wrong with the file.
std::unique_ptr<ImageRows> OpenImageRows(const uint8_t *data, size_t size, int page,
                                         std::string *error);
std::unique_ptr<ImageRows> OpenJpegRows(const uint8_t *data, size_t size, std::string *error);
std::unique_ptr<ImageRows> OpenTiffRows(const uint8_t *data, size_t size, int page,
                                        std::string *error);

// Every row of rows into *image.
bool ReadAllRows(ImageRows *rows, Image *image, std::string *error);

// Decodes a whole PNG, PNM, JPEG or TIFF file held in memory (the first
// image of a PNM or TIFF file).  Returns false with *error saying what is
// wrong with the file.
bool DecodeImage(const uint8_t *data, size_t size, Image *image, std::string *error);

// JPEG through libjpeg: gray stays gray, YCbCr and CMYK arrive as RGB.
bool DecodeJpeg(const uint8_t *data, size_t size, Image *image, std::string *error);

// The pages (directories) of a TIFF file; -1 with *error when the file
// cannot be read.
int TiffPageCount(const uint8_t *data, size_t size, std::string *error);
// Page index (from 0) of a TIFF file, through libtiff's RGBA reader, so
// every photometric and compression libtiff knows arrives as gray or RGB.
bool DecodeTiffPage(const uint8_t *data, size_t size, int index, Image *image,
                    std::string *error);

// The most read from standard input or anything else that is not a
// regular file: it cannot say its size before it is read, so what it sends
// is held to this and refused beyond it.
constexpr uint64_t kMaxStreamBytes = uint64_t(256) << 20;
// The largest regular file read: an image of the most pixels taken, at
// 16 bits a sample, uncompressed.
constexpr uint64_t kMaxFileBytes = 2 * kMaxImageBytes + 4096;

// Reads every byte of path ("-" for standard input).  False with *error,
// also for more than the limits above.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

// ReadFileBytes then DecodeImage.
bool ReadImage(const std::string &path, Image *image, std::string *error);

#endif
