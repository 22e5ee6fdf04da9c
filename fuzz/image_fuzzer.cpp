// image_fuzzer.cpp -- the driver core's image readers on untrusted files
//
// The input is a whole image file, read as a page is: opened from its
// header, then row by row onto a small sheet, reduced as it is read when
// it is larger than its place.  The reader must never read outside the
// file, nor hold more than the page and its bounds allow, whatever the
// header claims; and what it answers must hold together: a refusal says
// why, and an image taken lies within the largest page with exactly its
// pixels.
#include <string>

#include "document.h"
#include "fuzz_input.h"
#include "image_read.h"

namespace {

// Claims beyond this many pixels are read for their first rows only: a
// file of 64 KiB can claim a page that takes seconds to decode (the limit
// tests print those whole), which would leave the fuzzer no time for
// anything else.
constexpr uint64_t kWholePixels = uint64_t(1) << 22;
constexpr int kFirstRows = 64;

void CheckRefusal(bool ok, const std::string &error)
{
    FUZZ_CHECK(ok || !error.empty(), "refused without a message");
}

// Reads page (from 0) of the file as the printing of a page does; the
// pixels its header claims, 0 when it is refused at the header.
uint64_t ReadPage(const uint8_t *data, size_t size, int page)
{
    std::string error;
    std::unique_ptr<ImageRows> rows = OpenImageRows(data, size, page, &error);
    if (rows == nullptr) {
        CheckRefusal(false, error);
        return 0;
    }
    const uint64_t pixels = uint64_t(rows->width) * uint64_t(rows->height);
    FUZZ_CHECK(rows->width >= 1 && rows->width <= kMaxPageWidth && rows->height >= 1
                   && rows->height <= kMaxPageLines,
               "an image of %d x %d pixels", rows->width, rows->height);
    FUZZ_CHECK(rows->channels == 1 || rows->channels == 3, "%d channels", rows->channels);
    if (pixels > kWholePixels) {
        std::vector<uint8_t> row(size_t(rows->width) * size_t(rows->channels));
        for (int y = 0; y < rows->height && y < kFirstRows; y++)
            if (!rows->ReadRow(row.data(), &error)) {
                CheckRefusal(false, error);
                break;
            }
        return pixels;
    }
    // Letter at 50 dpi: most files are larger than their place there, so
    // the reduction as rows are read is reached as often as not.
    PlacedImage placed;
    const PageGeometry sheet = GeometryOf(Paper(), 50);
    const bool ok = PlaceRowsOnPage(rows.get(), sheet, Placement(), &placed, &error);
    CheckRefusal(ok, error);
    if (ok)
        FUZZ_CHECK(placed.pixels.size()
                       == size_t(placed.width) * size_t(placed.height) * size_t(placed.channels),
                   "%zu bytes placed for %d x %d x %d", placed.pixels.size(), placed.width,
                   placed.height, placed.channels);
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint64_t pixels = ReadPage(data, size, 0);
    // The second page of a TIFF file is reached by its own directory.
    std::string error;
    if (KindOfFile(data, size) == FileKind::kTiff && TiffPageCount(data, size, &error) > 1)
        ReadPage(data, size, 1);
    // Whole, as the tools read images that are not pages, when that is
    // small: the same rows into one image.
    if (pixels == 0 || pixels > kWholePixels)
        return 0;
    Image image;
    error.clear();
    const bool ok = DecodeImage(data, size, &image, &error);
    CheckRefusal(ok, error);
    if (ok)
        FUZZ_CHECK(image.pixels.size() == size_t(image.width) * size_t(image.height) * size_t(image.channels),
                   "%zu bytes of pixels for %d x %d x %d", image.pixels.size(), image.width, image.height,
                   image.channels);
    return 0;
}
