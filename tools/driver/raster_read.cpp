// raster_read.cpp -- the page forms taken, their lines as gray or RGB rows, resampling
#include "raster_read.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct FormRow {
    cups_cspace_t space;
    unsigned bitsPerColor;
    RasterForm form;
    unsigned colours;           // of the raster line
};

// Every page form taken.  W and SW are gray with 0 black; K is black ink
// with 0 paper white.  A 1-bit W or SW line has white set, a K line black.
constexpr FormRow kForms[] = {
    /* colour space         bits  form                   colours */
    {CUPS_CSPACE_W,         1,    RasterForm::kGray1,    1},
    {CUPS_CSPACE_SW,        1,    RasterForm::kGray1,    1},
    {CUPS_CSPACE_K,         1,    RasterForm::kBlack1,   1},
    {CUPS_CSPACE_W,         8,    RasterForm::kGray8,    1},
    {CUPS_CSPACE_SW,        8,    RasterForm::kGray8,    1},
    {CUPS_CSPACE_K,         8,    RasterForm::kBlack8,   1},
    {CUPS_CSPACE_W,         16,   RasterForm::kGray16,   1},
    {CUPS_CSPACE_SW,        16,   RasterForm::kGray16,   1},
    {CUPS_CSPACE_K,         16,   RasterForm::kBlack16,  1},
    {CUPS_CSPACE_RGB,       8,    RasterForm::kRgb8,     3},
    {CUPS_CSPACE_SRGB,      8,    RasterForm::kRgb8,     3},
    {CUPS_CSPACE_ADOBERGB,  8,    RasterForm::kRgb8,     3},
    {CUPS_CSPACE_RGB,       16,   RasterForm::kRgb16,    3},
    {CUPS_CSPACE_SRGB,      16,   RasterForm::kRgb16,    3},
    {CUPS_CSPACE_ADOBERGB,  16,   RasterForm::kRgb16,    3},
    {CUPS_CSPACE_CMYK,      8,    RasterForm::kCmyk8,    4},
};

constexpr const char *kSpaceNames[] = {
    "W (gray)", "RGB", "RGBA", "K (black)", "CMY", "YMC", "CMYK", "YMCK", "KCMY", "KCMYcm",
    "GMCK", "GMCS", "WHITE", "GOLD", "SILVER", "CIEXYZ", "CIELab", "RGBW", "SW (gray)", "sRGB",
    "Adobe RGB",
};

// "CIELab", "ICC, 3 colours": a colour space for messages.
std::string SpaceName(unsigned space)
{
    if (space < sizeof kSpaceNames / sizeof kSpaceNames[0])
        return kSpaceNames[space];
    if (space >= CUPS_CSPACE_ICC1 && space <= CUPS_CSPACE_ICCF)
        return "ICC, " + std::to_string(space - CUPS_CSPACE_ICC1 + 1) + " colours";
    if (space >= CUPS_CSPACE_DEVICE1 && space <= CUPS_CSPACE_DEVICEF)
        return "DeviceN, " + std::to_string(space - CUPS_CSPACE_DEVICE1 + 1) + " colours";
    return "number " + std::to_string(space);
}

// How a line holds its colours, for messages.
const char *OrderName(unsigned order)
{
    return order == CUPS_ORDER_CHUNKED ? "chunky" : order == CUPS_ORDER_BANDED ? "banded"
         : order == CUPS_ORDER_PLANAR ? "planar" : "of unknown colour order";
}

// 255 - min(255, a + b): a colorant and black together, back to light, as
// CUPS's own image code takes CMYK to RGB.
inline uint8_t LightOf(unsigned colorant, unsigned black)
{
    return uint8_t(255 - std::min(255u, colorant + black));
}

// The gray of an RGB pixel, by the luma weights a monochrome job has always
// printed colour with.
inline uint8_t GrayOf(unsigned r, unsigned g, unsigned b)
{
    return uint8_t((r * 77u + g * 150u + b * 29u + 128u) >> 8);
}

// A 16-bit sample (the reader hands them over in the machine's byte
// order) to the nearest 8-bit one.
inline uint8_t EightOf(const uint8_t *sample)
{
    uint16_t v;
    std::memcpy(&v, sample, sizeof v);
    return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u);
}

// A header's enum fields hold whatever number the file carries, which need
// not be a value of the enum (loading it as one is undefined): they are
// read as the plain numbers they are.
template <typename Enum>
unsigned NumberOf(const Enum &field)
{
    static_assert(sizeof(Enum) == sizeof(unsigned));
    unsigned value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

bool Is16(RasterForm form)
{
    return form == RasterForm::kGray16 || form == RasterForm::kBlack16 || form == RasterForm::kRgb16;
}

} // namespace

