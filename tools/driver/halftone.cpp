// halftone.cpp -- serpentine Floyd-Steinberg in 16-bit lanes, 8x8 Bayer
#include "halftone.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace {

// A pixel of a group: one 16-bit lane per plane.
typedef int16_t Lanes __attribute__((vector_size(2 * kMaxGroupPlanes)));

// Every lane v.
inline Lanes Splat(int16_t v)
{
    Lanes lanes;
    for (int i = 0; i < kMaxGroupPlanes; i++)
        lanes[i] = v;
    return lanes;
}
static_assert(sizeof(Lanes) == sizeof(int16_t) * kMaxGroupPlanes);

// The threshold noise generators: a 16-bit linear congruential sequence
// per lane (full period: the multiplier is 1 mod 4, the increment odd),
// in unsigned lanes so that it wraps as it should.  Its top bits are the
// noise; the lanes start far apart in the one sequence.
typedef uint16_t NoiseLanes __attribute__((vector_size(2 * kMaxGroupPlanes)));
constexpr uint16_t kNoiseMultiplier = 25173;
constexpr uint16_t kNoiseIncrement = 13849;
constexpr int16_t kNoiseSeeds[kMaxGroupPlanes] = {0x1234, 0x3c91, 0x5e07, 0x7aa5,
                                                  -0x6d2b, -0x48f3, -0x2719, -0x0457};

// The noise generators' state n steps on from noise, at once.
inline NoiseLanes NoiseAfter(const HalftoneGroup &h, NoiseLanes noise, int n)
{
    return noise * h.noiseJumpMul[size_t(n)] + h.noiseJumpAdd[size_t(n)];
}

// Every amount other than the markers is 0 .. top << shift, below both
// markers' magnitudes.
constexpr int16_t kWhite = kHalftoneWhite;
constexpr int16_t kFull = kHalftoneFull;

