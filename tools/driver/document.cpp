// document.cpp -- image files page by page, and the choice of reader
#include "document.h"

#include <algorithm>
#include <cstring>

#include "ghostscript.h"

// Resampling: stb's resizer, built here once.  Its implementation is C-like
// code the warning flags were not written for; it comes in as a system
// header, so they stay quiet about it.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

namespace {

// The image a quarter turn counter-clockwise: its top row becomes the left
// column, read bottom to top.
Image TurnedQuarter(const Image &image)
{
    Image turned;
    turned.width = image.height;
    turned.height = image.width;
    turned.channels = image.channels;
    turned.xDpi = image.yDpi;
    turned.yDpi = image.xDpi;
    size_t ch = size_t(image.channels);
    turned.pixels.resize(image.pixels.size());
    for (int y = 0; y < turned.height; y++) {
        uint8_t *out = turned.pixels.data() + size_t(y) * size_t(turned.width) * ch;
        int sourceX = image.width - 1 - y;
        for (int x = 0; x < turned.width; x++) {
            const uint8_t *in = image.pixels.data() + (size_t(x) * size_t(image.width) + size_t(sourceX)) * ch;
            std::memcpy(out + size_t(x) * ch, in, ch);
        }
    }
    return turned;
}

// Pixels held for placing: width * channels bytes a row, no padding.
struct Kept {
    int width = 0;
    int height = 0;
    int channels = 0;
    const uint8_t *pixels = nullptr;
};

Kept KeptOf(const Image &image)
{
    return {image.width, image.height, image.channels, image.pixels.data()};
}

// How a picture already turned as its place says is resampled onto it:
// the filters, and stb's transform of the region (scale and shift, as
// stbir_resize_region computes them from s0, t0, s1, t1).
struct Resampling {
    Kept image;
    stbir_filter filterX = STBIR_FILTER_BOX, filterY = STBIR_FILTER_BOX;
    float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
    float scaleX = 1, scaleY = 1, shiftX = 0, shiftY = 0;
};

// The part of rect inside the printable area as placed's size and place,
// its pixels taken, and how image is resampled onto it.
void PlanKept(const Kept &image, const ImageRect &rect, const PageGeometry &page,
              PlacedImage *placed, Resampling *how)
{
    // The part of the rectangle inside the printable area.
    long left = std::max<long>(rect.x, page.margin);
    long top = std::max<long>(rect.y, page.margin);
    long right = std::min<long>(rect.x + rect.width, page.width - page.margin);
    long bottom = std::min<long>(rect.y + rect.height, page.height - page.margin);
    *placed = PlacedImage();
    placed->channels = image.channels;
    *how = Resampling();
    how->image = image;
    if (right <= left || bottom <= top)
        return;
    placed->x = int(left);
    placed->y = int(top);
    placed->width = int(right - left);
    placed->height = int(bottom - top);
    placed->pixels.resize(size_t(placed->width) * size_t(placed->height) * size_t(image.channels));
    // Shrinking averages the source area under each pixel; enlarging takes
    // Mitchell's smooth cubic, which neither rings nor blurs much.  Values are
    // averaged as they are: the separation prints a value's complement as
    // ink cover, so the average value is the average printed tone.
    auto filter = [](long out, int in) {
        return out < in ? STBIR_FILTER_BOX : STBIR_FILTER_MITCHELL;
    };
    how->filterX = filter(rect.width, image.width);
    how->filterY = filter(rect.height, image.height);
    how->s0 = float(double(left - rect.x) / double(rect.width));
    how->t0 = float(double(top - rect.y) / double(rect.height));
    how->s1 = float(double(right - rect.x) / double(rect.width));
    how->t1 = float(double(bottom - rect.y) / double(rect.height));
    how->scaleX = (float(placed->width) / float(image.width)) / (how->s1 - how->s0);
    how->scaleY = (float(placed->height) / float(image.height)) / (how->t1 - how->t0);
    how->shiftX = how->s0 * float(placed->width) / (how->s1 - how->s0);
    how->shiftY = how->t0 * float(placed->height) / (how->t1 - how->t0);
}

// Whether placed's rows can be resampled a band at a time, each band
// exactly as the whole: enlarged downwards (stb then makes each output row
// from the input rows about it alone) from the picture's top edge (a shift
// of 0, so that a band's shift is its first row, with no rounding).
bool Banded(const Resampling &how)
{
    return how.shiftY == 0.0f && how.scaleY > 1.0f;
}

// Rows from .. to - 1 of placed, resampled; false with *error.
bool ResampleRows(const Resampling &how, PlacedImage *placed, int from, int to, std::string *error)
{
    const Kept &image = how.image;
    const int rowBytes = placed->width * image.channels;
    int ok;
    if (from == 0 && to == placed->height)
        ok = stbir_resize_region(
            image.pixels, image.width, image.height, image.width * image.channels,
            placed->pixels.data(), placed->width, placed->height, rowBytes, STBIR_TYPE_UINT8,
            image.channels, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
            how.filterX, how.filterY, STBIR_COLORSPACE_LINEAR, nullptr, how.s0, how.t0, how.s1,
            how.t1);
    else
        ok = stbir_resize_subpixel(
            image.pixels, image.width, image.height, image.width * image.channels,
            placed->pixels.data() + size_t(from) * size_t(rowBytes), placed->width, to - from,
            rowBytes, STBIR_TYPE_UINT8, image.channels, STBIR_ALPHA_CHANNEL_NONE, 0,
            STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, how.filterX, how.filterY, STBIR_COLORSPACE_LINEAR,
            nullptr, how.scaleX, how.scaleY, how.shiftX, how.shiftY + float(from));
    if (!ok) {
        *error = "out of memory resampling the image";
        return false;
    }
    return true;
}

// A picture already turned as rect says resampled onto rect of the sheet;
// only the part inside the printable area is kept.
bool PlaceKept(const Kept &image, const ImageRect &rect, const PageGeometry &page,
               PlacedImage *placed, std::string *error)
{
    Resampling how;
    PlanKept(image, rect, page, placed, &how);
    return placed->height == 0 || ResampleRows(how, placed, 0, placed->height, error);
}

// The picture a page keeps of an image: read row by row, each direction
// reduced by an integer factor (a box of fx x fy pixels averaged into one),
// and turned a quarter counter-clockwise as it is kept when turn is set, so
// that neither the whole file's pixels nor a second turned copy are ever
// held.  Unreduced and turned, it is exactly TurnedQuarter of the image.
bool ReadKept(ImageRows *rows, int fx, int fy, bool turn, std::unique_ptr<uint8_t[]> *pixels,
              Kept *kept, std::string *error)
{
    const int w = rows->width, h = rows->height;
    const size_t ch = size_t(rows->channels);
    const int kw = (w + fx - 1) / fx, kh = (h + fy - 1) / fy;
    // Left uninitialised: memory is taken as rows arrive, so a file that
    // ends early has cost only the rows it held.
    pixels->reset(new uint8_t[size_t(kw) * size_t(kh) * ch]);
    *kept = {turn ? kh : kw, turn ? kw : kh, rows->channels, pixels->get()};
    std::vector<uint8_t> row(size_t(w) * ch);
    // Sums of up to fx * fy samples: a picture of the most pixels placed
    // on one would pass 32 bits.
    std::vector<uint64_t> sums(size_t(kw) * ch);
    std::vector<uint8_t> reduced(size_t(kw) * ch);
    // Reduced pixel (x, y) of the upright picture, where the kept one has it.
    auto put = [&](int y) {
        for (int x = 0; x < kw; x++) {
            size_t at = turn ? (size_t(kw - 1 - x) * size_t(kh) + size_t(y)) * ch
                             : (size_t(y) * size_t(kw) + size_t(x)) * ch;
            std::memcpy(pixels->get() + at, reduced.data() + size_t(x) * ch, ch);
        }
    };
    for (int y = 0; y < h; y++) {
        if (!rows->ReadRow(row.data(), error))
            return false;
        if (fx == 1 && fy == 1) {
            reduced.swap(row);
            put(y);
            reduced.swap(row);
            continue;
        }
        const uint8_t *in = row.data();
        for (int x = 0; x < kw; x++) {
            uint64_t *sum = sums.data() + size_t(x) * ch;
            for (int n = std::min(fx, w - x * fx); n > 0; n--, in += ch)
                for (size_t c = 0; c < ch; c++)
                    sum[c] += in[c];
        }
        if ((y + 1) % fy != 0 && y + 1 != h)
            continue;
        // The last box of a row or column holds what is left of the picture.
        const uint64_t boxRows = uint64_t(y % fy + 1);
        for (int x = 0; x < kw; x++) {
            const uint64_t n = uint64_t(std::min(fx, w - x * fx)) * boxRows;
            for (size_t c = 0; c < ch; c++) {
                uint64_t &sum = sums[size_t(x) * ch + c];
                reduced[size_t(x) * ch + c] = uint8_t((sum + n / 2) / n);
                sum = 0;
            }
        }
        put(y / fy);
    }
    return true;
}

// The factor by which a picture of source pixels is reduced as it is read
// for a place of placed pixels: only when it has at least twice the pixels
// of its place, so that pictures no larger than about their place (the
// photos of every day) are resampled from all their pixels exactly as
// before.  Reduced by the integer part of the ratio, the kept picture has
// between once and twice the pixels of its place, from which the resampler
// makes them as from the whole.  Each direction is judged on its own, so
// a file whose stated density stretches it one way is bounded too.
int ReductionFactor(int source, long placed)
{
    return placed > 0 && source >= 2 * placed ? int(source / placed) : 1;
}

// The picture of rows kept for its place on page (reduced and turned as
// it is read, into *pixels), placed's size and place, and how it is
// resampled onto it; false with *error.
bool KeepAndPlan(ImageRows *rows, const PageGeometry &page, const Placement &placement,
                 std::unique_ptr<uint8_t[]> *pixels, PlacedImage *placed, Resampling *how,
                 std::string *error)
{
    const ImageRect rect = PlaceImage(rows->width, rows->height, rows->xDpi, rows->yDpi, page,
                                      placement);
    // The place in the picture's own directions.
    const long alongRow = rect.rotate ? rect.height : rect.width;
    const long alongColumn = rect.rotate ? rect.width : rect.height;
    int fx = ReductionFactor(rows->width, alongRow);
    int fy = ReductionFactor(rows->height, alongColumn);
    // A JPEG reduced in both directions is decoded at about 1/both of its
    // size (never less) by the decoder's scaled transform, far cheaper than
    // all of it; what that leaves over twice the place is reduced as it is
    // read.
    const int both = std::min(fx, fy);
    if (both > 1 && rows->Reduce(both)) {
        fx = ReductionFactor(rows->width, alongRow);
        fy = ReductionFactor(rows->height, alongColumn);
    }
    Kept kept;
    if (!ReadKept(rows, fx, fy, rect.rotate, pixels, &kept, error))
        return false;
    PlanKept(kept, rect, page, placed, how);
    return true;
}

// Rows of a placed picture are resampled this many at a time as they are
// asked for, where that gives what the whole would: the page's first rows
// go on to the separation while the rest are still being made.
constexpr int kResampleBand = 128;

// Pages of an image file: one, or one per TIFF directory.  Each page's
// file is opened for its header first, so whatever the header decides
// (its size against the sheet's and the selection's limits) is refused
// before any pixel is decoded.
class ImagePages : public DocumentPages {
public:
    ImagePages(std::vector<uint8_t> bytes, FileKind kind, int pageCount, const PageSetup &setup)
        : bytes_(std::move(bytes)), kind_(kind), pageCount_(pageCount), setup_(setup)
    {
    }

