// stream.h -- the printer's side: parse a command stream and rebuild its pages
//
// The stream is a sequence of commands ESC ( letter, 16-bit little-endian
// length, data.  A page starts with its preamble (I, J, optionally r); then
// come skips (e), the plane list (L) once before the first band data, and
// per band one band-data command (F) per plane.  The parser is strict: any
// form it does not expect is an error naming the byte offset, and it never
// reads outside its input.
//
// Forms refused beyond the command layouts themselves, because the module
// never writes them: a skip that is not followed by band data (blank bands at
// the foot of a page are never sent), a skip followed by a further skip unless
// it carries 32,767 (a long run is split into full skips and one remainder),
// anything but band data directly behind the plane list, and a raster mode
// other than 00, 01 or 03.
#ifndef INKBAND_STREAM_H
#define INKBAND_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "page_limits.h"

// Rebuilding keeps a record for every line of every plane, blank lines
// included, so a few bytes of skips could otherwise ask for gigabytes.  With a
// selection a page may reach at most the longest page's lines (20 m at
// 600 dpi), and all pages of a stream together at most twice that, refused
// before anything is allocated for them; a parse without a selection
// allocates nothing per line and only keeps every line number within 32 bits.
constexpr int32_t kStreamMaxPageLines = kMaxPageLines;
constexpr int64_t kStreamMaxRebuiltLines = 2 * int64_t(kMaxPageLines);

// The decoder holds a stream whole, and its rebuilt lines besides, so a
// stream is at most 1 GiB (tens of full photo pages at 600 dpi), refused
// past it: a pipe or device that never ends would otherwise take all the
// memory there is before anything could be said about it.
constexpr uint64_t kStreamMaxBytes = uint64_t(1) << 30;

// A line slot never decodes to more than this, neither as PackBits output nor
// unpacked: the widest line the module codes.
constexpr int32_t kStreamMaxLineBytes = int32_t(kMaxModuleLineBytes);

// How the planes of a job are coded; not carried by the stream itself.
struct StreamSelection {
    int planeCount = 0;           // 0: parse and check structure only, rebuild no pixels
    int packing[8] = {};          // 0 none, 1 five-level, 2 six-level
};

struct StreamBand {
    size_t offset = 0;            // offset of the band's first command (its skip, list or data)
    int32_t band = 0;             // band index on the page; lines band * bandHeight on
    int32_t skipBefore = 0;       // blank bands skipped right in front of it
    std::vector<uint32_t> planeBytes;  // payload bytes of each plane's band data
    std::vector<size_t> planeOffsets;  // offset of each plane's ESC ( F
};

struct StreamPage {
    size_t offset = 0;            // offset of the page's ESC ( I
    int bandHeight = 0;           // 8 or 16
    int rasterMode = -1;          // data byte of ESC ( r, -1 when absent
    std::string planeLetters;     // from ESC ( L; empty for a page without band data
    std::vector<StreamBand> bands;
    int32_t lines = 0;            // lines covered by the page's bands: (last band + 1) * bandHeight
    // lineBytes[plane][line]: the line's bytes as the printer rebuilds them,
    // up to the last coded byte; a line without data is empty.  A packed
    // plane's line is unpacked to 4-bit pixels and cut after its last
    // non-zero byte, since the packer codes whole three-byte groups and the
    // zero pixels behind the span are no part of the line.  Filled only with
    // a selection: one entry per selected plane, each of `lines` lines.
    std::vector<std::vector<std::vector<uint8_t>>> lineBytes;
};

// Parses size bytes of stream.  Returns true with every page in *pages, or
// false with *error ("offset N: expected ..., found ...") and in *pages the
// pages up to the fault, the last one cut short there.  A selection that no
// job can have (plane count above 8, packing other than 0 to 2) is refused
// with an error that names the selection instead of an offset.
bool DecodeStream(const uint8_t *data, size_t size, const StreamSelection &selection,
                  std::vector<StreamPage> *pages, std::string *error);

#endif
