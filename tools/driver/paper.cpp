// paper.cpp -- paper names, the printable area and image placement
#include "paper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Reads paper and page options and works out where an image lands on the sheet. ParsePaper yields
// inches, GeometryOf turns them into pixels with a margin, and PlaceImage sizes and centres an
// image on the area inside that margin, each building on the one before. Page ranges stand apart:
// ParsePageRanges fills the list that Contains and Last read. No state is kept between calls.
struct NamedPaper {
    const char *name;
    double width;   // inches
    double height;
};

constexpr NamedPaper kPapers[] = {
    {"letter", 8.5, 11},
    {"legal", 8.5, 14},
    {"a4", 210 / 25.4, 297 / 25.4},
    {"a5", 148 / 25.4, 210 / 25.4},
    {"4x6", 4, 6},
};

// Paper from 1 to 40 inches a side: smaller is no sheet, larger no printer.
constexpr double kMinInches = 1;
constexpr double kMaxInches = 40;

// A positive decimal number filling [text, end).
bool ParseDecimal(const std::string &text, double *value)
{
    // Keeps out what strtod would otherwise take: signs, exponents, hex and leading spaces. The
    // end check below refuses "1.2.3", where strtod stops at the second point.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && *value > 0;
}

} // namespace

bool ParsePaper(const std::string &text, Paper *paper, std::string *error)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "image") {
        *paper = {lower, 0, 0};
        return true;
    }
    for (const NamedPaper &named : kPapers) {
        if (lower == named.name) {
            *paper = {lower, named.width, named.height};
            return true;
        }
    }
    *error = "--paper takes letter, legal, a4, a5, 4x6, WxH with in or mm (5x7in, "
             "100x150mm) or image, not '" + text + "'";
    // *error already holds the general message, so a failure here just returns false; the text
    // stays there on success too, so only the return value tells. In "100x150mm" the x is at 3 and
    // the height has 9 - 2 - 3 - 1 = 3 characters.
    size_t x = lower.find('x');
    double perUnit = 0;
    if (lower.size() > 2 && lower.compare(lower.size() - 2, 2, "in") == 0)
        perUnit = 1;
    else if (lower.size() > 2 && lower.compare(lower.size() - 2, 2, "mm") == 0)
        perUnit = 1 / 25.4;
    double w = 0, h = 0;
    if (perUnit == 0 || x == std::string::npos || !ParseDecimal(lower.substr(0, x), &w)
        || !ParseDecimal(lower.substr(x + 1, lower.size() - 2 - x - 1), &h))
        return false;
    w *= perUnit;
    h *= perUnit;
    if (w < kMinInches || h < kMinInches || w > kMaxInches || h > kMaxInches) {
        *error = "--paper " + text + ": each side must be 1 to 40 inches";
        return false;
    }
    *paper = {lower, w, h};
    return true;
}

// Letter at 600 dpi gives 5100 x 6600 pixels and a margin of 150, which leaves an area of 4800 x
// 6300.
PageGeometry GeometryOf(const Paper &paper, int dpi)
{
    PageGeometry page;
    page.dpi = dpi;
    page.width = int(std::lround(paper.widthInches * dpi));
    page.height = int(std::lround(paper.heightInches * dpi));
    page.margin = dpi / 4;
    return page;
}

ImageRect PlaceImage(int width, int height, double xDpi, double yDpi, const PageGeometry &page,
                     const Placement &placement)
{
    // With a density in both directions w and h are inches, otherwise pixels. The scale below is
    // then dots per inch or dots per pixel, so w * scale is page pixels either way.
    bool hasDpi = xDpi > 0 && yDpi > 0;
    // The image's shape on paper: pixels over density, when it has one.
    double w = hasDpi ? width / xDpi : width;
    double h = hasDpi ? height / yDpi : height;
    double areaW = page.AreaWidth(), areaH = page.AreaHeight();
    ImageRect rect;
    double outW = 0, outH = 0;
    // Above 0 it is the resolution asked for, 0 means w and h are already inches, and -1 means
    // neither is known, so that a natural placement falls through to fitting.
    double naturalDpi = placement.dpi > 0 ? placement.dpi : hasDpi ? 0 : -1;
    if (placement.mode == FitMode::kNatural && naturalDpi >= 0) {
        // Natural size: the given resolution, or the file's own.
        outW = naturalDpi > 0 ? width * page.dpi / naturalDpi : w * page.dpi;
        outH = naturalDpi > 0 ? height * page.dpi / naturalDpi : h * page.dpi;
    } else {
        // For 3000 x 2000 pixels without a density on an area of 4800 x 6300, upright is min(1.6,
        // 3.15) = 1.6 and turned is min(2.4, 2.1) = 2.1, so a fit turns the image and makes it
        // 4200 x 6300.
        double upright = std::min(areaW / w, areaH / h);
        double turned = std::min(areaW / h, areaH / w);
        double scale = upright;
        if (placement.mode == FitMode::kFill) {
            // Fill: the orientation that crops less, which is the one whose
            // shape is nearer the area's.
            double uprightFill = std::max(areaW / w, areaH / h);
            double turnedFill = std::max(areaW / h, areaH / w);
            rect.rotate = turnedFill < uprightFill * 0.999;
            scale = rect.rotate ? turnedFill : uprightFill;
        } else {
            // The 0.1 percent margin keeps an image upright when both ways fit about equally well.
            rect.rotate = turned > upright * 1.001;
            scale = rect.rotate ? turned : upright;
            if (placement.mode == FitMode::kScale)
                scale *= placement.percent / 100;
        }
        outW = w * scale;
        outH = h * scale;
    }
    if (rect.rotate)
        std::swap(outW, outH);
    rect.width = std::max(1L, std::lround(outW));
    rect.height = std::max(1L, std::lround(outH));
    // An image larger than the area makes the difference negative, so the overhang is shared by
    // both sides and x can fall below 0.
    rect.x = page.margin + (page.AreaWidth() - rect.width) / 2;
    rect.y = page.margin + (page.AreaHeight() - rect.height) / 2;
    return rect;
}

bool PageRanges::Contains(int page) const
{
    if (ranges.empty())
        return true;
    for (const auto &[first, last] : ranges)
        if (page >= first && (last == 0 || page <= last))
            return true;
    return false;
}

// 0 also comes back for an empty list, which takes every page and so has no end either.
int PageRanges::Last() const
{
    int last = 0;
    for (const auto &range : ranges) {
        if (range.second == 0)
            return 0;
        last = std::max(last, range.second);
    }
    return last;
}

bool ParsePageRanges(const std::string &text, PageRanges *pages, std::string *error)
{
    pages->ranges.clear();
    *error = "--pages takes page numbers and ranges such as 1-3,7 or 5-, not '" + text + "'";
    size_t start = 0;
    // With <= an empty item at the end is still read, so "" and "1," are refused.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                          : comma - start);
        size_t dash = part.find('-');
        std::string from = part.substr(0, dash);
        // "7" becomes 7 to 7; "5-" leaves last at 0, the mark for no end. A written 0 is refused
        // by number, so it can't pass for that mark.
        std::string to = dash == std::string::npos ? from : part.substr(dash + 1);
        auto number = [](const std::string &digits, int *value) {
            if (digits.empty() || digits.size() > 6
                || digits.find_first_not_of("0123456789") != std::string::npos)
                return false;
            *value = std::atoi(digits.c_str());
            return *value > 0;
        };
        int first = 0, last = 0;
        if (!number(from, &first) || (!to.empty() && !number(to, &last))
            || (last != 0 && last < first))
            return false;
        pages->ranges.emplace_back(first, last);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}
