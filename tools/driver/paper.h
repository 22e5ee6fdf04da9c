// paper.h -- paper sizes, page selections and where an image goes on the page
//
// A page is the whole sheet at the job's resolution; images go in its
// printable area, the sheet less a quarter inch on every side.
#ifndef INKBAND_PAPER_H
#define INKBAND_PAPER_H

#include <string>
#include <vector>

// The resolution every job prints at, across and down.
constexpr int kJobDpi = 600;

struct Paper {
    std::string name;       // as given: "letter", "4x6", "100x150mm"
    double widthInches = 8.5;
    double heightInches = 11;
};

// letter, legal, a4, a5, 4x6, or WxH with the unit in or mm ("5x7in",
// "100x150mm"); or "image" (0 x 0 inches): each image is its own sheet, one
// pixel per dot, for rasters made for the printer.  False with *error on
// anything else.
bool ParsePaper(const std::string &text, Paper *paper, std::string *error);

// The sheet in pixels at dpi, and its printable area; 0 x 0 for "image".
struct PageGeometry {
    int dpi = 600;
    int width = 0;
    int height = 0;
    int margin = 0;         // on every side
    int AreaWidth() const { return width - 2 * margin; }
    int AreaHeight() const { return height - 2 * margin; }
};
PageGeometry GeometryOf(const Paper &paper, int dpi);

// How an image takes the printable area.
enum class FitMode {
    kFit,       // whole image, as large as fits, aspect kept
    kFill,      // the area covered, the image cropped to it
    kScale,     // a percentage of the fitted size
    kNatural,   // the image's own size from its resolution
};

struct Placement {
    FitMode mode = FitMode::kFit;
    double percent = 100;   // kScale
    double dpi = 0;         // kNatural: this resolution; 0 takes the file's
};

// Where an image of width x height pixels (xDpi, yDpi its stated density,
// 0 when none) lands on the page: the rectangle in page pixels, possibly
// beyond the printable area (fill and large scales crop), and whether it
// is turned a quarter turn (counter-clockwise) first.
struct ImageRect {
    bool rotate = false;
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
};
ImageRect PlaceImage(int width, int height, double xDpi, double yDpi, const PageGeometry &page,
                     const Placement &placement);

// Page numbers such as "1-3,7" or "5-"; empty takes every page.
struct PageRanges {
    std::vector<std::pair<int, int>> ranges;   // inclusive; second 0: no end
    bool Contains(int page) const;
    // The last page taken, 0 when there is no end.
    int Last() const;
};
bool ParsePageRanges(const std::string &text, PageRanges *pages, std::string *error);

#endif
