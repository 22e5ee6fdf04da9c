// test_span.cpp -- span detection against a pixel-by-pixel reference
//
// Lines are copied into guarded blocks that hold exactly the range's bytes,
// so under AddressSanitizer any read in front of or behind the range stops
// the test; without it, bytes outside the range hold ink that would show up
// in a wrong span.
#include <gtest/gtest.h>

#include <random>

#include "reference_coders.h"
#include "encode_span.h"

namespace {

// Both finders on a guarded copy of the range's bytes, held to the reference.
void ExpectMatchesReference(const Bytes &line, int b, int32_t first, int32_t count)
{
    // A failed ASSERT leaves just this helper, so the trace names the case, and a caller that
    // wants to stop has to ask HasFatalFailure itself.
    SCOPED_TRACE(::testing::Message() << "b " << b << ", range " << first << ", " << count);
    const int32_t p = 8 / b;
    const size_t from = static_cast<size_t>(first / p);
    // The end is rounded up to a whole byte: at 2 bits, first 1 and count 10 give (1 + 10 + 3) / 4
    // = 3 bytes. An empty range gets no bytes at all; rounding would still grant one when it
    // starts inside a byte.
    const size_t to = count == 0 ? from : static_cast<size_t>((first + count + p - 1) / p);
    const GuardedLine guarded(line, from, to);
    const PixelSpan want = ReferencePixelSpan(line.data(), b, first, count);

    // Both values are input and output: the range goes in and the span comes back, with positions
    // counted from the start of the line, not of the guarded copy.
    int16_t f = static_cast<int16_t>(first), n = static_cast<int16_t>(count);
    ASSERT_EQ(FindPixelSpan(guarded.data(), b, &f, &n), 0);
    EXPECT_EQ(f, want.first);
    EXPECT_EQ(n, want.count);

    // The first finder has replaced the range with its span, so the range is set again.
    f = static_cast<int16_t>(first);
    n = static_cast<int16_t>(count);
    // The preset is not zero, so the zeros expected for a blank range must really be written.
    EdgeBytes edges = {0xAA, 0xAA};
    ASSERT_EQ(FindSpanBytes(guarded.data(), b, &f, &n, &edges), 0);
    // A blank range gives zeros throughout here, whereas FindPixelSpan keeps the range's start and
    // sets the count to 0.
    if (want.count == 0) {
        EXPECT_EQ(f, 0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(edges.first, 0);
        EXPECT_EQ(edges.last, 0);
        return;
    }
    ASSERT_EQ(f, want.first / p);
    ASSERT_GE(n, 0);
    // The first edge byte holds the first inked pixel, so it cannot be zero.
    EXPECT_NE(edges.first, 0);
    Bytes got = {edges.first};
    // The middle bytes come unmasked from the line itself, right behind the first edge byte.
    got.insert(got.end(), line.begin() + f + 1, line.begin() + f + 1 + n);
    // Zero means there is no separate last byte: the span ends in its first byte, or its last byte
    // is whole and already counted in the middle.
    if (edges.last != 0)
        got.push_back(edges.last);
    EXPECT_EQ(got, ReferenceSpanBytes(line.data(), b, want));
}

struct SpanCase {
    int b;
    const char *line;
    int16_t first, count;              // the range passed
    int16_t spanFirst, spanCount;      // FindPixelSpan's answer
    int16_t startByte, middle;         // FindSpanBytes' answer
    uint8_t edgeFirst, edgeLast;
};

TEST(SpanDetection, EdgeCases)
{
    // The last edge byte is split off when the span, not the range, ends inside a later byte. Bits
    // 3 to 12 of FF FF give edges 1F and F8 with no middle, while 80 01 ends on a byte boundary,
    // so 01 counts as a middle byte and the last edge is 0.
    const SpanCase cases[] = {
        {1, "18", 0, 8, 3, 2, 0, 0, 0x18, 0x00},
        {1, "FF", 2, 3, 2, 3, 0, 0, 0x38, 0x00},
        {1, "FF FF", 3, 10, 3, 10, 0, 0, 0x1F, 0xF8},
        {1, "80 01", 0, 16, 0, 16, 0, 1, 0x80, 0x00},
        {1, "00 00 00 01", 0, 32, 31, 1, 3, 0, 0x01, 0x00},
        {1, "FF 00", 8, 8, 8, 0, 0, 0, 0x00, 0x00},
        {1, "FF 00", 5, 0, 5, 0, 0, 0, 0x00, 0x00},
        {2, "3C", 0, 4, 1, 2, 0, 0, 0x3C, 0x00},
        {2, "FF FF FF", 1, 10, 1, 10, 0, 1, 0x3F, 0xFC},
        {2, "00 01", 0, 8, 7, 1, 1, 0, 0x01, 0x00},
        {4, "0F F0", 0, 4, 1, 2, 0, 0, 0x0F, 0xF0},
        {4, "F0 0F", 1, 2, 1, 0, 0, 0, 0x00, 0x00},
        {8, "00 05 00 07 00", 0, 5, 1, 3, 1, 2, 0x05, 0x00},
        {8, "00 FF 00", 0, 3, 1, 1, 1, 0, 0xFF, 0x00},
    };
    for (const SpanCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "b " << c.b << ", line " << c.line << ", range "
                                          << c.first << ", " << c.count);
        const Bytes line = Hex(c.line);
        const int32_t p = 8 / c.b;
        const GuardedLine guarded(line, static_cast<size_t>(c.first / p),
                                  static_cast<size_t>((c.first + c.count + p - 1) / p));

        int16_t f = c.first, n = c.count;
        ASSERT_EQ(FindPixelSpan(guarded.data(), c.b, &f, &n), 0);
        EXPECT_EQ(f, c.spanFirst);
        EXPECT_EQ(n, c.spanCount);

        f = c.first;
        n = c.count;
        EdgeBytes edges = {0xAA, 0xAA};
        ASSERT_EQ(FindSpanBytes(guarded.data(), c.b, &f, &n, &edges), 0);
        EXPECT_EQ(f, c.startByte);
        EXPECT_EQ(n, c.middle);
        EXPECT_EQ(edges.first, c.edgeFirst);
        EXPECT_EQ(edges.last, c.edgeLast);
    }
}

TEST(SpanDetection, RefusesRangesAndDepthsOutsideTheFormat)
{
    struct Refusal {
        int b;
        int16_t first, count;
    };
    // Depths -1 and -8 also divide 8, so divisibility alone would not refuse them. A range may end
    // at 32,767 at most: 32000 + 768 and 1 + 32767 both make 32,768. A negative start is refused
    // even with a count of 0.
    const Refusal cases[] = {
        {3, 0, 8}, {5, 0, 8}, {16, 0, 8}, {0, 0, 8}, {-1, 0, 8}, {-8, 0, 8},
        {1, -1, 8}, {1, 0, -1}, {1, 32767, 1}, {1, 30000, 5000}, {4, 32000, 768},
        {8, 1, 32767}, {1, -32768, 0},
    };
    const Bytes line(8192, 0xFF);
    for (const Refusal &c : cases) {
        SCOPED_TRACE(::testing::Message() << "b " << c.b << ", range " << c.first << ", " << c.count);
        int16_t f = c.first, n = c.count;
        EXPECT_EQ(FindPixelSpan(line.data(), c.b, &f, &n), -1);
        EXPECT_EQ(f, c.first);
        EXPECT_EQ(n, c.count);

        EdgeBytes edges = {0xAA, 0xAA};
        // Takes f and n as the first finder left them, which works because a refusal does not
        // change them.
        EXPECT_EQ(FindSpanBytes(line.data(), c.b, &f, &n, &edges), -1);
        EXPECT_EQ(f, c.first);
        EXPECT_EQ(n, c.count);
        // A refused range or depth clears the edges, unlike a null argument, which leaves them
        // alone.
        EXPECT_EQ(edges.first, 0);
        EXPECT_EQ(edges.last, 0);
    }
}

TEST(SpanDetection, RefusesNullArgumentsWithoutWriting)
{
    const uint8_t line[2] = {0xFF, 0xFF};
    int16_t f = 1, n = 5;
    EdgeBytes edges = {0xAA, 0xAA};
    EXPECT_EQ(FindPixelSpan(nullptr, 1, &f, &n), -1);
    EXPECT_EQ(FindSpanBytes(nullptr, 1, &f, &n, &edges), -1);
    EXPECT_EQ(FindSpanBytes(line, 1, nullptr, &n, &edges), -1);
    EXPECT_EQ(FindSpanBytes(line, 1, &f, nullptr, &edges), -1);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(edges.first, 0xAA);
    EXPECT_EQ(edges.last, 0xAA);
    // With the edges missing there is nowhere to report them, so the call is refused and the range
    // stays unchanged.
    EXPECT_EQ(FindSpanBytes(line, 1, &f, &n, nullptr), -1);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(n, 5);
}

// Random lines of every depth and density, random ranges that start and end
// anywhere, including inside bytes.
TEST(SpanDetection, MatchesReferenceOnRandomLinesAndRanges)
{
    std::mt19937 rng(20240611);
    const int depths[] = {1, 2, 4, 8};
    const double densities[] = {0.0, 0.001, 0.02, 0.3, 1.0};
    for (int iter = 0; iter < 20000; iter++) {
        const int b = depths[rng() % 4];
        const int32_t p = 8 / b;
        // One line in fifty may reach 4,096 bytes; the others stay within 300 to keep the run
        // short.
        const size_t bytes = 1 + rng() % (iter % 50 == 0 ? 4096 : 300);
        // The density counts bytes, not pixels: 0.0 gives a blank line and 1.0 a line without a
        // zero byte.
        std::bernoulli_distribution inked(densities[rng() % 5]);
        Bytes line(bytes);
        for (uint8_t &v : line)
            v = inked(rng) ? static_cast<uint8_t>(1 + rng() % 255) : 0;
        // Keeps the range within int16_t: 4,096 bytes at 1 bit would be 32,768 pixels.
        const int32_t pixels = std::min<int32_t>(static_cast<int32_t>(bytes) * p, 32767);
        // The start may equal the pixel count, which leaves an empty range at the very end of the
        // line.
        const int32_t first = static_cast<int32_t>(rng() % static_cast<uint32_t>(pixels + 1));
        const int32_t count = static_cast<int32_t>(rng() % static_cast<uint32_t>(pixels - first + 1));
        ExpectMatchesReference(line, b, first, count);
    }
}

// A long blank range, in every alignment to the start of its block, with one
// inked pixel at every byte or none, and ink just outside both ends of the
// range inside its edge bytes.
TEST(SpanDetection, MatchesReferenceAcrossBlankStretchesInEveryAlignment)
{
    std::vector<int32_t> lengths;
    for (int32_t len = 1; len <= 40; len++)
        lengths.push_back(len);
    for (int32_t len : {127, 128, 129, 255, 256, 257, 1000})
        lengths.push_back(len);

    for (int b : {1, 2, 4, 8}) {
        const int32_t p = 8 / b;
        for (int32_t lead = 0; lead < 17; lead++) {
            for (int32_t len : lengths) {
                const int32_t headCut = lead % p;               // pixels of byte lead in front of the range
                // When a single byte has its head cut, the tail is left whole, or the cuts could
                // overlap: at 1 bit, lead 4 and length 1 would cut 4 and 5 of 8 pixels, a count of
                // -1.
                const int32_t tailCut = (len > 1 || headCut == 0) ? (len + lead) % p : 0;
                const int32_t first = lead * p + headCut;
                // At 2 bits, lead 3 and length 2 cut 3 pixels in front and 1 behind: first is 15
                // and count is 20 - 1 - 15 = 4.
                const int32_t count = (lead + len) * p - tailCut - first;
                // -1 stands for no ink. Up to length 40 each byte gets its turn; longer stretches
                // go byte by byte to 3, then in steps of 29 to save time.
                for (int32_t at = -1; at < len; at += (len > 40 && at > 2 && at < len - 4) ? 29 : 1) {
                    Bytes line(static_cast<size_t>(lead + len), 0);
                    std::fill(line.begin(), line.begin() + lead, 0xFF);
                    // At 2 bits and a cut of 3 this is 0xFC, ink in the three pixels in front of
                    // the range.
                    if (headCut > 0)
                        line[lead] |= static_cast<uint8_t>(0xFF << (8 - b * headCut));
                    // At 2 bits and a cut of 1 this is 0x03, ink in the one pixel behind the
                    // range.
                    if (tailCut > 0)
                        line.back() |= static_cast<uint8_t>((1u << (b * tailCut)) - 1);
                    // Inks the lowest bit of one pixel. In an edge byte that pixel may lie in the
                    // cut part, and then the range still counts as blank.
                    if (at >= 0)
                        line[lead + at] |= static_cast<uint8_t>(1u << (8 - b * (1 + at % p)));
                    ExpectMatchesReference(line, b, first, count);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

// The longest range a line can have (32,767 pixels) with its only ink in its
// last pixel, and ink in the pixel just behind it.
TEST(SpanDetection, FindsInkAtTheFarEndOfTheLongestRange)
{
    for (int b : {1, 2, 4, 8}) {
        const int32_t p = 8 / b;
        // The size leaves room for pixel 32,767, which lies just outside the longest range. At 1
        // bit both inked pixels share byte 4,095.
        Bytes line(static_cast<size_t>((32767 + p) / p), 0);
        line[32766 / p] |= static_cast<uint8_t>(1u << (8 - b * (1 + 32766 % p)));
        line[32767 / p] |= static_cast<uint8_t>(1u << (8 - b * (1 + 32767 % p)));
        ExpectMatchesReference(line, b, 0, 32767);
        ExpectMatchesReference(line, b, 32766, 1);
        // This range stops one pixel short, at 32,765, so the answer must be blank with ink right
        // behind it.
        ExpectMatchesReference(line, b, 100, 32666);
    }
}

}  // namespace