inline Lanes Load(const int16_t *p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(int16_t *p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Every lane of a comparison's result true.
inline bool AllSet(Lanes test)
{
    uint64_t halves[2];
    std::memcpy(halves, &test, sizeof halves);
    return (halves[0] & halves[1]) == ~uint64_t(0);
}

// Every lane 0.
inline bool AllZero(Lanes v)
{
    uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// Bayer's 8x8 threshold matrix: every value 0 to 63 once, neighbouring
// thresholds as far apart as possible so a flat tone makes an even screen.
constexpr uint8_t kBayer8[8][8] = {
    { 0, 32,  8, 40,  2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44,  4, 36, 14, 46,  6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    { 3, 35, 11, 43,  1, 33,  9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47,  7, 39, 13, 45,  5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
};

// Ordered dither: the amount v between two levels is rounded up where it
// passes the pixel's threshold (t + 0.5) / 64 of a step, so a fraction f
// of the step prints the upper level on a fraction f of the pixels.
void OrderedRow(HalftoneGroup *h, const int16_t *input, const uint8_t *whiteBlocks)
{
    const uint8_t *thresholds = kBayer8[h->row & 7];
    const int shift = h->shift;
    Lanes top = {};
    for (int i = 0; i < h->planes; i++)
        top[i] = int16_t(h->levels[i] - 1);
    // Every plane of a pixel at once: its threshold is the same in every lane.
    Lanes step[8];
    for (int k = 0; k < 8; k++)
        step[k] = Splat(int16_t(((2 * thresholds[k] + 1) << shift) >> 7));
    int16_t *out = h->out.data();
    for (int x = 0; x < h->width; x++) {
        // Known white blocks are left to LanesToPlanes, as 0.
        if (whiteBlocks != nullptr && x % kHalftoneBlock == 0 && whiteBlocks[x / kHalftoneBlock]) {
            x += kHalftoneBlock - 1;
            continue;
        }
        const size_t at = size_t(x) * kMaxGroupPlanes;
        const Lanes in = Load(input + at);
        const Lanes full = in == kFull;
        const Lanes fixed = (in == kWhite) | full;
        // Amounts are 0 .. top << shift and the threshold below a step:
        // the sum stays inside 16 bits, the markers are taken out first.
        Lanes level = ((in & ~fixed) + step[x & 7]) >> shift;
        level = level > top ? top : level;
        Store(out + at, (level & ~fixed) | (top & full));
    }
}

// The row's ink into fixed point: lane i of pixel x is plane i's amount in
// units of 1 / (1 << shift) of a level step.
void LoadInput(HalftoneGroup *h, const float *const *ink)
{
    for (int i = 0; i < h->planes; i++) {
        const float scale = HalftoneLaneScale(*h, i);
        const float *in = ink[i];
        int16_t *lane = h->input.data() + i;
        for (int x = 0; x < h->width; x++)
            lane[size_t(x) * kMaxGroupPlanes] = HalftoneLaneOf(in[x], scale);
    }
}

// A block's levels from lanes (pixel-major) to planes (a row each): the n
// pixels (8 but for a row's last block) from x on, whose lanes start at
// lanes.  Eight pixels' lanes, narrowed to bytes, are an 8 x 8 matrix of
// pixels by planes to transpose, three rounds of interleaving.
inline void BlockToPlanes(const int16_t *lanes, int n, int planes, uint8_t *const *out, int x)
{
    static_assert(kHalftoneBlock == 8);
#if defined(__SSE2__)
    if (n == 8) {
        auto load = [&](int px) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes + size_t(px) * kMaxGroupPlanes));
        };
        // Levels are below 256: pixel k's lanes as bytes, k and k + 4 a register.
        const __m128i p04 = _mm_packus_epi16(load(0), load(4));
        const __m128i p15 = _mm_packus_epi16(load(1), load(5));
        const __m128i p26 = _mm_packus_epi16(load(2), load(6));
        const __m128i p37 = _mm_packus_epi16(load(3), load(7));
        // Byte pairs: lane j of pixels 0, 1 (t01), 2, 3 (t23), 4, 5, 6, 7.
        const __m128i t01 = _mm_unpacklo_epi8(p04, p15), t45 = _mm_unpackhi_epi8(p04, p15);
        const __m128i t23 = _mm_unpacklo_epi8(p26, p37), t67 = _mm_unpackhi_epi8(p26, p37);
        // Lane j of pixels 0-3: lanes 0-3 (u0), 4-7 (u1); of pixels 4-7: u2, u3.
        const __m128i u0 = _mm_unpacklo_epi16(t01, t23), u1 = _mm_unpackhi_epi16(t01, t23);
        const __m128i u2 = _mm_unpacklo_epi16(t45, t67), u3 = _mm_unpackhi_epi16(t45, t67);
        // Lane j of all eight pixels: two lanes to a register.
        const __m128i rows[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2),
                                 _mm_unpacklo_epi32(u1, u3), _mm_unpackhi_epi32(u1, u3)};
        // Two planes a register: the low half, then the high.
        int i = 0;
        for (; i + 2 <= planes; i += 2) {
            const __m128i two = rows[i >> 1];
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out[i] + x), two);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out[i + 1] + x), _mm_unpackhi_epi64(two, two));
        }
        if (i < planes)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out[i] + x), rows[i >> 1]);
        return;
    }
#endif
    for (int k = 0; k < n; k++)
        for (int i = 0; i < planes; i++)
            out[i][x + k] = uint8_t(lanes[size_t(k) * kMaxGroupPlanes + size_t(i)]);
}

