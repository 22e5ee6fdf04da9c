// raster_input.cpp -- the page forms taken and their lines as gray or RGB rows
#include "raster_input.h"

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
// with 0 paper white.
constexpr FormRow kForms[] = {
    /* colour space         bits  form                  colours */
    {CUPS_CSPACE_W,         8,    RasterForm::kGray8,   1},
    {CUPS_CSPACE_SW,        8,    RasterForm::kGray8,   1},
    {CUPS_CSPACE_K,         8,    RasterForm::kBlack8,  1},
    {CUPS_CSPACE_W,         1,    RasterForm::kWhite1,  1},
    {CUPS_CSPACE_SW,        1,    RasterForm::kWhite1,  1},
    {CUPS_CSPACE_K,         1,    RasterForm::kBlack1,  1},
    {CUPS_CSPACE_RGB,       8,    RasterForm::kRgb8,    3},
    {CUPS_CSPACE_SRGB,      8,    RasterForm::kRgb8,    3},
    {CUPS_CSPACE_ADOBERGB,  8,    RasterForm::kRgb8,    3},
    {CUPS_CSPACE_CMYK,      8,    RasterForm::kCmyk8,   4},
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
        *error = DescribeRaster(h) + " is not taken; the filter takes 8-bit gray, RGB and CMYK, "
                 "chunky or banded, and 1-bit black or white";
        return false;
    }
    bool banded = row->colours > 1 && order == unsigned(CUPS_ORDER_BANDED);
    unsigned bitsPerPixel = banded ? row->bitsPerColor : row->bitsPerColor * row->colours;
    if (h.cupsWidth < 1 || h.cupsWidth > unsigned(kMaxPageWidth) || h.cupsHeight < 1
        || h.cupsHeight > kMaxRasterLines) {
        *error = "a page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight)
               + " pixels is not taken; a page has 1 to " + std::to_string(kMaxPageWidth)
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
    return true;
}

// One raster line as gray or RGB bytes, one pixel after the other.
void RasterLineToRow(const RasterLayout &layout, const uint8_t *line, uint8_t *pixels)
{
    const size_t width = size_t(layout.width);
    // Byte of colour c at pixel x, in either order of the colours.
    const size_t colours = layout.form == RasterForm::kCmyk8 ? 4 : 3;
    auto at = [&](size_t c, size_t x) {
        return layout.banded ? line[c * width + x] : line[x * colours + c];
    };
    switch (layout.form) {
    case RasterForm::kGray8:
        std::memcpy(pixels, line, width);
        break;
    case RasterForm::kBlack8:
        for (size_t x = 0; x < width; x++)
            pixels[x] = uint8_t(255 - line[x]);
        break;
    case RasterForm::kWhite1:
    case RasterForm::kBlack1: {
        // A set bit is white paper in W, black ink in K.
        const uint8_t set = layout.form == RasterForm::kWhite1 ? 255 : 0;
        for (size_t x = 0; x < width; x++)
            pixels[x] = (line[x >> 3] >> (7 - (x & 7))) & 1 ? set : uint8_t(255 - set);
        break;
    }
    case RasterForm::kRgb8:
        for (size_t x = 0; x < width; x++)
            for (size_t c = 0; c < 3; c++)
                pixels[x * 3 + c] = at(c, x);
        break;
    case RasterForm::kCmyk8:
        for (size_t x = 0; x < width; x++) {
            unsigned black = at(3, x);
            for (size_t c = 0; c < 3; c++)
                pixels[x * 3 + c] = LightOf(at(c, x), black);
        }
        break;
    }
}

namespace {

// Points (1/72 inch) to pixels at dpi, to the nearest pixel.
double PixelsOf(double points, unsigned dpi)
{
    return std::round(points * dpi / 72.0);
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
    double left = std::max(0.0, PixelsOf(box[0], h.HWResolution[0]));
    double top = std::max(0.0, PixelsOf(length - box[3], h.HWResolution[1]));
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
