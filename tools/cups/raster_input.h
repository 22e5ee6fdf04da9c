// raster_input.h -- CUPS raster pages as the rows the driver core takes
//
// A rasterizer gives this family's printers one of these page forms: 8-bit
// gray (W, SW) or black (K), 1-bit black (K) or white (W), 8-bit RGB (RGB,
// sRGB, Adobe RGB) or CMYK, the colours of a line chunky (CMYK CMYK ...)
// or banded (CCC MMM ...).  Every line becomes a row of 8-bit gray or RGB,
// the two forms an image reaches the tool in, so that a page is separated
// and halftoned exactly as the tool does it.
#ifndef INKBAND_RASTER_INPUT_H
#define INKBAND_RASTER_INPUT_H

#include <cups/raster.h>

#include <cstdint>
#include <string>

#include "page_limits.h"

enum class RasterForm { kGray8, kBlack8, kWhite1, kBlack1, kRgb8, kCmyk8 };

struct RasterLayout {
    RasterForm form = RasterForm::kGray8;
    bool banded = false;        // the colours of a line one after the other
    int width = 0;              // pixels per line
    int height = 0;             // lines of the page
    unsigned bytesPerLine = 0;  // of a raster line, every band included
    int channels = 1;           // of the rows handed on: 1 gray, 3 RGB
};

// The lines a page may have, its raster and the blank lines above it
// together: the longest page.
constexpr unsigned kMaxRasterLines = unsigned(kMaxPageLines);

// The layout of a page, or false with *error saying what the page asks
// for that is not taken ("colour space CIELab", "16 bits per colour", ...).
bool RasterLayoutOf(const cups_page_header2_t &header, RasterLayout *layout, std::string *error);

// Converts one raster line of layout.bytesPerLine bytes into layout.width
// pixels of layout.channels bytes at pixels.
void RasterLineToRow(const RasterLayout &layout, const uint8_t *line, uint8_t *pixels);

// Where a page's raster lands on the paper, in pixels from the paper's top
// left corner.  A rasterizer may send only the part of the page that it
// images (the imageable area, or a photo scaled to fit) and say where that
// part goes in the header's imaging bounding box; the printer's lines start
// at the paper's edge, so the raster is moved there with white.
struct RasterPlacement {
    int left = 0;               // white pixels before each line
    int top = 0;                // blank lines before the first
};

// The most white a page takes on either side: more than any paper's width
// at the highest resolution, and a bound on what a broken header can ask.
constexpr int kMaxPlacementPixels = 2 * 0x7FFF;

// The placement the header gives, from the imaging bounding box (the
// float copy where the header carries it) and the page length, at the
// page's resolution.  A header without a bounding box, as PWG raster sends
// it, covers the whole page: no offset.  False with *error when the box
// puts the raster off the page.
bool RasterPlacementOf(const cups_page_header2_t &header, RasterPlacement *placement,
                       std::string *error);

// "RGB, 8 bits, banded": what a page is, for messages.
std::string DescribeRaster(const cups_page_header2_t &header);

#endif