// The same block's levels packed two to a byte, the first pixel in the
// high four bits (levels below 16), at byte x / 2 of each plane, as a
// 4-bit plane line holds them; an odd last pixel leaves the low bits 0.
// inked gathers every level, so that a lane that stays 0 is a plane
// without ink.  Pixel pairs are joined in their 16-bit lanes first, so
// that the matrix to transpose is four pairs by eight planes, two rounds.
inline void BlockToPacked(const int16_t *lanes, int n, int planes, uint8_t *const *out, int x,
                          Lanes *inked)
{
    static_assert(kHalftoneBlock == 8);
#if defined(__SSE2__)
    if (n == 8) {
        auto load = [&](int px) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes + size_t(px) * kMaxGroupPlanes));
        };
        // Pair j: pixel 2j high, 2j + 1 low, in each plane's lane.
        auto pair = [&](int j) { return _mm_or_si128(_mm_slli_epi16(load(2 * j), 4), load(2 * j + 1)); };
        const __m128i p0 = pair(0), p1 = pair(1), p2 = pair(2), p3 = pair(3);
        *inked |= reinterpret_cast<Lanes>(_mm_or_si128(_mm_or_si128(p0, p1), _mm_or_si128(p2, p3)));
        // Bytes of pairs 0, 2 (a) and 1, 3 (b); interleaved, plane j's
        // pairs 0, 1 (lo) and 2, 3 (hi); then plane j's four bytes are
        // 32-bit word j of the planes 0-3 and 4-7 halves.
        const __m128i a = _mm_packus_epi16(p0, p2), b = _mm_packus_epi16(p1, p3);
        const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
        const __m128i low = _mm_unpacklo_epi16(lo, hi), high = _mm_unpackhi_epi16(lo, hi);
        // Two planes' words at a time out of the registers, each pair
        // taken where it is: a word read back from a store of the whole
        // register would wait on it.
        auto put = [&](int i, __m128i words) {
            const uint64_t two = uint64_t(_mm_cvtsi128_si64(words));
            const uint32_t first = uint32_t(two), second = uint32_t(two >> 32);
            std::memcpy(out[i] + x / 2, &first, sizeof first);
            if (i + 1 < planes)
                std::memcpy(out[i + 1] + x / 2, &second, sizeof second);
        };
        put(0, low);
        if (planes > 2)
            put(2, _mm_unpackhi_epi64(low, low));
        if (planes > 4)
            put(4, high);
        if (planes > 6)
            put(6, _mm_unpackhi_epi64(high, high));
        return;
    }
#endif
    for (int i = 0; i < planes; i++) {
        for (int k = 0; k < n; k += 2) {
            const int high = lanes[size_t(k) * kMaxGroupPlanes + size_t(i)];
            const int low = k + 1 < n ? lanes[size_t(k + 1) * kMaxGroupPlanes + size_t(i)] : 0;
            const uint8_t byte = uint8_t(high << 4 | low);
            out[i][(x + k) / 2] = byte;
            (*inked)[i] = int16_t((*inked)[i] | byte);
        }
    }
}

// Where a row's levels go: a byte each, or packed two to a byte
// (HalftoneGroup::packed), with the levels seen so far.
struct PlaneOut {
    uint8_t *const *rows;
    int planes;
    bool packed;
    Lanes inked;
};

inline void BlockOut(PlaneOut *o, const int16_t *lanes, int n, int x)
{
    if (o->packed)
        BlockToPacked(lanes, n, o->planes, o->rows, x, &o->inked);
    else
        BlockToPlanes(lanes, n, o->planes, o->rows, x);
}

// Pixels x .. x + n - 1 of every plane paper white, level 0; x is a
// block's first pixel, so packed it starts a byte.
inline void WhiteOut(const PlaneOut &o, int n, int x)
{
    for (int i = 0; i < o.planes; i++) {
        if (o.packed)
            std::memset(o.rows[i] + x / 2, 0, size_t(n + 1) / 2);
        else
            std::memset(o.rows[i] + x, 0, size_t(n));
    }
}

// The row's levels from lanes to planes.  The pixels of known white blocks
// are 0 whatever their lanes hold; a run of them is one fill a plane, as
// between a text's lines of words.
void LanesToPlanes(const int16_t *lanes, int width, const uint8_t *whiteBlocks, PlaneOut *o)
{
    auto white = [&](int b) { return whiteBlocks != nullptr && whiteBlocks[b]; };
    const int blocks = HalftoneBlocks(width);
    for (int b = 0; b < blocks;) {
        const int x = b * kHalftoneBlock;
        int run = 0;
        for (; b < blocks && white(b); b++)
            run += std::min(kHalftoneBlock, width - b * kHalftoneBlock);
        if (run > 0) {
            WhiteOut(*o, run, x);
            continue;
        }
        BlockOut(o, lanes + size_t(x) * kMaxGroupPlanes, std::min(kHalftoneBlock, width - x), x);
        b++;
    }
}

