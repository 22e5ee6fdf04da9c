// page_limits.h -- the largest page anything in the driver takes
//
// Every reader of outside input (images, CUPS raster, printer streams)
// checks the size its header claims against these limits before it
// allocates for the page, so a corrupt or hostile file is refused for what
// it claims rather than for what reading it would cost.  Header only and
// built from the public headers alone, so that the printer-side stream
// decoder shares it without linking the driver core.
#ifndef INKBAND_PAGE_LIMITS_H
#define INKBAND_PAGE_LIMITS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "inkband/output.h"
#include "inkband/planes.h"

// A band slot of the module holds at most OUTPUT_SLOT_CODE_LIMIT code
// bytes.  PackBits codes n bytes into at most n + n / 126 + 1, and a line's
// edge pieces add at most five more, so a plane line of 4,000 bytes always
// fits, whatever its pixels.
constexpr size_t kMaxLineBytes = 4000;
static_assert(kMaxLineBytes + kMaxLineBytes / 126 + 1 + 5 <= OUTPUT_SLOT_CODE_LIMIT,
              "a plane line of kMaxLineBytes must always fit a band slot");

// The fewest and the most bits per pixel of any plane configuration.
constexpr int PlaneBitsBound(bool fewest)
{
    int bound = fewest ? 32 : 0;
    for (const auto &group : kPlaneGroups)
        for (uint32_t format : group)
            if (format != 0 && (fewest ? PLANE_BITS(format) < bound : PLANE_BITS(format) > bound))
                bound = PLANE_BITS(format);
    return bound;
}
constexpr int kFewestPlaneBits = PlaneBitsBound(true);
constexpr int kMostPlaneBits = PlaneBitsBound(false);

// The widest page: a plane line of kMaxLineBytes at the fewest bits per
// pixel, 32,000 pixels (53 inches at 600 dpi).  Selections with deeper
// pixels take narrower pages; ModuleJob::BeginPage holds each page to its
// selection's width.
constexpr int kMaxPageWidth = int(kMaxLineBytes * 8 / size_t(kFewestPlaneBits));

// The longest page: 20 m of paper at 600 dpi, 472,440 lines.  Banners are
// far shorter; a longer claim comes from a corrupt or hostile header.
constexpr int kPageDpi = 600;
constexpr int kMaxPageMillimetres = 20000;
constexpr int kMaxPageLines = int(int64_t(kMaxPageMillimetres) * kPageDpi * 10 / 254);

// "472440 lines (20 m at 600 dpi)": the longest page, as messages give it.
inline std::string LongestPageText()
{
    return std::to_string(kMaxPageLines) + " lines (" + std::to_string(kMaxPageMillimetres / 1000) + " m at "
         + std::to_string(kPageDpi) + " dpi)";
}

// The widest plane line the module codes for any caller: a PlaneLine's
// 16-bit pixel count at the deepest pixels, 16,384 bytes.  Lines this wide
// fit a slot only where they compress well, and this driver never sends
// them, but a printer-side reader takes every line the module can write.
constexpr size_t kMaxModuleLineBytes = (size_t(INT16_MAX) * size_t(kMostPlaneBits) + 7) / 8;

static_assert(kMaxPageWidth == 32000 && kMaxPageLines == 472440 && kMaxModuleLineBytes == 16384,
              "the limits the documentation and messages quote");

#endif
