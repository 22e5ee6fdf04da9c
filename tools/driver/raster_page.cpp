// raster_page.cpp -- one raster page: checked, resampled, placed, read and sent row by row
#include "raster_page.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace {

// The host is told each tenth of a page.
void ShowProgress(const RasterPageEvents &events, int page, int rowsDone, int height, int *lastTenth)
{
    // Rounds down: of 6600 lines, row 659 still gives 0 and row 660 gives 1. The division needs
    // height above 0, which holds because PrinterPixelsOf never returns less than 1 for an
    // accepted raster.
    int tenth = int(int64_t(rowsDone) * 10 / height);
    if (tenth == *lastTenth)
        return;
    *lastTenth = tenth;
    events.say("INFO", "Printing page " + std::to_string(page) + ", " + std::to_string(tenth * 10)
                           + "% complete");
    events.say("ATTR", "job-media-progress=" + std::to_string(tenth * 10));
}

} // namespace

// CUPS ends its reasons with a newline, which would split the host's
// one-line message.
std::string RasterErrorReason()
{
    const char *why = cupsRasterErrorString();
    std::string text = why != nullptr ? why : "";
    // The cast matters: isspace is undefined for a negative char, which a byte above 127 may be in
    // a translated message.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text.empty() ? "" : " (" + text + ")";
}

// Touches neither the raster stream nor a job. On false, layout and place may already be filled in
// while width and height are not, so shape counts only after true.
bool RasterPageShapeOf(const cups_page_header2_t &header, int page, RasterPageShape *shape,
                       std::string *error)
{
    const std::string where = "page " + std::to_string(page) + ": ";
    RasterLayout &layout = shape->layout;
    RasterPlacement &place = shape->place;
    if (!RasterLayoutOf(header, &layout, error) || !RasterPlacementOf(header, &place, error)) {
        *error = where + *error;
        return false;
    }
    // The raster at the printer's resolution and the white around it make
    // the page the printer takes.
    const int64_t rasterWidth = PrinterPixelsOf(layout.width, layout.xdpi);
    const int64_t rasterHeight = PrinterPixelsOf(layout.height, layout.ydpi);
    // RasterLayoutOf held the raster alone to the limits; the white can still push the sum past
    // them. A 2400 pixel line at 300 dpi becomes 4800, and 100 pixels of white at the left make it
    // 4900.
    const int64_t width = int64_t(place.left) + rasterWidth;
    const int64_t height = int64_t(place.top) + rasterHeight;
    if (width > kMaxPageWidth || height > kMaxPageLines) {
        *error = where + std::to_string(rasterWidth) + " x " + std::to_string(rasterHeight)
               + " pixels placed " + std::to_string(place.left) + " pixels from the left and "
               + std::to_string(place.top) + " from the top make a page of " + std::to_string(width)
               + " x " + std::to_string(height) + "; the widest page is "
               + std::to_string(kMaxPageWidth) + " pixels, the longest " + LongestPageText();
        return false;
    }
    shape->width = int(width);
    shape->height = int(height);
    return true;
}