// Each plane's inked from the levels its row gathered.
void StoreInked(HalftoneGroup *h, const PlaneOut &o)
{
    for (int i = 0; i < kMaxGroupPlanes; i++)
        h->inked[i] = o.inked[i] != 0;
}

// The shares of a pixel's error, each k/16 of it rounded, (k x error + 8)
// >> 4: 7/16 ahead on this row, 3/16 behind and 5/16 below on the next.
// live is every lane that is not fixed, whose error is carried; error is
// the pixel's error there and 0 in the rest.
struct Shares {
    Lanes ahead, behind, below;
};

// 7 x error + 8 as 8 x error + (8 - error): the same bits as the product
// (both wrap alike), in two steps side by side and one add on the path
// from one pixel to the next instead of a multiply.
inline Shares SharesByShifts(Lanes error)
{
    const Lanes eight = Splat(8);
    return {((error << 3) + (eight - error)) >> 4, (error * int16_t(3) + eight) >> 4,
            (error * int16_t(5) + eight) >> 4};
}

#if defined(__SSE2__)
// The same by a rounding multiply, (x k 2048 + 16384) >> 15, exactly
// (k x + 8) >> 4: one instruction a share, and the share ahead, the only
// one on the path to the next pixel, takes the error before its fixed
// lanes are cleared (unmasked) and clears them in its factor.  The products
// do not wrap where the shifts' 7 x error + 8 would, past 4,680 (8/7 of
// the largest step, 4,096); a pixel's error stays within about a step, so
// the two agree.
__attribute__((target("ssse3"))) inline Shares SharesByMultiply(Lanes unmasked, Lanes live,
                                                               Lanes error)
{
    const __m128i seven = _mm_and_si128(reinterpret_cast<__m128i>(live), _mm_set1_epi16(7 << 11));
    return {reinterpret_cast<Lanes>(_mm_mulhrs_epi16(reinterpret_cast<__m128i>(unmasked), seven)),
            reinterpret_cast<Lanes>(_mm_mulhrs_epi16(reinterpret_cast<__m128i>(error), _mm_set1_epi16(3 << 11))),
            reinterpret_cast<Lanes>(_mm_mulhrs_epi16(reinterpret_cast<__m128i>(error), _mm_set1_epi16(5 << 11)))};
}

inline __m128i V(Lanes v) { return reinterpret_cast<__m128i>(v); }
inline Lanes L(__m128i v) { return reinterpret_cast<Lanes>(v); }