    bool NextPage(PageInfo *page, std::string *error) override
    {
        error->clear();
        placed_ = PlacedImage();
        kept_.reset();
        resampled_ = 0;
        sheetRows_.reset();
        while (next_ < pageCount_ && !setup_.pages.Contains(next_ + 1))
            next_++;
        if (next_ >= pageCount_)
            return false;
        std::unique_ptr<ImageRows> rows =
            OpenImageRows(bytes_.data(), bytes_.size(), kind_ == FileKind::kTiff ? next_ : 0, error);
        next_++;
        if (rows == nullptr)
            return false;
        row_ = 0;
        if (setup_.page.width == 0) {
            // The image is the sheet: its rows pass through as they are
            // decoded.
            *page = {next_, rows->width, rows->height, rows->channels, std::move(rows->iccProfile)};
            pageWidth_ = rows->width;
            sheetRows_ = std::move(rows);
            return true;
        }
        std::vector<uint8_t> profile = rows->iccProfile;
        if (!KeepAndPlan(rows.get(), setup_.page, setup_.placement, &kept_, &placed_, &how_, error))
            return false;
        // A picture that cannot be made a band at a time is made whole.
        if (!Banded(how_) && placed_.height > 0) {
            if (!ResampleRows(how_, &placed_, 0, placed_.height, error))
                return false;
            resampled_ = placed_.height;
        }
        pageWidth_ = setup_.page.width;
        *page = {next_, pageWidth_, setup_.page.height ? setup_.page.height : placed_.height,
                 placed_.channels, std::move(profile)};
        return true;
    }