std::string DescribeRaster(const cups_page_header2_t &h)
{
    return "colour space " + SpaceName(NumberOf(h.cupsColorSpace)) + ", "
         + std::to_string(h.cupsBitsPerColor) + " bit" + (h.cupsBitsPerColor == 1 ? "" : "s")
         + " per colour, " + OrderName(NumberOf(h.cupsColorOrder));
}

// The form of a page from its header, checked against the layouts CUPS gives it.
bool RasterLayoutOf(const cups_page_header2_t &h, RasterLayout *layout, std::string *error)
{
    const unsigned space = NumberOf(h.cupsColorSpace);
    const unsigned order = NumberOf(h.cupsColorOrder);
    const FormRow *row = nullptr;
    for (const FormRow &f : kForms)
        if (unsigned(f.space) == space && f.bitsPerColor == h.cupsBitsPerColor)
            row = &f;
    // One colour reads the same in every order; more need their bands in
    // the line, which a planar page splits over the whole page.
    if (row == nullptr || order > unsigned(CUPS_ORDER_PLANAR)
        || (row->colours > 1 && order == unsigned(CUPS_ORDER_PLANAR))) {
        *error = DescribeRaster(h) + " is not taken; the printer takes gray and black at 1, 8 "
                 "and 16 bits, RGB at 8 and 16 bits and CMYK at 8 bits, chunky or banded";
        return false;
    }
    const unsigned xdpi = h.HWResolution[0], ydpi = h.HWResolution[1];
    if (xdpi < kMinRasterDpi || xdpi > kMaxRasterDpi || ydpi < kMinRasterDpi
        || ydpi > kMaxRasterDpi) {
        *error = "a resolution of " + std::to_string(xdpi) + " x " + std::to_string(ydpi)
               + " dpi is not taken; a raster has " + std::to_string(kMinRasterDpi) + " to "
               + std::to_string(kMaxRasterDpi) + " dpi";
        return false;
    }
    bool banded = row->colours > 1 && order == unsigned(CUPS_ORDER_BANDED);
    unsigned bitsPerPixel = banded ? row->bitsPerColor : row->bitsPerColor * row->colours;
    // The raster and the page it makes at the printer's resolution are
    // both held to the page limits.
    const int64_t outWidth = PrinterPixelsOf(h.cupsWidth, xdpi);
    const int64_t outHeight = PrinterPixelsOf(h.cupsHeight, ydpi);
    if (h.cupsWidth < 1 || h.cupsWidth > unsigned(kMaxPageWidth) || h.cupsHeight < 1
        || h.cupsHeight > kMaxRasterLines || outWidth > kMaxPageWidth || outHeight > kMaxPageLines) {
        *error = "a page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight)
               + " pixels";
        if (xdpi != unsigned(kPageDpi) || ydpi != unsigned(kPageDpi))
            *error += " at " + std::to_string(xdpi) + " x " + std::to_string(ydpi) + " dpi ("
                    + std::to_string(outWidth) + " x " + std::to_string(outHeight) + " at "
                    + std::to_string(kPageDpi) + " dpi)";
        *error += " is not taken; a page has 1 to " + std::to_string(kMaxPageWidth)
                + " pixels a line and 1 to " + LongestPageText();
        return false;
    }
    uint64_t band = (uint64_t(h.cupsWidth) * bitsPerPixel + 7) / 8;
    uint64_t bytesPerLine = banded ? band * row->colours : band;
    if (h.cupsBitsPerPixel != bitsPerPixel || h.cupsBytesPerLine != bytesPerLine) {
        *error = DescribeRaster(h) + " with " + std::to_string(h.cupsBitsPerPixel)
               + " bits per pixel and " + std::to_string(h.cupsBytesPerLine) + " bytes per line"
               + " of " + std::to_string(h.cupsWidth) + " pixels; that form has "
               + std::to_string(bitsPerPixel) + " and " + std::to_string(bytesPerLine);
        return false;
    }
    layout->form = row->form;
    layout->banded = banded;
    layout->width = int(h.cupsWidth);
    layout->height = int(h.cupsHeight);
    layout->bytesPerLine = h.cupsBytesPerLine;
    layout->channels = row->colours == 1 ? 1 : 3;
    layout->xdpi = xdpi;
    layout->ydpi = ydpi;
    return true;
}

