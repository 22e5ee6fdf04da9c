// halftone.h -- ink amounts to the levels a plane can print
//
// Each plane prints 2, 5, 6, 9 or 16 levels per pixel.  Error diffusion
// (serpentine Floyd-Steinberg) keeps the mean tone of every area and gives
// photos their grain-free look; ordered dither (8x8 Bayer) gives a regular
// screen that compresses better and never lets one area's error drift into
// the next.
//
// The planes of a job are halftoned together, a row of all of them at a
// time: error diffusion is a chain of dependent steps along each row, and
// running the planes side by side in one vector (a lane each, in 16-bit
// fixed point) lets every step serve all of them.  Each lane's arithmetic
// is the same whatever the other lanes hold, so a plane's levels do not
// depend on what the other planes of its group print.
//
// Two-level planes fed the same amounts would put every dot of one ink on
// a dot of the other, and the colour of overlapping dots is not the colour
// of dots side by side.  Their thresholds therefore carry a little noise
// of their own, a sequence per lane, so that the dots of different inks
// fall independently.  Planes of more levels need none: between two
// levels every pixel carries the lower one of every ink anyway.
#ifndef INKBAND_HALFTONE_H
#define INKBAND_HALFTONE_H

#include <cstdint>
#include <vector>

enum class DitherMethod { kErrorDiffusion, kOrdered };

// The most planes one group takes: every ink of the widest plane list.
constexpr int kMaxGroupPlanes = 8;

// The state of up to kMaxGroupPlanes planes over a page: rows go in top to
// bottom.
struct HalftoneGroup {
    DitherMethod method = DitherMethod::kErrorDiffusion;
    int planes = 0;
    int width = 0;
    int row = 0;                    // rows done so far
    int levels[kMaxGroupPlanes] = {};
    int shift = 0;                  // fixed point: one level step is 1 << shift
    int16_t noise[kMaxGroupPlanes] = {};     // each lane's threshold noise generator
    int16_t noiseMask[kMaxGroupPlanes] = {}; // -1 for two-level lanes, else 0
    // Per pixel a lane per plane (kMaxGroupPlanes lanes), 16-bit fixed point.
    std::vector<int16_t> input;     // the row's ink, or a white / full marker
    std::vector<int16_t> errorThis; // error carried into this row, guard pixel each end
    std::vector<int16_t> errorNext; // error carried into the next row
    std::vector<int16_t> out;       // the row's levels
    // The noise generators' state n steps on is state * noiseJumpMul[n] +
    // noiseJumpAdd[n] (n = 0 .. width): a run of paper white, which
    // prints nothing, moves them on at once.
    std::vector<uint16_t> noiseJumpMul;
    std::vector<uint16_t> noiseJumpAdd;
    bool errorClear = false;        // errorThis holds no error: a white row came last
    // Diffusion rounds its shares of error by a multiply (SSSE3), set where
    // the processor has one; the same levels as by shifts, which a test
    // may choose by clearing it after HalftoneGroupBegin.
    bool multiply = false;
    // The rows' levels go out as 4-bit plane lines (pixel_pack.h: two a
    // byte, the first pixel high), not a byte each: set after
    // HalftoneGroupBegin, for planes of at most 16 levels.  The levels go
    // straight from the halftoner's registers into the lines the printer
    // takes, with no row of bytes to write and pack again.
    bool packed = false;
    // After each row, packed: whether plane i's line has a level above 0.
    bool inked[kMaxGroupPlanes] = {};
};

// The fixed-point step for planes of these levels: the finest whose sums
// stay inside 16 bits.  Groups of one job take the shift of all its planes
// (HalftoneGroupBegin's shift argument), so grouping never changes a level.
int HalftoneShiftFor(const int *levels, int planes);

// Starts planes planes (1 to kMaxGroupPlanes) of width pixels, plane i with
// levels[i] levels (2 to 256); shift 0 takes HalftoneShiftFor(levels).
void HalftoneGroupBegin(HalftoneGroup *h, DitherMethod method, const int *levels, int planes,
                        int width, int shift = 0);

// Turns the next row of ink amounts (0 to 1; ink[i] for plane i) into
// levels 0 .. levels - 1 (out[i] for plane i: width bytes, or packed the
// plane's 4-bit line).  Paper white (0) always gives level 0 and full ink
// (1) the top level, with no error carried from them: white stays free of
// stray dots beside dark areas, and blank lines stay blank so the printer
// can skip them.
void HalftoneGroupRow(HalftoneGroup *h, const float *const *ink, uint8_t *const *out);

// The lanes a row goes in as: per pixel kMaxGroupPlanes 16-bit lanes,
// lane i plane i's amount in units of 1 / (1 << shift) of a level step,
// or a marker for paper white and for full ink, which print a fixed level
// and take and give no error.  A separation that makes these directly
// spares the halftoner a pass over the row (HalftoneGroupRowLanes).
constexpr int16_t kHalftoneWhite = INT16_MIN;
constexpr int16_t kHalftoneFull = INT16_MAX;

// Lane i's factor from an amount (0 to 1) to its units.
inline float HalftoneLaneScale(const HalftoneGroup &h, int plane)
{
    return float((h.levels[plane] - 1) << h.shift);
}

// An amount's lane: what HalftoneGroupRow makes of ink amounts.
inline int16_t HalftoneLaneOf(float amount, float scale)
{
    if (amount <= 0.0f)
        return kHalftoneWhite;
    if (amount >= 1.0f)
        return kHalftoneFull;
    return int16_t(amount * scale + 0.5f);
}

// The blocks a row is cut into for what is known to be paper white:
// block b is pixels b * kHalftoneBlock on, the last one as many as remain.
constexpr int kHalftoneBlock = 8;
constexpr int HalftoneBlocks(int width) { return (width + kHalftoneBlock - 1) / kHalftoneBlock; }

// HalftoneGroupRow of a row already in lanes (width * kMaxGroupPlanes).
// whiteBlocks (null: none known), a byte per block, marks blocks that are
// paper white in every lane: their lanes are not read, and need not have
// been written, and the levels are those the lanes' white would give.  A
// text page is white between its letters; the separation that knows so
// spares both stages the blocks.
void HalftoneGroupRowLanes(HalftoneGroup *h, const int16_t *lanes, uint8_t *const *out,
                           const uint8_t *whiteBlocks = nullptr);

// HalftoneGroupRowLanes of a row that is paper white in every lane: its
// levels are all 0, as that call would give them, and the group is left
// as that call leaves it (no error carried, the noise moved on a row), so
// the rows after it come out the same; the caller takes the zero levels
// as they are, nothing is written.
void HalftoneGroupWhiteRow(HalftoneGroup *h);

// One plane alone.
struct Halftoner {
    HalftoneGroup group;
};
void HalftoneBegin(Halftoner *h, DitherMethod method, int levels, int width);
void HalftoneRow(Halftoner *h, const float *ink, uint8_t *out);

#endif