// Each line goes from line through RasterLineToRow to pixels, then through the resampler into row
// and on to the job. A false before BeginPage succeeds leaves no page begun here; a false from the
// row loops returns without EndPage.
bool PrintRasterPage(cups_raster_t *raster, const cups_page_header2_t &header, ModuleJob *job,
                     const RasterPageEvents &events, std::string *error)
{
    // Taken before BeginPage, so the number is one past the job's count at entry.
    const int page = job->PageNumber() + 1;
    const std::string where = "page " + std::to_string(page) + ": ";
    RasterPageShape shape;
    if (!RasterPageShapeOf(header, page, &shape, error))
        return false;
    RasterLayout &layout = shape.layout;
    const RasterPlacement &place = shape.place;
    if (events.gray)
        PrintAsGray(&layout);
    // A gray raster is what ColorModel=Gray asks for: black ink alone.
    job->SetMonochrome(layout.channels == 1);
    if (!job->BeginPage(shape.width, error))
        return false;
    events.say("PAGE", std::to_string(page) + " 1");
    events.say("DEBUG", where + std::to_string(layout.width) + " x " + std::to_string(layout.height)
                            + " pixels at " + std::to_string(layout.xdpi) + " x "
                            + std::to_string(layout.ydpi) + " dpi, " + DescribeRaster(header)
                            + ", placed " + std::to_string(place.left) + " pixels from the left and "
                            + std::to_string(place.top) + " from the top");

    // The printer's row: white paper to the left of the raster, then its
    // pixels at the printer's resolution.
    const size_t channels = size_t(layout.channels);
    std::vector<uint8_t> line(layout.bytesPerLine);
    std::vector<uint8_t> pixels(size_t(layout.width) * channels);
    // Starts all white and is reused for every row. Only the raster's part is ever overwritten, so
    // the left margin stays white and the rows above the raster can be sent as it stands.
    std::vector<uint8_t> row(size_t(shape.width) * channels, 255);
    RowResampler resampler;
    resampler.Start(layout.width, layout.height, layout.channels, layout.xdpi, layout.ydpi);
    // OutWidth rounds as RasterPageShapeOf did, so place.left plus the raster fills the row
    // exactly. Start must have run first.
    const size_t rasterBytes = size_t(resampler.OutWidth()) * channels;
    uint8_t *inRow = row.data() + size_t(place.left) * channels;
    // No tenth equals -1, so the call with 0 rows done reports 0%.
    int lastTenth = -1;
    int sent = 0;
    bool sendFailed = false;
    // One raster line may call this several times or not at all: twice at 300 dpi, once every
    // second line at 1200. That is why sent counts printer rows, not raster lines.
    const RowResampler::Emit send = [&](const uint8_t *pixelsOut) {
        std::copy(pixelsOut, pixelsOut + rasterBytes, inRow);
        if (!job->SendRow(row.data(), layout.channels, error)) {
            sendFailed = true;
            return false;
        }
        ShowProgress(events, page, ++sent, shape.height, &lastTenth);
        return true;
    };
    ShowProgress(events, page, 0, shape.height, &lastTenth);
    // White above the raster.
    bool stopped = false;
    for (int y = 0; y < place.top && !(stopped = events.cancelled()); y++) {
        if (!job->SendRow(row.data(), layout.channels, error)) {
            if (events.cancelArrives())
                break;
            return false;
        }
        ShowProgress(events, page, ++sent, shape.height, &lastTenth);
    }
    // Once stopped is set, the short circuit neither asks cancelled again nor reads another line.
    for (int y = 0; y < layout.height && !stopped && !(stopped = events.cancelled()); y++) {
        if (cupsRasterReadPixels(raster, line.data(), layout.bytesPerLine) != layout.bytesPerLine) {
            // A cancelled job's raster stops wherever the rasterizer was.
            if (events.cancelArrives()) {
                // Keeps Finish from adding the rows still owed to a page that was cut short.
                stopped = true;
                break;
            }
            *error = where + "the raster ends at line " + std::to_string(y) + " of "
                   + std::to_string(layout.height) + RasterErrorReason();
            return false;
        }
        RasterLineToRow(layout, line.data(), pixels.data());
        if (!resampler.Push(pixels.data(), send)) {
            if (sendFailed && events.cancelArrives()) {
                stopped = true;
                break;
            }
            return false;
        }
    }
    // Five lines at 1200 dpi make three printer rows: Push completes two, and Finish sends the
    // third from the fifth line alone.
    if (!stopped && !resampler.Finish(send)) {
        if (!(sendFailed && events.cancelArrives()))
            return false;
    }
    if (events.cancelled())
        events.say("INFO", "Job cancelled: page " + std::to_string(page) + " ends after "
                               + std::to_string(job->RowNumber()) + " of "
                               + std::to_string(shape.height) + " lines");
    // EndPage comes first so that a cancelled page is closed too. Its failure is overlooked when
    // the job is cancelled, so *error may hold text although the result is true.
    return job->EndPage(error) || events.cancelled();
}