// The n pixels of a block from in on (lanes as DiffusionRowOf takes them)
// without threshold noise, by the pixel's residual: with a threshold of
// half a step, a sum's error is its low bits as a signed number, so
// shifted to the top of the lane it is the error times 1 << (16 - shift),
// one instruction from the sum, and the rounding multiply takes it there
// with its factor shifted down to match.  The step from one pixel to the
// next is then three instructions (the sum, the shift, the share ahead)
// against DiffusionRowOf's six.  That holds while no live lane's level
// leaves 0 .. top, which DiffusionRowOf clamps: false if one did, with
// carry, behind and below as they came, and the block is to be done again
// from them; its stores are all made again then.
template <int kDir>
__attribute__((target("ssse3"))) inline bool ResidualBlock(const int16_t *in, const int16_t *from,
                                                           int16_t *to, int16_t *level, int n,
                                                           int shift, Lanes top, Lanes *carryIo,
                                                           Lanes *behindIo, Lanes *belowIo)
{
    constexpr std::ptrdiff_t kStep = kDir * kMaxGroupPlanes;
    const int up = 16 - shift;
    const __m128i seven = _mm_set1_epi16(int16_t(7 << (shift - 5)));
    const __m128i three = _mm_set1_epi16(int16_t(3 << (shift - 5)));
    const __m128i five = _mm_set1_epi16(int16_t(5 << (shift - 5)));
    const Lanes half = Splat(int16_t(1 << (shift - 1)));
    Lanes carry = *carryIo, behind = *behindIo, below = *belowIo;
    __m128i outside = _mm_setzero_si128();
    for (int k = n; k > 0; k--, in += kStep, from += kStep, to += kStep, level += kStep) {
        const Lanes pixel = Load(in);
        const Lanes full = pixel == kFull;
        const Lanes live = ~((pixel == kWhite) | full);
        const Lanes want = ((pixel & live) + Load(from)) + carry;
        const Lanes residual = want << up;
        carry = L(_mm_mulhrs_epi16(V(residual), _mm_and_si128(V(live), seven)));
        // A live lane's level, 0 .. top unless the sum left the range
        // (then negative or above top: unsigned, above top).
        const Lanes levels = ((want + half) >> shift) & live;
        outside = _mm_or_si128(outside, _mm_subs_epu16(V(levels), V(top)));
        Store(level, levels | (top & full));
        const Lanes kept = residual & live;
        const Lanes shareBehind = L(_mm_mulhrs_epi16(V(kept), three));
        const Lanes shareBelow = L(_mm_mulhrs_epi16(V(kept), five));
        Store(to - kStep, behind + shareBehind);
        behind = below + shareBelow;
        below = (kept >> up) - carry - shareBehind - shareBelow;
    }
    if (!AllZero(L(outside)))
        return false;
    *carryIo = carry;
    *behindIo = behind;
    *belowIo = below;
    return true;
}
#endif

// Blocks ahead of the one being diffused whose lanes and errors are asked
// for: diffusion alone over a photo's lanes from main memory, 3.3 against
// 2.8 ns a pixel with 2 to 8 of them.
constexpr int kPrefetchBlocks = 4;

// Asks for the cache line bytes on from p, which may lie past the row's
// end: the address is made as a number, and a prefetch never faults.
inline void PrefetchAt(const void *p, std::ptrdiff_t bytes)
{
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(p) + uintptr_t(bytes)));
}

