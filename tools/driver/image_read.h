// image_read.h -- the images a driver core prints: PNG, PNM, JPEG and TIFF
//
// Every image arrives as 8-bit gray or 8-bit RGB, top row first; alpha is
// laid over white paper and 16-bit samples are rounded to 8 bits, since the
// halftoner works on printed tone and no ink has 65,536 levels.
#ifndef INKBAND_IMAGE_READ_H
#define INKBAND_IMAGE_READ_H

#include <cstddef>
#include <cstdint>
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
// since an image is held whole, at most 1 GiB of pixels.
constexpr int kMaxImageWidth = kMaxPageWidth;
constexpr int kMaxImageHeight = kMaxPageLines;
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

// What a file holds, by its first bytes.
enum class FileKind { kUnknown, kPng, kPnm, kJpeg, kTiff, kPdf, kPostScript };
FileKind KindOfFile(const uint8_t *data, size_t size);

// Checks the size an image header claims before anything is allocated.
bool CheckImageSize(uint64_t width, uint64_t height, std::string *error);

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

// Reads every byte of path ("-" for standard input).  False with *error.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

// ReadFileBytes then DecodeImage.
bool ReadImage(const std::string &path, Image *image, std::string *error);

#endif
