// raster_fuzzer.cpp -- untrusted CUPS raster through the filter's page loop
//
// The first byte picks the job's selection (its plane bits set the widest
// page it takes); the rest is CUPS raster as a rasterizer sends it to the
// filter.  Every page goes through PrintRasterPage as in the filter, with a
// sink that only counts.  A header that asks for more than the page limits
// must be refused, and every refusal must say why.  A page within the
// limits costs only time, so the run stops at one larger than kFuzzPixels
// instead of halftoning it.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "raster_read.h"
#include "raster_page.h"

namespace {

constexpr uint64_t kFuzzPixels = uint64_t(1) << 12;

struct MemoryRaster {
    const uint8_t *data;
    size_t size;
};

ssize_t ReadMemory(void *context, unsigned char *buffer, size_t bytes)
{
    auto *in = static_cast<MemoryRaster *>(context);
    size_t n = bytes < in->size ? bytes : in->size;
    std::memcpy(buffer, in->data, n);
    in->data += n;
    in->size -= n;
    return ssize_t(n);
}

// Six planes of 4 bits, one plane of 1 bit, four of 1 bit, six in the
// alternate sequence with 8-line bands.
Selection SelectionOf(uint8_t pick)
{
    Selection s;
    switch (pick % 4) {
    case 1:
        s.quality = 15;
        s.planeSet = true;
        break;
    case 2:
        s.quality = 15;
        break;
    case 3:
        s.alternate = true;
        s.bands = 8;
        break;
    }
    return s;
}

} // namespace

// CUPS's reader callocs a line buffer of the header's bytes per line (up to
// 4 GiB) before the filter sees the header.  It is never touched for a page
// the filter refuses, so it costs address space, not memory; the fuzzer
// lets such blocks be allocated and keeps its limit on memory in use.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static std::vector<char *> args;
    static char limit[] = "-malloc_limit_mb=8192";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (*argc > 0 ? 1 : 0), limit);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in{data, size};
    const Selection selection = SelectionOf(in.Byte());
    MemoryRaster source{in.data, in.size};
    cups_raster_t *raster = cupsRasterOpenIO(ReadMemory, &source, CUPS_RASTER_READ);
    if (raster == nullptr)
        return 0;

    uint64_t sent = 0;
    ModuleJob job([&](const uint8_t *, size_t bytes, std::string *) {
        sent += bytes;
        return true;
    });
    std::string error;
    FUZZ_CHECK(job.Open(selection, DitherMethod::kErrorDiffusion, &error), "%s", error.c_str());
    const RasterPageEvents quiet = {
        [](const char *, const std::string &) {},
        [] { return false; },
        [] { return false; },
    };

    cups_page_header2_t header;
    bool refused = false;
    while (!refused && cupsRasterReadHeader2(raster, &header)) {
        RasterPlacement place;
        std::string ignored;
        const bool placed = RasterPlacementOf(header, &place, &ignored);
        // The raster at the printer's resolution (the reader refuses a
        // resolution it does not take, whatever the size).
        const uint64_t width = uint64_t(place.left)
                             + uint64_t(PrinterPixelsOf(header.cupsWidth, header.HWResolution[0]));
        const uint64_t height = uint64_t(place.top)
                              + uint64_t(PrinterPixelsOf(header.cupsHeight, header.HWResolution[1]));
        const bool beyond = !placed || width > uint64_t(kMaxPageWidth) || height > uint64_t(kMaxPageLines);
        if (!beyond && width * height > kFuzzPixels)
            break;
        const bool ok = PrintRasterPage(raster, header, &job, quiet, &error);
        FUZZ_CHECK(!(ok && beyond), "took a page of %llu x %llu pixels", (unsigned long long)width,
                   (unsigned long long)height);
        FUZZ_CHECK(ok || error.compare(0, 5, "page ") == 0, "refused with \"%s\"", error.c_str());
        refused = !ok;
    }
    cupsRasterClose(raster);
    // A job whose pages all ended ends whole; one cut short by a refusal
    // is only closed.
    const bool ended = job.EndJob(&error);
    FUZZ_CHECK(ended || refused, "%s", error.c_str());
    FUZZ_CHECK(job.Totals().outBytes == sent, "sent %llu of %llu bytes", (unsigned long long)sent,
               (unsigned long long)job.Totals().outBytes);
    return 0;
}
