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

// Pages of an image file: one, or one per TIFF directory.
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
        while (next_ < pageCount_ && !setup_.pages.Contains(next_ + 1))
            next_++;
        if (next_ >= pageCount_)
            return false;
        Image image;
        bool ok = kind_ == FileKind::kTiff
                      ? DecodeTiffPage(bytes_.data(), bytes_.size(), next_, &image, error)
                      : DecodeImage(bytes_.data(), bytes_.size(), &image, error);
        next_++;
        if (!ok)
            return false;
        pageWidth_ = setup_.page.width;
        if (pageWidth_ == 0) {
            // The image is the sheet.
            placed_ = {0, 0, image.width, image.height, image.channels, std::move(image.pixels)};
            pageWidth_ = image.width;
        } else if (!PlaceOnPage(image, setup_.page, setup_.placement, &placed_, error)) {
            return false;
        }
        row_ = 0;
        *page = {next_, pageWidth_, setup_.page.height ? setup_.page.height : placed_.height,
                 placed_.channels, std::move(image.iccProfile)};
        return true;
    }

    bool ReadRow(uint8_t *row, std::string *) override
    {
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
};

} // namespace

bool PlaceOnPage(const Image &source, const PageGeometry &page, const Placement &placement,
                 PlacedImage *placed, std::string *error)
{
    ImageRect rect = PlaceImage(source.width, source.height, source.xDpi, source.yDpi, page,
                                placement);
    Image turned;
    if (rect.rotate)
        turned = TurnedQuarter(source);
    const Image &image = rect.rotate ? turned : source;
    // The part of the rectangle inside the printable area.
    long left = std::max<long>(rect.x, page.margin);
    long top = std::max<long>(rect.y, page.margin);
    long right = std::min<long>(rect.x + rect.width, page.width - page.margin);
    long bottom = std::min<long>(rect.y + rect.height, page.height - page.margin);
    *placed = PlacedImage();
    placed->channels = image.channels;
    if (right <= left || bottom <= top)
        return true;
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
    float s0 = float(double(left - rect.x) / double(rect.width));
    float t0 = float(double(top - rect.y) / double(rect.height));
    float s1 = float(double(right - rect.x) / double(rect.width));
    float t1 = float(double(bottom - rect.y) / double(rect.height));
    int ok = stbir_resize_region(
        image.pixels.data(), image.width, image.height, image.width * image.channels,
        placed->pixels.data(), placed->width, placed->height, placed->width * image.channels,
        STBIR_TYPE_UINT8, image.channels, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
        STBIR_EDGE_CLAMP, filter(rect.width, image.width), filter(rect.height, image.height),
        STBIR_COLORSPACE_LINEAR, nullptr, s0, t0, s1, t1);
    if (!ok) {
        *error = "out of memory resampling the image";
        return false;
    }
    return true;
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
