// stream_fuzzer.cpp -- the printer-side stream decoder on untrusted bytes
//
// The first bytes choose a selection (plane count and packing, also ones no
// job has); the rest is the stream.  The decoder must never read outside the
// input or fail to answer, and what it answers must hold together: every
// rebuilt plane has a line per line of its page, no line is longer than a
// slot can decode to, and a stream that decodes with a selection decodes to
// the same pages without one.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in{data, size};
    StreamSelection selection;
    const uint8_t pick = in.Byte();
    selection.planeCount = pick % 10;   // 9 and above name no job
    for (int &p : selection.packing)
        p = in.Byte() % (pick >= 0xF0 ? 4 : 3);
    size_t got = 0;
    const uint8_t *stream = in.Take(in.size, &got);

    std::vector<StreamPage> pages;
    std::string error;
    const bool ok = DecodeStream(stream, got, selection, &pages, &error);
    FUZZ_CHECK(ok == error.empty(), "answered %d with error \"%s\"", ok, error.c_str());
    if (!ok)
        return 0;

    std::vector<StreamPage> plain;
    std::string plainError;
    FUZZ_CHECK(DecodeStream(stream, got, StreamSelection{}, &plain, &plainError),
               "decodes with a selection but not without: %s", plainError.c_str());
    FUZZ_CHECK(plain.size() == pages.size(), "%zu pages with a selection, %zu without", pages.size(), plain.size());
    for (size_t i = 0; i < pages.size(); i++) {
        const StreamPage &page = pages[i];
        FUZZ_CHECK(page.bandHeight == 8 || page.bandHeight == 16, "page %zu: band height %d", i, page.bandHeight);
        FUZZ_CHECK(page.bands.size() == plain[i].bands.size() && page.lines == plain[i].lines,
                   "page %zu: other bands without a selection", i);
        if (selection.planeCount == 0)
            continue;
        FUZZ_CHECK(page.lineBytes.size() == static_cast<size_t>(selection.planeCount),
                   "page %zu: %zu rebuilt planes", i, page.lineBytes.size());
        for (const auto &plane : page.lineBytes) {
            FUZZ_CHECK(plane.size() == static_cast<size_t>(page.lines), "page %zu: %zu lines of %d", i,
                       plane.size(), page.lines);
            for (const auto &line : plane)
                FUZZ_CHECK(line.size() <= static_cast<size_t>(kStreamMaxLineBytes), "a line of %zu bytes",
                           line.size());
        }
    }
    return 0;
}
