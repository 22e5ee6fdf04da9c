// test_levels.cpp -- five- and six-level packing and unpacking
//
// The packers read their span from guarded lines (the bytes in front of the
// span poisoned, the block ending with the span) and write into a scratch
// area filled with a marker, so that a read outside the span or a write
// outside the counted bytes shows.
#include <gtest/gtest.h>

#include <random>

#include "encode_levels.h"
#include "packbits_decode.h"
#include "reference_coders.h"
#include "encode_span.h"

namespace {

using Packer = int32_t (*)(uint8_t *, const uint8_t *, int32_t, const EdgeBytes *, int32_t);
using Unpacker = int32_t (*)(uint8_t *, int32_t, const uint8_t *, int32_t, const char **);

struct Method {
    const char *name;
    Packer pack;
    Unpacker unpack;
    unsigned levels;
};
const Method kFive = {"five-level", PackFiveLevel, UnpackFiveLevel, 5};
const Method kSix = {"six-level", PackSixLevel, UnpackSixLevel, 6};

constexpr uint8_t kMarker = 0xA5;
constexpr size_t kScratchBytes = 2 * 1024 + 16;

// Packs the n-byte span at line byte s as line production does, at byte
// 2 * (s / 3) of a marked scratch area, and returns the bytes written;
// fails the test when any other byte of the scratch area changed.
Bytes Pack(const Method &m, const Bytes &line, int32_t s, int32_t n, EdgeBytes edges)
{
    const GuardedLine guarded(line, static_cast<size_t>(s), static_cast<size_t>(s + n));
    Bytes scratch(kScratchBytes, kMarker);
    const int32_t at = 2 * (s / 3);
    const int32_t written = m.pack(scratch.data() + at, guarded.data() + s, n, &edges, s);
    EXPECT_GE(written, 2);
    EXPECT_LE(written, 2 * ((s % 3 + n + 2) / 3));
    for (size_t i = 0; i < scratch.size(); i++) {
        const bool counted = i >= static_cast<size_t>(at) && i < static_cast<size_t>(at + written);
        if (!counted && scratch[i] != kMarker)
            ADD_FAILURE() << "byte " << i << " of the scratch area written";
    }
    return Bytes(scratch.begin() + at, scratch.begin() + at + std::max(written, 0));
}

Bytes Unpack(const Method &m, const Bytes &packed, const char **error)
{
    Bytes out(3 * ((packed.size() + 1) / 2));
    const int32_t n = m.unpack(out.data(), static_cast<int32_t>(out.size()), packed.data(),
                               static_cast<int32_t>(packed.size()), error);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

TEST(LevelPacking, EdgeCases)
{
    const struct {
        const Method &m;
        int32_t s;
        const char *line;    // line bytes from s on, before the edge substitutions
        EdgeBytes edges;
        const char *output;
    } cases[] = {
        {kFive, 0, "12 34 01", {0x12, 0x00}, "33 81"},
        {kFive, 0, "44 44 44", {0x44, 0x00}, "A4 A4"},
        {kFive, 0, "40", {0x40, 0x00}, "80 00"},
        {kFive, 1, "03 40", {0x03, 0x40}, "00 D8"},
        {kFive, 0, "21 00 00 30", {0x21, 0x30}, "48 00 60"},
        {kFive, 0, "21 00 00 34 20", {0x21, 0x20}, "48 00 DA"},
        {kFive, 0, "21 00 00 34 02", {0x21, 0x00}, "48 00 D8 40"},
        {kFive, 4, "01 23 40 12", {0x01, 0x10}, "00 33 81"},
        {kSix, 0, "12 34 05", {0x12, 0x00}, "2F AB"},
        {kSix, 0, "55 55 55", {0x55, 0x00}, "FA FA"},
        {kSix, 0, "05", {0x05, 0x00}, "46 00"},
        {kSix, 2, "03 50", {0x03, 0x50}, "00 20 92"},
        {kSix, 0, "10 00 00 45 30", {0x10, 0x30}, "09 00 EF"},
        {kSix, 0, "10 00 00 45 03", {0x10, 0x00}, "09 00 CF 80"},
        {kSix, 0, "11 22 33 44 55 50", {0x11, 0x50}, "0E 72 EE D8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.m.name << ", s " << c.s << ", line " << c.line);
        // Ink in front of the span: packing it, or reading it, is a fault.
        const Bytes line = Cat({Repeat(0x44, static_cast<size_t>(c.s)), Hex(c.line)});
        const int32_t n = static_cast<int32_t>(line.size()) - c.s;
        EXPECT_EQ(Pack(c.m, line, c.s, n, c.edges), Hex(c.output));
    }
}

// The pair code as the printer knows it: 4a + b below 4, the codes of a
// pixel at 4 around them.
unsigned PairCode(unsigned a, unsigned b)
{
    if (a == 4 && b == 4)
        return 20;
    if (a == 4)
        return 16 + b;
    if (b == 4)
        return 24 + a;
    return 4 * a + b;
}

// The two bytes that one group of six in-format pixels becomes.
Bytes GroupCode(const Method &m, const unsigned p[6])
{
    Bytes out(2);
    for (int half = 0; half < 2; half++) {
        const unsigned *q = p + 3 * half;
        unsigned v = 0;
        if (m.levels == 5) {
            v = PairCode(q[0], q[1]) << 3 | q[2];
        } else {
            for (int i = 0; i < 3; i++) {
                const unsigned h = q[i] >= 3 ? 1 : 0;
                v |= h << (7 - i);
                v += (q[i] - 3 * h) * (i == 0 ? 9 : i == 1 ? 3 : 1);
            }
        }
        out[static_cast<size_t>(half)] = static_cast<uint8_t>(v);
    }
    return out;
}

// Every group of in-format pixels packs to its code and unpacks to itself.
TEST(LevelPacking, EveryGroupPacksToItsCodeAndBack)
{
    for (const Method *m : {&kFive, &kSix}) {
        SCOPED_TRACE(m->name);
        unsigned p[6] = {};
        int failures = 0;
        for (;;) {
            const Bytes group = {static_cast<uint8_t>(p[0] << 4 | p[1]),
                                 static_cast<uint8_t>(p[2] << 4 | p[3]),
                                 static_cast<uint8_t>(p[4] << 4 | p[5])};
            Bytes packed(2, kMarker);
            const EdgeBytes edges = {group[0], 0};
            ASSERT_EQ(m->pack(packed.data(), group.data(), 3, &edges, 0), 2);
            const char *error = nullptr;
            if (packed != GroupCode(*m, p) || Unpack(*m, packed, &error) != group) {
                ADD_FAILURE() << "group " << +group[0] << " " << +group[1] << " " << +group[2]
                              << (error ? error : "");
                if (++failures > 5)
                    return;
            }
            int i = 5;
            while (i >= 0 && ++p[i] == m->levels)
                p[i--] = 0;
            if (i < 0)
                break;
        }
    }
}

// Spans as span detection hands them over, anywhere in the line: unpacking
// gives back the span with its edges in place, zeros in front of it within
// its first group and zeros behind it, from a packed form no longer than
// the rules allow.
TEST(LevelPacking, UnpackingGivesBackTheSpan)
{
    std::mt19937 rng(31);
    for (const Method *m : {&kFive, &kSix}) {
        SCOPED_TRACE(m->name);
        for (int iter = 0; iter < 5000; iter++) {
            const size_t bytes = 1 + rng() % 80;
            Bytes line(bytes);
            for (uint8_t &v : line)
                v = static_cast<uint8_t>((rng() % m->levels) << 4 | rng() % m->levels);
            const int32_t pixels = static_cast<int32_t>(2 * bytes);
            int16_t s = static_cast<int16_t>(rng() % static_cast<uint32_t>(pixels));
            int16_t count = static_cast<int16_t>(1 + rng() % static_cast<uint32_t>(pixels - s));
            EdgeBytes edges;
            ASSERT_EQ(FindSpanBytes(line.data(), 4, &s, &count, &edges), 0);
            if (edges.first == 0)
                continue;
            const int32_t n = count + 1 + (edges.last != 0 ? 1 : 0);
            SCOPED_TRACE(::testing::Message() << "s " << s << ", n " << n);

            Bytes image = Cat({Repeat(0, static_cast<size_t>(s % 3)),
                               Bytes(line.begin() + s, line.begin() + s + n)});
            image[static_cast<size_t>(s % 3)] = edges.first;
            if (edges.last != 0)
                image.back() = edges.last;
            const size_t N = image.size();
            const size_t r = N % 3;
            const size_t want = N <= 3 ? 2
                : 2 * (N / 3) + (r == 0 ? 0 : r == 1 ? 1 : (image.back() & 15) != 0 ? 2 : 1);

            const Bytes packed = Pack(*m, line, s, n, edges);
            ASSERT_EQ(packed.size(), want);
            const char *error = nullptr;
            const Bytes unpacked = Unpack(*m, packed, &error);
            ASSERT_GE(unpacked.size(), N) << (error ? error : "");
            image.resize(unpacked.size(), 0);
            ASSERT_EQ(unpacked, image);

            // The line byte under a last edge byte does not count.
            if (edges.last != 0) {
                line[static_cast<size_t>(s + n - 1)] ^= 0x5A;
                ASSERT_EQ(Pack(*m, line, s, n, edges), packed);
            }
        }
    }
}

// Pixels above the top level are outside the format: the packers still
// write only the bytes the framing gives, read only the span, and code such
// a pixel as blank while its neighbours keep their values.
TEST(LevelPacking, PixelsAboveTheTopLevelPackAsBlank)
{
    std::mt19937 rng(5);
    for (const Method *m : {&kFive, &kSix}) {
        SCOPED_TRACE(m->name);
        for (int iter = 0; iter < 3000; iter++) {
            const int32_t s = static_cast<int32_t>(rng() % 9);
            const int32_t n = static_cast<int32_t>(1 + rng() % 12);
            Bytes line(static_cast<size_t>(s + n));
            for (uint8_t &v : line)
                v = static_cast<uint8_t>(rng());
            const EdgeBytes edges = {line[static_cast<size_t>(s)], 0};
            const Bytes packed = Pack(*m, line, s, n, edges);

            const char *error = nullptr;
            const Bytes unpacked = Unpack(*m, packed, &error);
            ASSERT_GE(unpacked.size(), static_cast<size_t>(s % 3 + n)) << (error ? error : "");
            for (int32_t k = 0; k < 2 * n; k++) {
                const unsigned pixel = PixelAt(line.data() + s, 4, k);
                const unsigned want = pixel < m->levels ? pixel : 0;
                ASSERT_EQ(PixelAt(unpacked.data(), 4, 2 * (s % 3) + k), want) << "pixel " << k;
            }
        }
    }
}

TEST(LevelUnpacking, RejectsCodesThePackerNeverWrites)
{
    const struct {
        const Method &m;
        const char *packed;
        int32_t room;
        bool valid;
        const char *pixels;
    } cases[] = {
        {kFive, "A8 00", 6, false, ""},      // pair code 21
        {kFive, "00 B8", 6, false, ""},      // pair code 23
        {kFive, "E0 00", 6, false, ""},      // pair code 28
        {kFive, "F8 00", 6, false, ""},      // pair code 31
        {kFive, "05 00", 6, false, ""},      // a lone pixel of 5
        {kFive, "00 07", 6, false, ""},      // a lone pixel of 7
        {kFive, "00 00 00 E0", 6, false, ""},
        {kFive, "A4 A4", 3, true, "44 44 44"},
        {kFive, "A4 A4", 2, false, ""},      // no room for the group
        {kFive, "33", 3, true, "12 30 00"},  // an odd last byte: second byte 0
        {kSix, "1B 00", 6, false, ""},       // low digits 27
        {kSix, "00 1F", 6, false, ""},       // low digits 31
        {kSix, "FF 00", 6, false, ""},
        {kSix, "FA FA", 3, true, "55 55 55"},
        {kSix, "09", 3, true, "10 00 00"},
        {kSix, "", 0, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.m.name << ", " << c.packed << ", room " << c.room);
        const Bytes packed = Hex(c.packed);
        Bytes out(static_cast<size_t>(c.room));
        const char *error = nullptr;
        const int32_t n = c.m.unpack(out.data(), c.room, packed.data(),
                                     static_cast<int32_t>(packed.size()), &error);
        if (c.valid) {
            ASSERT_GE(n, 0) << (error ? error : "");
            out.resize(static_cast<size_t>(n));
            EXPECT_EQ(out, Hex(c.pixels));
        } else {
            EXPECT_EQ(n, -1);
            ASSERT_NE(error, nullptr);
        }
    }
}

// Whatever the bytes and the room, the unpackers write three bytes per
// group or nothing, inside buffers of exactly the sizes given.
TEST(LevelUnpacking, StaysInsideItsBuffersOnAnyInput)
{
    std::mt19937 rng(17);
    for (int iter = 0; iter < 20000; iter++) {
        Bytes packed(rng() % 21);
        for (uint8_t &v : packed)
            v = static_cast<uint8_t>(rng());
        const int32_t room = static_cast<int32_t>(rng() % 36);
        Bytes out(static_cast<size_t>(room));
        for (const Method *m : {&kFive, &kSix}) {
            const char *error = nullptr;
            const int32_t n = m->unpack(out.data(), room, packed.data(),
                                        static_cast<int32_t>(packed.size()), &error);
            if (n < 0)
                ASSERT_NE(error, nullptr);
            else
                ASSERT_EQ(n, static_cast<int32_t>(3 * ((packed.size() + 1) / 2)));
            ASSERT_LE(n, room);
        }
    }
}

}  // namespace