// One raster line as gray or RGB bytes, one pixel after the other.
void RasterLineToRow(const RasterLayout &layout, const uint8_t *line, uint8_t *pixels)
{
    const size_t width = size_t(layout.width);
    const size_t sampleBytes = Is16(layout.form) ? 2 : 1;
    // The 8-bit sample of colour c at pixel x, in either order of the colours.
    const size_t colours = layout.form == RasterForm::kCmyk8 ? 4 : 3;
    auto at = [&](size_t c, size_t x) -> unsigned {
        const uint8_t *s = line + (layout.banded ? c * width + x : x * colours + c) * sampleBytes;
        return sampleBytes == 2 ? EightOf(s) : *s;
    };
    const bool gray = layout.channels == 1;
    switch (layout.form) {
    case RasterForm::kGray8:
        std::memcpy(pixels, line, width);
        break;
    case RasterForm::kBlack8:
        for (size_t x = 0; x < width; x++)
            pixels[x] = uint8_t(255 - line[x]);
        break;
    case RasterForm::kGray16:
    case RasterForm::kBlack16: {
        const bool black = layout.form == RasterForm::kBlack16;
        for (size_t x = 0; x < width; x++) {
            uint8_t v = EightOf(line + 2 * x);
            pixels[x] = black ? uint8_t(255 - v) : v;
        }
        break;
    }
    case RasterForm::kGray1:
    case RasterForm::kBlack1: {
        // A set bit is white paper in W, black ink in K.
        const uint8_t set = layout.form == RasterForm::kGray1 ? 255 : 0;
        for (size_t x = 0; x < width; x++)
            pixels[x] = (line[x >> 3] >> (7 - (x & 7))) & 1 ? set : uint8_t(255 - set);
        break;
    }
    case RasterForm::kRgb8:
    case RasterForm::kRgb16:
        for (size_t x = 0; x < width; x++) {
            unsigned r = at(0, x), g = at(1, x), b = at(2, x);
            if (gray) {
                pixels[x] = GrayOf(r, g, b);
            } else {
                pixels[x * 3] = uint8_t(r);
                pixels[x * 3 + 1] = uint8_t(g);
                pixels[x * 3 + 2] = uint8_t(b);
            }
        }
        break;
    case RasterForm::kCmyk8:
        for (size_t x = 0; x < width; x++) {
            unsigned black = at(3, x);
            uint8_t rgb[3];
            for (size_t c = 0; c < 3; c++)
                rgb[c] = LightOf(at(c, x), black);
            if (gray)
                pixels[x] = GrayOf(rgb[0], rgb[1], rgb[2]);
            else
                std::memcpy(pixels + x * 3, rgb, 3);
        }
        break;
    }
}

// ---- resolution -------------------------------------------------------------

int64_t PrinterPixelsOf(int64_t pixels, unsigned dpi)
{
    if (dpi == 0)
        return 0;
    return std::max<int64_t>(1, (pixels * kPageDpi + dpi / 2) / dpi);
}

// In units of 1/(600 * dpi) inch both ways: raster pixel i spans
// [600 i, 600 (i + 1)), printer pixel j spans [dpi j, dpi (j + 1)), and
// every overlap is a whole number.
void RowResampler::Start(int width, int height, int channels, unsigned xdpi, unsigned ydpi)
{
    width_ = width;
    height_ = height;
    channels_ = channels;
    xdpi_ = xdpi;
    ydpi_ = ydpi;
    outWidth_ = int(PrinterPixelsOf(width, xdpi));
    outHeight_ = int(PrinterPixelsOf(height, ydpi));
    identity_ = xdpi == unsigned(kPageDpi) && ydpi == unsigned(kPageDpi);
    rowsIn_ = rowsOut_ = 0;
    covered_ = 0;
    taps_.clear();
    tapEnds_.clear();
    if (identity_)
        return;
    const int64_t unit = kPageDpi;
    for (int64_t j = 0; j < outWidth_; j++) {
        const int64_t from = j * xdpi, to = (j + 1) * xdpi;
        const size_t first = taps_.size();
        for (int64_t i = from / unit; i * unit < to; i++) {
            const int64_t overlap = std::min(to, (i + 1) * unit) - std::max(from, i * unit);
            // Past the raster's right edge its last pixel goes on.
            const int source = int(std::min<int64_t>(i, width - 1));
            if (taps_.size() > first && taps_.back().source == source)
                taps_.back().weight += uint32_t(overlap);
            else
                taps_.push_back({source, uint32_t(overlap)});
        }
        tapEnds_.push_back(uint32_t(taps_.size()));
    }
    const size_t outSamples = size_t(outWidth_) * size_t(channels);
    across_.assign(outSamples, 255);
    sum_.assign(outSamples, 0);
    out_.assign(outSamples, 255);
}

