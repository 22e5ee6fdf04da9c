// job_harness.h -- driving a job through the entry points, as a driver core does
//
// Public header only: the same cases run against the shared library and,
// loaded by LoadLibraryW, against the Windows DLL.
#ifndef INKBAND_TESTS_JOB_HARNESS_H
#define INKBAND_TESTS_JOB_HARNESS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "inkband/output.h"

using Bytes = std::vector<uint8_t>;

// Parses hex digits, ignoring spaces: "1B 28 49" -> {0x1B, 0x28, 0x49}.
inline Bytes Hex(const std::string &text)
{
    Bytes out;
    int nibbles = 0;
    uint8_t byte = 0;
    for (char c : text) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            continue;
        byte = static_cast<uint8_t>(byte << 4 | v);
        if (++nibbles % 2 == 0)
            out.push_back(byte);
    }
    return out;
}

inline Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The bytes that an OutputList hands the caller, segments in order.
inline Bytes ListBytes(const OutputList *list)
{
    Bytes out;
    for (unsigned i = 0; i < list->segmentCount; i++) {
        const OutputSegment &s = list->segmentTable[i];
        out.insert(out.end(), s.blockHandle, s.blockHandle + s.length);
    }
    return out;
}

// A selection by its settings fields.
struct Selection {
    int model = 237;
    int16_t mediaType = 0;
    int16_t planeSetFlag = 0;
    int16_t qualityCode = 0;
    int16_t bandKey = 0;
    int16_t alternate = 0;
    int16_t fourPlane = 0;
    uint16_t rasterMode = 10;
};

// One plane of 1-bit pixels, 8-line bands, no raster-mode command.
inline Selection OneBitK() { return Selection{237, 0, 1, 15, 300, 0, 0, 10}; }

inline OutputSettings SettingsOf(const Selection &s)
{
    OutputSettings out;
    std::memset(&out, 0, sizeof out);
    out.mediaType = s.mediaType;
    out.planeSetFlag = s.planeSetFlag;
    out.qualityCode = s.qualityCode;
    out.bandKey = s.bandKey;
    out.alternateSequenceFlag = s.alternate;
    out.fourPlaneFlag = s.fourPlane;
    out.rasterModeSelector = s.rasterMode;
    return out;
}

// A job from open to close; the destructor closes it.
struct Job {
    void *handle = nullptr;
    OutputSettings settings{};
    Bytes stream;              // every byte handed back so far, in order

    Job() = default;
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    ~Job() { OutputClose(&handle); }

    int16_t Open() { return OutputOpen(&handle); }

    // Opens and sets the job up; OUTPUT_OK or the failing call's result.
    int16_t Start(const Selection &s)
    {
        settings = SettingsOf(s);
        int16_t r = Open();
        if (r != OUTPUT_JOB_CREATED)
            return r;
        return OutputInitTwo(&handle, &settings, s.model);
    }

    int16_t Page() { return OutputInitPart(&handle, &settings); }

    // Hands one line over; on success returns the bytes listed and calls
    // OutputComplete.  *result receives the producing call's result.
    Bytes Line(const RasterLine &line, int16_t *result = nullptr)
    {
        void *list = nullptr;
        int16_t r = OutputProduceTwo(&handle, &line, &list);
        if (result != nullptr)
            *result = r;
        Bytes out;
        if (r == OUTPUT_OK) {
            out = ListBytes(static_cast<OutputList *>(list));
            stream.insert(stream.end(), out.begin(), out.end());
            OutputComplete(&handle);
        }
        return out;
    }

    // Ends the page with OutputFlush (or OutputFormFeed) and OutputComplete.
    Bytes EndPage(bool formFeed = false, int16_t *result = nullptr)
    {
        void *out = nullptr;
        int16_t r = formFeed ? OutputFormFeed(&handle, &out) : OutputFlush(&handle, &out);
        if (result != nullptr)
            *result = r;
        Bytes bytes;
        if (r == OUTPUT_OK) {
            const OutputList *list = formFeed ? static_cast<OutputReply *>(out)->listAddr
                                              : static_cast<OutputList *>(out);
            bytes = ListBytes(list);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        if (r == OUTPUT_OK || r == OUTPUT_NO_MEMORY)
            OutputComplete(&handle);
        return bytes;
    }
};

// A raster line whose planes point at the given rows (empty row: null data).
struct LineOf {
    RasterLine line{};
    std::vector<Bytes> rows;

    LineOf(int32_t number, std::vector<Bytes> planeRows, int bitsPerPixel = 1)
        : rows(std::move(planeRows))
    {
        std::memset(&line, 0, sizeof line);
        line.lineNumber = number;
        for (size_t i = 0; i < rows.size() && i < 8; i++) {
            PlaneLine &pl = line.planeLines[i];
            pl.data = rows[i].empty() ? nullptr : rows[i].data();
            pl.width = static_cast<int16_t>(rows[i].size() * 8 / bitsPerPixel);
        }
    }
    LineOf(const LineOf &) = delete;
    LineOf &operator=(const LineOf &) = delete;
    operator const RasterLine &() const { return line; }
};

#endif