// Floyd-Steinberg: each pixel's rounding error goes 7/16 ahead, 3/16 behind
// on the next row, 5/16 below, 1/16 ahead on the next row; rows alternate
// direction so the error never drifts one way across the page.  The error
// ahead stays in a register, the next row's shares are summed in two and
// each next-row pixel is written once, when its last share is in.  The
// shares are rounded and the 1/16 takes what the others leave, so no error
// is lost to rounding.
//
// The step from one pixel to the next is a chain (the error ahead is the
// next pixel's input), and it bounds the row: the rest of a pixel's work
// runs beside it.  So the chain is kept short (the sum, its level, the
// bounds, the error, its share ahead), and the loop over a block's pixels
// tests nothing per pixel.  A pixel white or full in every lane takes the
// same arithmetic, which gives it its fixed levels and carries no error
// from it; a block of such pixels passes without it.
template <int kDir, bool kMultiply>
inline __attribute__((always_inline)) void DiffusionRowOf(HalftoneGroup *h, const int16_t *input,
                                                         const uint8_t *whiteBlocks,
                                                         uint8_t *const *planesOut)
{
    const int width = h->width;
    const Lanes zero = {};
    const Lanes half = Splat(int16_t(1 << (h->shift - 1)));
    Lanes top = zero;
    for (int i = 0; i < h->planes; i++)
        top[i] = int16_t(h->levels[i] - 1);
    // The error rows have one guard pixel at each end: pixel x is at x + 1.
    const int16_t *here = h->errorThis.data() + kMaxGroupPlanes;
    int16_t *next = h->errorNext.data() + kMaxGroupPlanes;
    int16_t *out = h->out.data();
    const int shift = h->shift;
    PlaneOut planes = {planesOut, h->planes, h->packed, zero};
    const Lanes stepMask = Splat(int16_t(~((1 << shift) - 1)));
    const Lanes topSteps = top << shift;
    const int noiseShift = 16 - shift;   // half a step either way
    const Lanes noiseMask = Load(h->noiseMask);
    NoiseLanes noise = (NoiseLanes)Load(h->noise);
    constexpr std::ptrdiff_t kStep = kDir * kMaxGroupPlanes;
    // Without threshold noise a block is first tried by its residuals
    // (ResidualBlock), where its shares need at least 5 bits of a step.
    bool byResidual = false;
    if constexpr (kMultiply)
        byResidual = AllZero(noiseMask) && shift >= 5;

    Lanes carry = zero;      // 7/16 of the last pixel's error
    Lanes behind = zero;     // next row, the pixel before this one: waits for 3/16
    Lanes below = zero;      // next row, this pixel: has 1/16 of the last one's
    const int blocks = HalftoneBlocks(width);
    // Block b's first pixel in the row's direction, and its pixels.
    auto first = [&](int b) {
        return kDir > 0 ? b * kHalftoneBlock : std::min(width, (b + 1) * kHalftoneBlock) - 1;
    };
    auto pixels = [&](int b) { return std::min(kHalftoneBlock, width - b * kHalftoneBlock); };
    auto known = [&](int b) { return whiteBlocks != nullptr && whiteBlocks[b] != 0; };
    // n pixels from at on that take and give no error (paper white, full
    // ink): what such a pixel does n times over, at once.
    auto pass = [&](std::ptrdiff_t at, int n) {
        Store(next + at - kStep, behind);
        if (n >= 2)
            Store(next + at, below);
        if (n >= 3) {
            // Pixels x + kDir .. x + (n - 2) kDir take no share.
            const std::ptrdiff_t low = kDir > 0 ? at + kStep : at + std::ptrdiff_t(n - 2) * kStep;
            std::memset(next + low, 0, size_t(n - 2) * sizeof(Lanes));
        }
        behind = n >= 2 ? zero : below;
        below = zero;
        carry = zero;
        noise = NoiseAfter(*h, noise, n);
    };
    for (int b = kDir > 0 ? 0 : blocks - 1; b >= 0 && b < blocks;) {
        const std::ptrdiff_t at = std::ptrdiff_t(first(b)) * kMaxGroupPlanes;
        int n = 0;
        const int firstKnown = b;
        for (; b >= 0 && b < blocks && known(b); b += kDir)
            n += pixels(b);
        if (n > 0) {
            // Known white blocks: their lanes are not written, their
            // planes' levels are 0.
            pass(at, n);
            WhiteOut(planes, n, std::min(firstKnown, b - kDir) * kHalftoneBlock);
            continue;
        }
        n = pixels(b);
        const int blockX = b * kHalftoneBlock;
        b += kDir;
        // The block's levels into the planes once its lanes are made: the
        // processor does it beside the next block's chain.
        auto toPlanes = [&] { BlockOut(&planes, out + std::ptrdiff_t(blockX) * kMaxGroupPlanes, n, blockX); };
        const int16_t *in = input + at;
        // The lanes and the errors a few blocks on, asked for ahead: a
        // batch's lanes may have left this core's caches since the
        // separation wrote them, and the chain waits on every load.
        constexpr std::ptrdiff_t kAhead = kPrefetchBlocks * kHalftoneBlock * kStep * 2;
        PrefetchAt(in, kAhead);
        PrefetchAt(in, kAhead + 64 * kDir);
        PrefetchAt(here + at, kAhead);
        PrefetchAt(here + at, kAhead + 64 * kDir);
        // A block white or full in every lane, as text is: its levels are
        // the fixed ones.  A photo's block is told by its first pixel.
        auto isFixed = [&](int k) {
            const Lanes pixel = Load(in + k * kStep);
            return (pixel == kWhite) | (pixel == kFull);
        };
        Lanes fixed = isFixed(0);
        for (int k = 1; k < n && AllSet(fixed); k++)
            fixed &= isFixed(k);
        if (AllSet(fixed)) {
            for (int k = 0; k < n; k++)
                Store(out + at + k * kStep, top & (Load(in + k * kStep) == kFull));
            pass(at, n);
            toPlanes();
            continue;
        }
#if defined(__SSE2__)
        if constexpr (kMultiply) {
            if (byResidual && ResidualBlock<kDir>(in, here + at, next + at, out + at, n, shift, top,
                                                  &carry, &behind, &below)) {
                noise = NoiseAfter(*h, noise, n);
                toPlanes();
                continue;
            }
        }
#endif
        const int16_t *from = here + at;
        int16_t *to = next + at;
        int16_t *level = out + at;
        for (int k = n; k > 0; k--, in += kStep, from += kStep, to += kStep, level += kStep) {
            const Lanes pixel = Load(in);
            const Lanes white = pixel == kWhite;
            const Lanes full = pixel == kFull;
            const Lanes live = ~(white | full);
            // A fixed lane's bounds are its level's (white's 0, full ink's
            // top) and its error is dropped; its sums start from 0, not its
            // marker, so that they stay inside 16 bits.
            const Lanes low = topSteps & full;
            const Lanes high = topSteps & ~white;
            const Lanes base = (pixel & live) + Load(from);
            noise = noise * kNoiseMultiplier + kNoiseIncrement;
            const Lanes threshold = half + (((Lanes)noise >> noiseShift) & noiseMask);
            const Lanes want = base + carry;
            // The level times a step, found with the low bits cleared rather
            // than shifted out and back and clamped in steps (0 and top are
            // whole steps): the same level, and the carry from the pixel
            // before meets one add before it, not two.
            Lanes kept = ((base + threshold) + carry) & stepMask;
            kept = kept < low ? low : kept;
            kept = kept > high ? high : kept;
            Store(level, kept >> shift);
            const Lanes error = (want - kept) & live;
            Shares share;
#if defined(__SSE2__)
            if constexpr (kMultiply)
                share = SharesByMultiply(want - kept, live, error);
            else
#endif
                share = SharesByShifts(error);
            carry = share.ahead;
            Store(to - kStep, behind + share.behind);
            behind = below + share.below;
            below = error - share.ahead - share.behind - share.below;
        }
        toPlanes();
    }
    Store(next + std::ptrdiff_t(kDir > 0 ? width - 1 : 0) * kMaxGroupPlanes, behind);
    Store(h->noise, (Lanes)noise);
    StoreInked(h, planes);
    // below falls on the guard pixel past the row's end, as nothing reads.
}