bool RowResampler::EmitRow(uint32_t covered, const Emit &emit)
{
    for (size_t k = 0; k < sum_.size(); k++) {
        out_[k] = uint8_t((sum_[k] + covered / 2) / covered);
        sum_[k] = 0;
    }
    covered_ = 0;
    rowsOut_++;
    return emit(out_.data());
}

bool RowResampler::Push(const uint8_t *row, const Emit &emit)
{
    const int64_t rowIndex = rowsIn_++;
    if (identity_) {
        rowsOut_++;
        return emit(row);
    }
    // Across: every printer pixel from the raster pixels under it.
    const uint8_t *across = row;
    if (xdpi_ != unsigned(kPageDpi)) {
        const size_t c = size_t(channels_);
        uint32_t tap = 0;
        for (size_t j = 0; j < size_t(outWidth_); j++) {
            uint32_t sums[3] = {0, 0, 0};
            for (; tap < tapEnds_[j]; tap++) {
                const uint8_t *px = row + size_t(taps_[tap].source) * c;
                for (size_t k = 0; k < c; k++)
                    sums[k] += px[k] * taps_[tap].weight;
            }
            for (size_t k = 0; k < c; k++)
                across_[j * c + k] = uint8_t((sums[k] + xdpi_ / 2) / xdpi_);
        }
        across = across_.data();
    } else {
        std::memcpy(across_.data(), row, across_.size());
        across = across_.data();
    }
    // Down: this raster row's share of each printer row it overlaps.
    const int64_t unit = kPageDpi;
    int64_t at = rowIndex * unit;
    const int64_t end = at + unit;
    while (at < end && rowsOut_ < outHeight_) {
        const int64_t rowEnd = int64_t(rowsOut_ + 1) * ydpi_;
        const uint32_t take = uint32_t(std::min(end, rowEnd) - at);
        at += take;
        if (covered_ == 0 && take == ydpi_) {
            // A whole printer row inside this raster row: the row itself.
            rowsOut_++;
            std::memcpy(out_.data(), across, out_.size());
            if (!emit(out_.data()))
                return false;
            continue;
        }
        for (size_t k = 0; k < sum_.size(); k++)
            sum_[k] += across[k] * take;
        covered_ += take;
        if (covered_ == ydpi_ && !EmitRow(covered_, emit))
            return false;
    }
    return true;
}

bool RowResampler::Finish(const Emit &emit)
{
    if (identity_)
        return true;
    // The page's last printer row may reach past its last raster row:
    // what it has is its average.
    if (covered_ > 0 && rowsOut_ < outHeight_ && !EmitRow(covered_, emit))
        return false;
    while (rowsOut_ < outHeight_) {
        rowsOut_++;
        if (!emit(out_.data()))
            return false;
    }
    return true;
}

// ---- placement ------------------------------------------------------------------

namespace {

// Points (1/72 inch) to printer pixels, to the nearest pixel.
double PixelsOf(double points)
{
    return std::round(points * kPageDpi / 72.0);
}

} // namespace

bool RasterPlacementOf(const cups_page_header2_t &h, RasterPlacement *placement, std::string *error)
{
    // Left, bottom, right and top in points from the bottom left corner.
    double box[4];
    bool floats = h.cupsImagingBBox[2] > h.cupsImagingBBox[0];
    for (int i = 0; i < 4; i++)
        box[i] = floats ? double(h.cupsImagingBBox[i]) : double(h.ImagingBoundingBox[i]);
    double length = h.cupsPageSize[1] > 0 ? double(h.cupsPageSize[1]) : double(h.PageSize[1]);
    *placement = RasterPlacement();
    // No box, or one with no area: the raster is the whole page.
    if (!(box[2] > box[0] && box[3] > box[1]))
        return true;
    // A box a little over the paper's edge (rounding) starts at the edge.
    double left = std::max(0.0, PixelsOf(box[0]));
    double top = std::max(0.0, PixelsOf(length - box[3]));
    if (!(left <= kMaxPlacementPixels && top <= kMaxPlacementPixels)) {   // NaN too
        char text[160];
        std::snprintf(text, sizeof text, "the imaging bounding box [%g %g %g %g] lies off a "
                      "page %g points long", box[0], box[1], box[2], box[3], length);
        *error = text;
        return false;
    }
    placement->left = int(left);
    placement->top = int(top);
    return true;
}
