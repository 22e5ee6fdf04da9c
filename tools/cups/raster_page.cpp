// raster_page.cpp -- one raster page: checked, placed, read and sent row by row
#include "raster_page.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "raster_input.h"

namespace {

// The scheduler is told each tenth of a page.
void ShowProgress(const RasterPageEvents &events, int page, int rowsDone, int height, int *lastTenth)
{
    int tenth = int(int64_t(rowsDone) * 10 / height);
    if (tenth == *lastTenth)
        return;
    *lastTenth = tenth;
    events.say("INFO", "Printing page " + std::to_string(page) + ", " + std::to_string(tenth * 10)
                           + "% complete");
    events.say("ATTR", "job-media-progress=" + std::to_string(tenth * 10));
}

} // namespace

// CUPS ends its reasons with a newline, which would split the scheduler's
// one-line message.
std::string RasterErrorReason()
{
    const char *why = cupsRasterErrorString();
    std::string text = why != nullptr ? why : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text.empty() ? "" : " (" + text + ")";
}

bool PrintRasterPage(cups_raster_t *raster, const cups_page_header2_t &header, ModuleJob *job,
                     const RasterPageEvents &events, std::string *error)
{
    const int page = job->PageNumber() + 1;
    const std::string where = "page " + std::to_string(page) + ": ";
    RasterLayout layout;
    RasterPlacement place;
    if (!RasterLayoutOf(header, &layout, error) || !RasterPlacementOf(header, &place, error)) {
        *error = where + *error;
        return false;
    }
    // The raster and the white around it make the page the printer takes.
    const int64_t width = int64_t(place.left) + layout.width;
    const int64_t height = int64_t(place.top) + layout.height;
    if (width > kMaxPageWidth || height > kMaxPageLines) {
        *error = where + std::to_string(layout.width) + " x " + std::to_string(layout.height)
               + " pixels placed " + std::to_string(place.left) + " pixels from the left and "
               + std::to_string(place.top) + " from the top make a page of " + std::to_string(width)
               + " x " + std::to_string(height) + "; the widest page is "
               + std::to_string(kMaxPageWidth) + " pixels, the longest " + LongestPageText();
        return false;
    }
    // A gray raster is what ColorModel=Gray asks for: black ink alone.
    job->SetMonochrome(layout.channels == 1);
    if (!job->BeginPage(int(width), error))
        return false;
    events.say("PAGE", std::to_string(page) + " 1");
    events.say("DEBUG", where + std::to_string(layout.width) + " x " + std::to_string(layout.height)
                            + " pixels at " + std::to_string(header.HWResolution[0]) + " x "
                            + std::to_string(header.HWResolution[1]) + " dpi, " + DescribeRaster(header)
                            + ", placed " + std::to_string(place.left) + " pixels from the left and "
                            + std::to_string(place.top) + " from the top");

    // The row: white paper to the left of the raster, then its pixels.
    std::vector<uint8_t> line(layout.bytesPerLine);
    std::vector<uint8_t> row(size_t(width) * size_t(layout.channels), 255);
    uint8_t *pixels = row.data() + size_t(place.left) * size_t(layout.channels);
    int lastTenth = -1;
    ShowProgress(events, page, 0, int(height), &lastTenth);
    for (int y = 0; y < height && !events.cancelled(); y++) {
        if (y >= place.top) {
            if (cupsRasterReadPixels(raster, line.data(), layout.bytesPerLine)
                != layout.bytesPerLine) {
                // A cancelled job's raster stops wherever the rasterizer was.
                if (events.cancelArrives())
                    break;
                *error = where + "the raster ends at line " + std::to_string(y - place.top) + " of "
                       + std::to_string(layout.height) + RasterErrorReason();
                return false;
            }
            RasterLineToRow(layout, line.data(), pixels);
        }
        if (!job->SendRow(row.data(), layout.channels, error)) {
            if (events.cancelArrives())
                break;
            return false;
        }
        ShowProgress(events, page, y + 1, int(height), &lastTenth);
    }
    if (events.cancelled())
        events.say("INFO", "Job cancelled: page " + std::to_string(page) + " ends after "
                               + std::to_string(job->RowNumber()) + " of " + std::to_string(height)
                               + " lines");
    return job->EndPage(error) || events.cancelled();
}
