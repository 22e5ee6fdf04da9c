// test_line_path.cpp -- the line path's fast paths on lines like a printer's
//
// Span detection, PackBits and the six-level packer pass over lines many
// bytes at a time: blank bytes a cache line at a time, literal bytes in
// blocks of 16, six-level groups eight at a time.  Here they meet the lines
// a driver core hands over -- error-diffused tones, rows through text,
// halftoned photographs -- and random ones, and must give exactly the bytes
// of the byte-at-a-time references.  Lines sit in blocks of exactly their
// bytes and codes go into blocks of exactly their bound, so the sanitizer
// build stops at any read or write outside them; the normal build checks a
// marker behind every code instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "halftone.h"
#include "inkband/output.h"
#include "encode_levels.h"
#include "encode_packbits.h"
#include "pixel_pack.h"
#include "reference_coders.h"
#include "encode_span.h"

namespace {

constexpr int kLetterWidth = 5100;   // pixels of a Letter line at 600 dpi
constexpr uint8_t kMarker = 0xA5;

//===------------------------------------------------------------------===//
// Lines as a driver core makes them
//===------------------------------------------------------------------===//

// Row y of a tone field halftoned by error diffusion: a ramp across the
// line, bent a little from row to row as in a photograph, with paper white
// at both margins.
std::vector<Bytes> DiffusedRows(int levels, int bits, int rows, uint32_t seed)
{
    std::mt19937 rng(seed);
    Halftoner h;
    HalftoneBegin(&h, DitherMethod::kErrorDiffusion, levels, kLetterWidth);
    std::vector<float> ink(kLetterWidth);
    std::vector<uint8_t> level(kLetterWidth);
    std::vector<Bytes> out;
    const float bend = float(rng() % 100) / 400.0f;
    for (int y = 0; y < rows; y++) {
        for (int x = 0; x < kLetterWidth; x++) {
            const bool margin = x < 300 || x >= kLetterWidth - 300;
            const float t = float(x) / kLetterWidth + bend * float((x * 7 + y * 13) % 97) / 97.0f;
            ink[size_t(x)] = margin ? 0.0f : std::min(1.0f, t);
        }
        HalftoneRow(&h, ink.data(), level.data());
        Bytes line(PackedBytes(kLetterWidth, bits));
        PackPixels(line.data(), level.data(), kLetterWidth, bits);
        out.push_back(std::move(line));
    }
    return out;
}

// A row through a line of text at 1 bit: words of letter strokes 3 to 9
// pixels wide, gaps inside and between words, margins of an inch.
Bytes TextRow(std::mt19937 &rng)
{
    std::vector<uint8_t> level(kLetterWidth, 0);
    for (int x = 600; x < kLetterWidth - 600;) {
        const int word = 2 + int(rng() % 9);
        for (int letter = 0; letter < word && x < kLetterWidth - 600; letter++) {
            const int stroke = 3 + int(rng() % 7);
            for (int i = 0; i < stroke && x < kLetterWidth - 600; i++)
                level[size_t(x++)] = 1;
            x += 2 + int(rng() % 12);
        }
        x += 25 + int(rng() % 10);
    }
    Bytes line(PackedBytes(kLetterWidth, 1));
    PackPixels(line.data(), level.data(), kLetterWidth, 1);
    return line;
}

Bytes RandomBytes(std::mt19937 &rng, size_t n)
{
    Bytes out(n);
    for (uint8_t &v : out)
        v = static_cast<uint8_t>(rng());
    return out;
}

// Pixels of 0 to 5 at random, two to a byte.
Bytes RandomSixLevel(std::mt19937 &rng, size_t n)
{
    Bytes out(n);
    for (uint8_t &v : out)
        v = static_cast<uint8_t>((rng() % 6) << 4 | rng() % 6);
    return out;
}

// The printer-like lines of every kind, each named for the messages.
struct NamedLine {
    std::string name;
    Bytes bytes;
    int bits;
};

std::vector<NamedLine> PrinterLikeLines()
{
    std::vector<NamedLine> lines;
    std::mt19937 rng(600);
    int k = 0;
    for (const Bytes &row : DiffusedRows(2, 1, 24, 1))
        lines.push_back({"1-bit diffusion row " + std::to_string(k++), row, 1});
    k = 0;
    for (const Bytes &row : DiffusedRows(6, 4, 12, 2))
        lines.push_back({"six-level diffusion row " + std::to_string(k++), row, 4});
    for (int i = 0; i < 24; i++)
        lines.push_back({"text row " + std::to_string(i), TextRow(rng), 1});
    for (int i = 0; i < 8; i++) {
        lines.push_back({"random bytes " + std::to_string(i), RandomBytes(rng, 638), 1});
        lines.push_back({"random six-level " + std::to_string(i), RandomSixLevel(rng, 2550), 4});
    }
    return lines;
}

//===------------------------------------------------------------------===//
// Paths
//===------------------------------------------------------------------===//

// Every path this processor runs, the portable one first: each is held to
// the references, whichever line production takes here.
std::vector<VectorPath> PathsHere()
{
    std::vector<VectorPath> paths = {VectorPath::kPortable};
#if defined(INKBAND_X86_PATHS)
    paths.push_back(VectorPath::kSse2);
    if (BestVectorPath() == VectorPath::kAvx2)
        paths.push_back(VectorPath::kAvx2);
#endif
    return paths;
}

const char *PathName(VectorPath path)
{
    return path == VectorPath::kAvx2 ? "AVX2" : path == VectorPath::kSse2 ? "SSE2" : "portable";
}

//===------------------------------------------------------------------===//
// Coding into exact room
//===------------------------------------------------------------------===//

// Runs code(dst) on room bytes that end where the room ends (sanitizer
// build) or that are followed by markers that must survive; returns the
// written bytes [0, n) where n is what code returns.
Bytes IntoExactRoom(size_t room, const std::function<int32_t(uint8_t *)> &code)
{
#if defined(INKBAND_TEST_ASAN)
    Bytes out(room);
#else
    Bytes out(room + 64, kMarker);
#endif
    const int32_t n = code(out.data());
    EXPECT_GE(n, 0);
    EXPECT_LE(static_cast<size_t>(n), room);
    for (size_t i = room; i < out.size(); i++)
        if (out[i] != kMarker) {
            ADD_FAILURE() << "byte " << i - room << " behind the room written";
            break;
        }
    out.resize(static_cast<size_t>(std::clamp<int32_t>(n, 0, int32_t(room))));
    return out;
}

// PackBits of src[from, to), read from a block holding exactly those bytes,
// held to the reference on every path.
void ExpectPackBitsMatches(const Bytes &src, size_t from, size_t to)
{
    const GuardedLine guarded(src, from, to);
    const int32_t n = static_cast<int32_t>(to - from);
    const Bytes want = ReferencePackBits(src.data() + from, to - from);
    for (const VectorPath path : PathsHere()) {
        const Bytes code = IntoExactRoom(size_t(PackBitsBound(n)), [&](uint8_t *dst) {
            return PackBitsEncodeOn(path, dst, guarded.data() + from, n);
        });
        ASSERT_EQ(code, want) << PathName(path) << ", bytes " << from << " to " << to;
    }
}

//===------------------------------------------------------------------===//
// PackBits
//===------------------------------------------------------------------===//

// Whole lines and pieces of them, cut anywhere, as line production codes
// the middle of a span.
TEST(LinePath, PackBitsMatchesTheReferenceOnPrinterLikeLines)
{
    std::mt19937 rng(1);
    for (const NamedLine &line : PrinterLikeLines()) {
        SCOPED_TRACE(line.name);
        const size_t size = line.bytes.size();
        ExpectPackBitsMatches(line.bytes, 0, size);
        for (int cut = 0; cut < 20; cut++) {
            const size_t from = rng() % size;
            const size_t to = from + rng() % (size - from + 1);
            ExpectPackBitsMatches(line.bytes, from, to);
        }
        if (HasFatalFailure())
            return;
    }
}

// A literal stretch around the length where a unit fills up, with a pair at
// every place near its end, opened by a single byte (behind a run of three)
// or by the last byte of a run of 129, and followed by the end of the
// input, a run of three, or more literal bytes.
TEST(LinePath, PackBitsEndsLiteralUnitsAlikeWhereverAPairArrives)
{
    std::mt19937 rng(3);
    const Bytes tails[] = {{}, Hex("77 77 77 01"), RandomBytes(rng, 37)};
    for (size_t lead : {3, 129}) {
        for (size_t k = 118; k <= 136; k++) {
            for (size_t p = 0; p + 1 < k; p = p == 1 ? k - 21 : p + 1) {
                Bytes stretch(k);
                for (size_t i = 0; i < k; i++)
                    stretch[i] = static_cast<uint8_t>(0x40 + i % 2);
                stretch[p] = stretch[p + 1] = 0xEE;   // the pair
                for (const Bytes &tail : tails) {
                    const Bytes input = Cat({Repeat(0x00, lead), stretch, tail});
                    SCOPED_TRACE(::testing::Message() << "lead " << lead << ", literal " << k
                                                      << ", pair at " << p << ", tail " << tail.size());
                    ExpectPackBitsMatches(input, 0, input.size());
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

// Runs and stretches that end at every place around the 64 bytes the coder
// reads its units off at once, with no unit open: behind a stretch of
// `shift` singles (which a stretch joins), a run or a stretch of 58 to 70
// bytes, then the end of the input, a run of three, a pair or more bytes.
TEST(LinePath, PackBitsCodesUnitsEndingAroundWhatItSeesAtOnce)
{
    std::mt19937 rng(8);
    const Bytes tails[] = {{}, Hex("55 55 55 01"), Hex("55 55 01"), RandomBytes(rng, 70)};
    for (size_t shift = 0; shift <= 66; shift++) {
        for (size_t length = 58; length <= 70; length++) {
            for (const bool run : {true, false}) {
                Bytes unit(length, 0x99);
                for (size_t i = 0; !run && i < length; i++)
                    unit[i] = static_cast<uint8_t>(0x40 + i % 2);
                Bytes singles(shift);
                for (size_t i = 0; i < shift; i++)
                    singles[i] = static_cast<uint8_t>(0x20 + i % 2);
                for (const Bytes &tail : tails) {
                    const Bytes input = Cat({Repeat(0x00, 3), singles, unit, tail});
                    SCOPED_TRACE(::testing::Message() << "shift " << shift << ", " << (run ? "run " : "stretch ")
                                                      << length << ", tail " << tail.size());
                    ExpectPackBitsMatches(input, 0, input.size());
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

// Codes count inputs that make draws, each held to the reference.
void ExpectDrawnInputsMatch(int count, uint32_t seed, const std::function<Bytes(std::mt19937 &)> &make)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < count; i++) {
        const Bytes input = make(rng);
        SCOPED_TRACE(::testing::Message() << "input " << i);
        ExpectPackBitsMatches(input, 0, input.size());
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Units that each end because a pair arrives when they hold 126 or 127
// bytes: every such unit moves the next one's start within its block by
// one or two bytes, so a chain of them meets the blocks at every phase.
TEST(LinePath, PackBitsEndsChainsOfUnitsEndedByPairs)
{
    ExpectDrawnInputsMatch(200, 6, [](std::mt19937 &rng) {
        Bytes input = Repeat(0x00, 3);
        for (int unit = 0; unit < 40; unit++) {
            // The unit holds this many bytes when its closing pair arrives;
            // the pair itself opens the next unit.
            const size_t held = 126 + rng() % 2 - (unit == 0 ? 0 : 2);
            for (size_t i = 0; i < held; i++)
                input.push_back(static_cast<uint8_t>(0x40 + i % 2));
            input.insert(input.end(), 2, static_cast<uint8_t>(0xD0 + unit % 16));
        }
        input.insert(input.end(), 7, 0x11);
        return input;
    });
}

// Long literal stretches with pairs here and there and now and then a run
// of three: units fill up and close at every phase to the blocks.
TEST(LinePath, PackBitsMatchesTheReferenceOnLiteralStretchesWithPairs)
{
    ExpectDrawnInputsMatch(4000, 5, [](std::mt19937 &rng) {
        Bytes input;
        const size_t length = 150 + rng() % 600;
        uint8_t last = 0;
        while (input.size() < length) {
            uint8_t b = static_cast<uint8_t>(1 + rng() % 250);
            if (b == last)
                b++;
            const auto pick = rng() % 400;
            input.insert(input.end(), pick < 2 ? 3 + rng() % 3 : pick < 60 ? 2 : 1, b);
            last = b;
        }
        return input;
    });
}

//===------------------------------------------------------------------===//
// Span detection
//===------------------------------------------------------------------===//

// The span of printer-like lines over their width and over ranges cut
// anywhere, at their own depth, found on one path.
void ExpectSpansMatch(VectorPath path)
{
    std::mt19937 rng(2);
    for (const NamedLine &line : PrinterLikeLines()) {
        SCOPED_TRACE(line.name);
        const int32_t p = 8 / line.bits;
        for (int cut = 0; cut < 12; cut++) {
            int32_t first = 0, count = kLetterWidth;
            if (cut > 0) {
                first = int32_t(rng() % kLetterWidth);
                count = int32_t(rng() % uint32_t(kLetterWidth - first + 1));
            }
            const size_t from = size_t(first / p);
            const size_t to = count == 0 ? from : size_t((first + count + p - 1) / p);
            const GuardedLine guarded(line.bytes, from, to);
            int16_t f = int16_t(first), n = int16_t(count);
            EdgeBytes edges;
            ASSERT_EQ(FindSpanBytesOn(path, guarded.data(), line.bits, &f, &n, &edges), 0);
            const PixelSpan want = ReferencePixelSpan(line.bytes.data(), line.bits, first, count);
            if (want.count == 0) {
                EXPECT_EQ(edges.first, 0) << "range " << first << ", " << count;
                continue;
            }
            Bytes got = {edges.first};
            got.insert(got.end(), line.bytes.begin() + f + 1, line.bytes.begin() + f + 1 + n);
            if (edges.last != 0)
                got.push_back(edges.last);
            ASSERT_EQ(f, want.first / p) << "range " << first << ", " << count;
            ASSERT_EQ(got, ReferenceSpanBytes(line.bytes.data(), line.bits, want))
                << "range " << first << ", " << count;
        }
    }
}

// Every path this processor runs gives the reference's spans.
TEST(LinePath, SpanMatchesTheReferenceOnPrinterLikeLines)
{
    for (const VectorPath path : PathsHere()) {
        SCOPED_TRACE(PathName(path));
        ExpectSpansMatch(path);
        if (HasFatalFailure())
            return;
    }
}

//===------------------------------------------------------------------===//
// Six-level packing
//===------------------------------------------------------------------===//

// One six-level output byte, pixel by pixel: the high digits (pixel of 3 or
// more) in bits 7-5, the low digits as a number to base 3 in bits 4-0; a
// pixel outside the format counts as blank.
uint8_t ReferenceSixLevelByte(unsigned a, unsigned b, unsigned c)
{
    unsigned out = 0;
    const unsigned pixels[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        const unsigned v = pixels[i] <= 5 ? pixels[i] : 0;
        const unsigned high = v >= 3 ? 1 : 0;
        out += high << (7 - i);
        out += (v - 3 * high) * (i == 0 ? 9u : i == 1 ? 3u : 1u);
    }
    return static_cast<uint8_t>(out);
}

// The packed span a byte at a time from its group image: the bytes of the
// first group in front of the span as zeros, the edge bytes in place, the
// last group's second byte only when the span reaches into it.
Bytes ReferencePackSixLevel(const uint8_t *span, int32_t n, EdgeBytes edges, int32_t s)
{
    Bytes image(size_t(s % 3), 0);
    image.insert(image.end(), span, span + n);
    image[size_t(s % 3)] = edges.first;
    if (edges.last != 0)
        image.back() = edges.last;
    const size_t N = image.size();
    image.resize((N + 2) / 3 * 3, 0);
    Bytes out;
    for (size_t g = 0; 3 * g < N; g++) {
        const uint8_t *q = &image[3 * g];
        out.push_back(ReferenceSixLevelByte(q[0] >> 4, q[0] & 15u, q[1] >> 4));
        const uint8_t second = ReferenceSixLevelByte(q[1] & 15u, q[2] >> 4, q[2] & 15u);
        const size_t held = N - 3 * g;
        if (g == 0 || held >= 3 || (held == 2 && (q[1] & 15) != 0))
            out.push_back(second);
    }
    return out;
}

// Spans found by span detection in printer-like six-level lines, and spans
// of every length up to well past the vector blocks at every phase to the
// groups, through every path of the packer this processor runs.
TEST(LinePath, SixLevelPackingMatchesTheReferenceOnEveryPath)
{

    struct Span {
        std::string what;
        const Bytes *line;
        int32_t s, n;
        EdgeBytes edges;
    };
    std::vector<NamedLine> lines;
    for (NamedLine &line : PrinterLikeLines())
        if (line.bits == 4)
            lines.push_back(std::move(line));
    std::vector<Span> spans;
    std::mt19937 rng(4);
    for (const NamedLine &line : lines) {
        for (int cut = 0; cut < 16; cut++) {
            int16_t first = cut == 0 ? 0 : int16_t(rng() % kLetterWidth);
            int16_t count = cut == 0 ? int16_t(kLetterWidth)
                                     : int16_t(rng() % uint32_t(kLetterWidth - first + 1));
            EdgeBytes edges;
            if (FindSpanBytes(line.bytes.data(), 4, &first, &count, &edges) == 0 && edges.first != 0)
                spans.push_back({line.name, &line.bytes, first, count + 1 + (edges.last != 0 ? 1 : 0), edges});
        }
    }
    const Bytes random = RandomSixLevel(rng, 400);
    for (int32_t s = 0; s < 3 && random[size_t(s)] != 0; s++)
        for (int32_t n = 1; s + n <= int32_t(random.size()); n++)
            spans.push_back({"random", &random, s, n,
                             {random[size_t(s)], uint8_t(n > 1 && n % 2 ? random[size_t(s + n - 1)] & 0xF0 : 0)}});

    for (const VectorPath path : PathsHere()) {
        SCOPED_TRACE(PathName(path));
        for (const Span &sp : spans) {
            const GuardedLine guarded(*sp.line, size_t(sp.s), size_t(sp.s + sp.n));
            const Bytes want = ReferencePackSixLevel(sp.line->data() + sp.s, sp.n, sp.edges, sp.s);
            const Bytes got = IntoExactRoom(want.size(), [&](uint8_t *dst) {
                return PackSixLevelOn(path, dst, guarded.data() + sp.s, sp.n, &sp.edges, sp.s);
            });
            ASSERT_EQ(got, want) << sp.what << ": s " << sp.s << ", n " << sp.n;
        }
    }
}

//===------------------------------------------------------------------===//
// Slot codes at the limit
//===------------------------------------------------------------------===//

// The bytes of one 1-bit line stored as line 15, the last slot of a 16-line
// band and the last bytes of the plane's band store: the band is emitted at
// once, and its list is what the call returns.
Bytes LastSlotOfABand(const Bytes &line)
{
    OutputSettings settings;
    std::memset(&settings, 0, sizeof settings);
    settings.planeSetFlag = 1;   // plane set 1 at quality 15: K alone, 1 bit
    settings.qualityCode = 15;
    settings.rasterModeSelector = 10;
    void *job = nullptr;
    Bytes out;
    EXPECT_EQ(OutputOpen(&job), OUTPUT_JOB_CREATED);
    EXPECT_EQ(OutputInitTwo(&job, &settings, 237), OUTPUT_OK);
    EXPECT_EQ(OutputInitPart(&job, &settings), OUTPUT_OK);
    const Bytes exact = line;   // a block of exactly the line's bytes
    RasterLine raster;
    std::memset(&raster, 0, sizeof raster);
    raster.lineNumber = 15;
    raster.planeLines[0].data = exact.data();
    raster.planeLines[0].width = static_cast<int16_t>(8 * exact.size());
    void *list = nullptr;
    EXPECT_EQ(OutputProduceTwo(&job, &raster, &list), OUTPUT_OK);
    if (list != nullptr) {
        const OutputList *l = static_cast<const OutputList *>(list);
        for (unsigned i = 0; i < l->segmentCount; i++)
            out.insert(out.end(), l->segmentTable[i].blockHandle,
                       l->segmentTable[i].blockHandle + l->segmentTable[i].length);
    }
    OutputComplete(&job);
    OutputClose(&job);
    return out;
}

// Codes just inside the slot limit of 4,094 bytes whose last literal block
// is read while a run still follows: the coder's look-ahead must stay inside
// the slot, also in the last slot of the band store.
TEST(LinePath, CodesAtTheSlotLimitStayInTheirSlot)
{
    for (size_t literal = 4036; literal <= 4054; literal++) {
        for (size_t run : {18, 25, 40}) {
            SCOPED_TRACE(::testing::Message() << "literal " << literal << ", run " << run);
            Bytes line(1 + literal);
            for (size_t i = 0; i < line.size(); i++)
                line[i] = static_cast<uint8_t>(0x40 + i % 2);
            line.insert(line.end(), run, 0xFF);
            const Bytes middle(line.begin() + 1, line.end());
            const Bytes code = Cat({{0x00, line[0]}, ReferencePackBits(middle.data(), middle.size())});
            ASSERT_LE(code.size(), size_t{OUTPUT_SLOT_CODE_LIMIT});
            const Bytes stream = LastSlotOfABand(line);
            const Bytes tail = Cat({Repeat(0x80, 15), code, {0x80}});
            ASSERT_GE(stream.size(), tail.size());
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), stream.end() - static_cast<std::ptrdiff_t>(tail.size())));
        }
    }
}

}  // namespace
