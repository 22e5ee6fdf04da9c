// stream.h -- the printer's side: parse a command stream and rebuild its pages
//
// The stream is a sequence of commands ESC ( letter, 16-bit little-endian
// length, data.  A page starts with its preamble (I, J, optionally r); then
// come skips (e), the plane list (L) once before the first band data, and
// per band one band-data command (F) per plane.  The parser is strict: any
// form it does not expect is an error naming the byte offset, and it never
// reads outside its input.
#ifndef INKBAND_STREAM_H
#define INKBAND_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
};

struct StreamPage {
    size_t offset = 0;            // offset of the page's ESC ( I
    int bandHeight = 0;           // 8 or 16
    int rasterMode = -1;          // data byte of ESC ( r, -1 when absent
    std::string planeLetters;     // from ESC ( L; empty for a page without band data
    std::vector<StreamBand> bands;
    int32_t lines = 0;            // lines covered by the page's bands: (last band + 1) * bandHeight
    // lineBytes[plane][line]: the line's bytes as the printer rebuilds them
    // (unpacked to 4-bit pixels for packed planes), up to the last coded
    // byte; a line without data is empty.  Filled only with a selection.
    std::vector<std::vector<std::vector<uint8_t>>> lineBytes;
};

// Parses size bytes of stream.  Returns true with every page in *pages, or
// false with *error ("offset N: expected ..., found ...").
bool DecodeStream(const uint8_t *data, size_t size, const StreamSelection &selection,
                  std::vector<StreamPage> *pages, std::string *error);

#endif