template <int kDir>
void DiffusionRowByShifts(HalftoneGroup *h, const int16_t *input, const uint8_t *whiteBlocks,
                          uint8_t *const *planesOut)
{
    DiffusionRowOf<kDir, false>(h, input, whiteBlocks, planesOut);
}

#if defined(__SSE2__)
// flatten: the shares' multiply is inlined here, where SSSE3 may be used.
template <int kDir>
__attribute__((target("ssse3"), flatten)) void DiffusionRowByMultiply(HalftoneGroup *h, const int16_t *input,
                                                                       const uint8_t *whiteBlocks,
                                                                       uint8_t *const *planesOut)
{
    DiffusionRowOf<kDir, true>(h, input, whiteBlocks, planesOut);
}
#endif

} // namespace

int HalftoneShiftFor(const int *levels, int planes)
{
    int top = 1;
    for (int i = 0; i < planes; i++)
        top = std::max(top, std::clamp(levels[i], 2, 256) - 1);
    // A pixel's sum stays within half a step of the levels, so (top + 2)
    // steps bound it; 12 bits of a step are more than 8-bit input needs.
    int shift = 12;
    while (((top + 2) << shift) > INT16_MAX)
        shift--;
    return shift;
}

void HalftoneGroupBegin(HalftoneGroup *h, DitherMethod method, const int *levels, int planes,
                        int width, int shift)
{
    h->method = method;
    h->planes = std::clamp(planes, 1, kMaxGroupPlanes);
    h->width = width;
    h->row = 0;
    for (int i = 0; i < kMaxGroupPlanes; i++)
        h->levels[i] = i < h->planes ? std::clamp(levels[i], 2, 256) : 2;
    h->shift = shift > 0 ? shift : HalftoneShiftFor(h->levels, h->planes);
    for (int i = 0; i < kMaxGroupPlanes; i++) {
        h->noise[i] = kNoiseSeeds[i];
        h->noiseMask[i] = i < h->planes && h->levels[i] == 2 ? -1 : 0;
    }
    h->noiseJumpMul.resize(size_t(width) + 1);
    h->noiseJumpAdd.resize(size_t(width) + 1);
    h->noiseJumpMul[0] = 1;
    h->noiseJumpAdd[0] = 0;
    for (size_t n = 1; n <= size_t(width); n++) {
        h->noiseJumpMul[n] = uint16_t(h->noiseJumpMul[n - 1] * kNoiseMultiplier);
        h->noiseJumpAdd[n] = uint16_t(h->noiseJumpAdd[n - 1] * kNoiseMultiplier + kNoiseIncrement);
    }
    h->errorClear = false;
#if defined(__SSE2__)
    h->multiply = __builtin_cpu_supports("ssse3");
#endif
    h->packed = false;
    size_t lanes = size_t(width) * kMaxGroupPlanes;
    h->input.assign(lanes, kWhite);
    h->out.assign(lanes, 0);
    h->errorThis.assign(lanes + 2 * kMaxGroupPlanes, 0);
    h->errorNext.assign(lanes + 2 * kMaxGroupPlanes, 0);
}