    bool ReadRow(uint8_t *row, std::string *error) override
    {
        if (sheetRows_ != nullptr)
            return sheetRows_->ReadRow(row, error);
        const int placedRow = row_ - placed_.y;
        if (placedRow >= resampled_ && placedRow < placed_.height) {
            const int to = std::min(placed_.height, resampled_ + kResampleBand);
            if (!ResampleRows(how_, &placed_, resampled_, to, error))
                return false;
            resampled_ = to;
        }
        PlacedRow(placed_, pageWidth_, row_++, row);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    FileKind kind_;
    int pageCount_;
    PageSetup setup_;
    int next_ = 0;
    int row_ = 0;
    int pageWidth_ = 0;
    PlacedImage placed_;
    std::unique_ptr<uint8_t[]> kept_;        // the picture placed_ is made from
    Resampling how_;
    int resampled_ = 0;                      // rows of placed_ made so far
    std::unique_ptr<ImageRows> sheetRows_;   // the image that is the sheet
};

} // namespace

bool PlaceOnPage(const Image &source, const PageGeometry &page, const Placement &placement,
                 PlacedImage *placed, std::string *error)
{
    ImageRect rect = PlaceImage(source.width, source.height, source.xDpi, source.yDpi, page,
                                placement);
    if (!rect.rotate)
        return PlaceKept(KeptOf(source), rect, page, placed, error);
    const Image turned = TurnedQuarter(source);
    return PlaceKept(KeptOf(turned), rect, page, placed, error);
}

bool PlaceRowsOnPage(ImageRows *rows, const PageGeometry &page, const Placement &placement,
                     PlacedImage *placed, std::string *error)
{
    std::unique_ptr<uint8_t[]> pixels;
    Resampling how;
    return KeepAndPlan(rows, page, placement, &pixels, placed, &how, error)
        && (placed->height == 0 || ResampleRows(how, placed, 0, placed->height, error));
}

void PlacedRow(const PlacedImage &placed, int pageWidth, int y, uint8_t *row)
{
    size_t ch = size_t(placed.channels);
    std::memset(row, 255, size_t(pageWidth) * ch);
    if (y < placed.y || y >= placed.y + placed.height)
        return;
    size_t bytes = size_t(placed.width) * ch;
    std::memcpy(row + size_t(placed.x) * ch,
                placed.pixels.data() + size_t(y - placed.y) * bytes, bytes);
}

std::unique_ptr<DocumentPages> OpenDocument(const std::string &path, const PageSetup &setup,
                                            std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes, error))
        return nullptr;
    FileKind kind = KindOfFile(bytes.data(), bytes.size());
    switch (kind) {
    case FileKind::kPdf:
    case FileKind::kPostScript: {
        if (path == "-") {
            *error = "PDF and PostScript are read from a file, not from standard input";
            return nullptr;
        }
        bytes.clear();
        auto pages = std::make_unique<GhostscriptPages>();
        // Documents have pages of their own: on "image" paper they take Letter.
        PageSetup rendered = setup;
        if (rendered.page.width == 0)
            rendered.page = GeometryOf(Paper(), rendered.page.dpi);
        if (!pages->Start(path, kind, rendered, error))
            return nullptr;
        return pages;
    }
    case FileKind::kTiff: {
        int count = TiffPageCount(bytes.data(), bytes.size(), error);
        if (count < 0)
            return nullptr;
        return std::make_unique<ImagePages>(std::move(bytes), kind, count, setup);
    }
    case FileKind::kUnknown:
        *error = "not a PNG, PNM, JPEG, TIFF, PDF or PostScript file";
        return nullptr;
    default:
        return std::make_unique<ImagePages>(std::move(bytes), kind, 1, setup);
    }
}
