// raster_read.h -- CUPS and PWG raster pages as the rows the driver core takes
//
// One reader of raster for every front that takes it: the CUPS filter
// (CUPS raster from a rasterizer) and the printer application (PWG and
// Apple raster from IPP clients, and the pages its own renderers make).  A
// page comes in one of these forms: gray (W, SW) or black (K) at 1, 8 or
// 16 bits, RGB (RGB, sRGB, Adobe RGB) at 8 or 16 bits, or 8-bit CMYK, the
// colours of a line chunky (RGB RGB ...) or banded (RRR GGG ...).  Every
// line becomes a row of 8-bit gray or RGB, the two forms an image reaches
// the tool in, so that a page is separated and halftoned exactly as the
// tool does it.  A page at another resolution than the printer's is
// resampled to it a row at a time, so that it prints at the size it was
// made for; the reader holds a few rows, never the page.
#ifndef INKBAND_RASTER_READ_H
#define INKBAND_RASTER_READ_H

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "page_limits.h"

enum class RasterForm { kGray1, kBlack1, kGray8, kBlack8, kGray16, kBlack16, kRgb8, kRgb16, kCmyk8 };

struct RasterLayout {
    RasterForm form = RasterForm::kGray8;
    bool banded = false;        // the colours of a line one after the other
    int width = 0;              // pixels per line
    int height = 0;             // lines of the page
    unsigned bytesPerLine = 0;  // of a raster line, every band included
    int channels = 1;           // of the rows handed on: 1 gray, 3 RGB
    unsigned xdpi = kPageDpi;   // the raster's resolution
    unsigned ydpi = kPageDpi;
};

// The lines a page may have, its raster and the blank lines above it
// together: the longest page.
constexpr unsigned kMaxRasterLines = unsigned(kMaxPageLines);

// The resolutions a raster may have, per axis: a page is resampled to the
// printer's 600 dpi from as coarse as a fax's or as fine as a photo setter's.
constexpr unsigned kMinRasterDpi = 50;
constexpr unsigned kMaxRasterDpi = 4800;

// The layout of a page, or false with *error saying what the page asks
// for that is not taken ("colour space CIELab", "a resolution of 0 dpi",
// ...).  Colour pages give RGB rows, gray and black pages gray rows.
bool RasterLayoutOf(const cups_page_header2_t &header, RasterLayout *layout, std::string *error);

// Colour rows handed on as their gray (a monochrome job): layout.channels
// becomes 1 whatever the form.
inline void PrintAsGray(RasterLayout *layout)
{
    layout->channels = 1;
}

// Converts one raster line of layout.bytesPerLine bytes into layout.width
// pixels of layout.channels bytes at pixels.
void RasterLineToRow(const RasterLayout &layout, const uint8_t *line, uint8_t *pixels);

// "RGB, 8 bits, banded": what a page is, for messages.
std::string DescribeRaster(const cups_page_header2_t &header);

// ---- resolution -------------------------------------------------------------

// The size in printer pixels of `pixels` at dpi: the same length on paper,
// to the nearest pixel, never nothing.
int64_t PrinterPixelsOf(int64_t pixels, unsigned dpi);

// Rows at the raster's resolution in, rows at the printer's out.  Every
// printer pixel is the average of the raster pixels its area covers, each
// by the share of it that lies inside: an exact copy at 600 dpi, each
// pixel repeated at 300 (or any resolution that divides 600), the mean of
// 2 x 2 at 1200, and the area average between.  Integer arithmetic
// throughout, so that a page comes out the same on every machine.
struct RowResampler {
    // Emits one finished printer row; false stops the page.
    using Emit = std::function<bool(const uint8_t *row)>;

    // For a page of width x height raster pixels of channels bytes at
    // xdpi x ydpi.
    void Start(int width, int height, int channels, unsigned xdpi, unsigned ydpi);
    int OutWidth() const { return outWidth_; }
    int OutHeight() const { return outHeight_; }
    // Takes the next raster row and emits every printer row it completes;
    // false when emit stopped the page.
    bool Push(const uint8_t *row, const Emit &emit);
    // After the last raster row: the printer rows still owed.
    bool Finish(const Emit &emit);

private:
    struct Tap {
        int source;                 // raster pixel
        uint32_t weight;            // its share, in 1/xdpi of a printer pixel
    };
    bool EmitRow(uint32_t covered, const Emit &emit);

    int width_ = 0, height_ = 0, channels_ = 1;
    unsigned xdpi_ = kPageDpi, ydpi_ = kPageDpi;
    int outWidth_ = 0, outHeight_ = 0;
    bool identity_ = true;
    std::vector<Tap> taps_;          // per printer pixel, in order
    std::vector<uint32_t> tapEnds_;  // index past each printer pixel's taps
    std::vector<uint8_t> across_;    // the raster row resampled across
    std::vector<uint32_t> sum_;      // the printer row being gathered
    std::vector<uint8_t> out_;       // a finished printer row
    uint32_t covered_ = 0;           // of sum_, in 1/ydpi of a printer row
    int rowsIn_ = 0, rowsOut_ = 0;
};

// ---- placement ------------------------------------------------------------------

// Where a page's raster lands on the paper, in printer pixels from the
// paper's top left corner.  A rasterizer may send only the part of the
// page that it images (the imageable area, or a photo scaled to fit) and
// say where that part goes in the header's imaging bounding box; the
// printer's lines start at the paper's edge, so the raster is moved there
// with white.
struct RasterPlacement {
    int left = 0;               // white pixels before each line
    int top = 0;                // blank lines before the first
};

// The most white a page takes on either side: more than any paper's width
// at the highest resolution, and a bound on what a broken header can ask.
constexpr int kMaxPlacementPixels = 2 * 0x7FFF;

// The placement the header gives, from the imaging bounding box (the
// float copy where the header carries it) and the page length, at the
// printer's resolution.  A header without a bounding box, as PWG raster
// sends it, covers the whole page: no offset.  False with *error when the
// box puts the raster off the page.
bool RasterPlacementOf(const cups_page_header2_t &header, RasterPlacement *placement,
                       std::string *error);

#endif