void HalftoneGroupRowLanes(HalftoneGroup *h, const int16_t *lanes, uint8_t *const *out,
                           const uint8_t *whiteBlocks)
{
    if (h->method == DitherMethod::kOrdered) {
        OrderedRow(h, lanes, whiteBlocks);
        PlaneOut planes = {out, h->planes, h->packed, Lanes{}};
        LanesToPlanes(h->out.data(), h->width, whiteBlocks, &planes);
        StoreInked(h, planes);
    } else {
        // Diffusion puts each block's levels into the planes itself.
        const bool forward = (h->row & 1) == 0;
#if defined(__SSE2__)
        if (h->multiply)
            (forward ? DiffusionRowByMultiply<1> : DiffusionRowByMultiply<-1>)(h, lanes, whiteBlocks, out);
        else
#endif
            (forward ? DiffusionRowByShifts<1> : DiffusionRowByShifts<-1>)(h, lanes, whiteBlocks, out);
        std::swap(h->errorThis, h->errorNext);
        h->errorClear = false;
    }
    h->row++;
}

void HalftoneGroupWhiteRow(HalftoneGroup *h)
{
    if (h->method == DitherMethod::kErrorDiffusion) {
        // A white row takes every error in and gives none on: the next
        // row starts from none.  Guard pixels are never read.
        if (!h->errorClear)
            std::fill(h->errorThis.begin(), h->errorThis.end(), int16_t(0));
        h->errorClear = true;
        Store(h->noise, (Lanes)NoiseAfter(*h, (NoiseLanes)Load(h->noise), h->width));
    }
    std::fill_n(h->inked, kMaxGroupPlanes, false);
    h->row++;
}

void HalftoneGroupRow(HalftoneGroup *h, const float *const *ink, uint8_t *const *out)
{
    LoadInput(h, ink);
    HalftoneGroupRowLanes(h, h->input.data(), out);
}

void HalftoneBegin(Halftoner *h, DitherMethod method, int levels, int width)
{
    HalftoneGroupBegin(&h->group, method, &levels, 1, width);
}

void HalftoneRow(Halftoner *h, const float *ink, uint8_t *out)
{
    HalftoneGroupRow(&h->group, &ink, &out);
}
