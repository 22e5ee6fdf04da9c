// test_packbits.cpp -- PackBits coders and the printer-side decoder
#include <gtest/gtest.h>

#include <random>

#include "encode_packbits.h"
#include "packbits_decode.h"
#include "reference_coders.h"

namespace {

// The module's code of input, written into a block of exactly the promised
// bound, so that writing past the bound stops the sanitizer build.
Bytes Encode(const Bytes &input)
{
    const Bytes src = input;   // a block of exactly the input's length
    Bytes code(static_cast<size_t>(PackBitsBound(static_cast<int32_t>(src.size()))));
    const int32_t n = PackBitsEncode(code.data(), src.data(), static_cast<int32_t>(src.size()));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, static_cast<int32_t>(code.size()));
    code.resize(static_cast<size_t>(std::max(n, 0)));
    return code;
}

Bytes ZeroRun(int32_t count)
{
    Bytes code(static_cast<size_t>(PackZeroRunBound(count)));
    const int32_t n = PackZeroRun(code.data(), count);
    EXPECT_EQ(n, static_cast<int32_t>(code.size()));
    return code;
}

// Offsets of the unit headers of a well-formed code.
std::vector<size_t> HeaderOffsets(const Bytes &code)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < code.size(); i += code[i] < 0x80 ? code[i] + 2u : 2u)
        at.push_back(i);
    return at;
}

Bytes Decode(const Bytes &code, size_t room)
{
    Bytes out(room);
    const char *error = nullptr;
    const int32_t n = PackBitsDecode(out.data(), static_cast<int32_t>(room), code.data(),
                                     static_cast<int32_t>(code.size()), &error);
    EXPECT_GE(n, 0) << (error ? error : "");
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

// Everything the coder promises about the code of one input.
void ExpectSoundCode(const Bytes &input)
{
    const Bytes code = Encode(input);
    ASSERT_EQ(code, ReferencePackBits(input.data(), input.size()));
    EXPECT_LE(static_cast<int32_t>(code.size()), PackBitsBound(static_cast<int32_t>(input.size())));
    for (size_t at : HeaderOffsets(code))
        ASSERT_NE(code[at], 0x80) << "at offset " << at;
    EXPECT_EQ(Decode(code, input.size()), input);
}

// k bytes in which no two neighbours are equal, none of them 05, DD or EE.
Bytes Alternating(size_t k, uint8_t a = 0x40, uint8_t b = 0x41)
{
    Bytes out(k);
    for (size_t i = 0; i < k; i++)
        out[i] = i % 2 == 0 ? a : b;
    return out;
}

TEST(PackBits, EncodesEdgeCases)
{
    const struct {
        Bytes input;
        Bytes code;
    } cases[] = {
        {{}, {}},
        {Hex("01"), Hex("00 01")},
        {Hex("80"), Hex("00 80")},
        {Hex("01 02"), Hex("01 01 02")},
        {Hex("05 05"), Hex("FF 05")},
        {Hex("05 05 05"), Hex("FE 05")},
        {Hex("01 02 02 03"), Hex("03 01 02 02 03")},
        {Hex("01 01 02 02 03 03"), Hex("FF 01 FF 02 FF 03")},
        {Hex("01 02 05 05 05 02"), Hex("01 01 02 FE 05 00 02")},
        {Repeat(0x05, 128), Hex("81 05")},
        {Repeat(0x05, 129), Hex("81 05 00 05")},
        {Repeat(0x05, 130), Hex("81 05 FF 05")},
        {Repeat(0x05, 256), Hex("81 05 81 05")},
        {Repeat(0x05, 257), Hex("81 05 81 05 00 05")},
        {Cat({Hex("01"), Repeat(0x05, 129), Hex("02")}), Hex("00 01 81 05 01 05 02")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "input of " << c.input.size() << " bytes");
        EXPECT_EQ(Encode(c.input), c.code);
        EXPECT_EQ(Decode(c.code, c.input.size()), c.input);
    }
}

// A literal unit is closed by a pair only once it holds 126 bytes or more,
// and by its 128th byte.
TEST(PackBits, ClosesLongLiteralUnits)
{
    const struct {
        size_t k;       // bytes without equal neighbours in front of the tail
        Bytes tail;
        size_t held;    // bytes of the input in the first literal unit
        Bytes rest;     // the code behind the first unit
    } cases[] = {
        {125, Hex("EE EE"), 127, {}},
        {126, Hex("EE EE"), 126, Hex("01 EE EE")},
        {127, Hex("EE EE"), 127, Hex("01 EE EE")},
        {128, Hex("EE EE"), 128, Hex("FF EE")},
        {128, Hex("DD"), 128, Hex("00 DD")},
        {129, {}, 128, Hex("00 40")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "k " << c.k << ", tail of " << c.tail.size());
        const Bytes input = Cat({Alternating(c.k), c.tail});
        const Bytes head(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(c.held));
        EXPECT_EQ(Encode(input), Cat({{static_cast<uint8_t>(c.held - 1)}, head, c.rest}));
    }
}

TEST(PackBits, EncodesZeroRuns)
{
    const struct {
        int32_t count;
        Bytes code;
    } cases[] = {
        {1, Hex("00 00")},
        {2, Hex("FF 00")},
        {3, Hex("FE 00")},
        {127, Hex("82 00")},
        {128, Hex("81 00")},
        {129, Hex("81 00 00 00")},
        {130, Hex("81 00 FF 00")},
        {256, Hex("81 00 81 00")},
        {257, Hex("81 00 81 00 00 00")},
        {300, Hex("81 00 81 00 D5 00")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count);
        EXPECT_EQ(ZeroRun(c.count), c.code);
    }
}

// Every zero run decodes back to its count of zeros, at the promised length.
TEST(PackBits, ZeroRunsDecodeToTheirCount)
{
    for (int32_t count = 1; count <= 32767; count += count < 600 ? 1 : 97) {
        SCOPED_TRACE(::testing::Message() << "count " << count);
        const Bytes code = ZeroRun(count);
        ASSERT_EQ(static_cast<int32_t>(code.size()), 2 * ((count + 127) / 128));
        ASSERT_EQ(Decode(code, static_cast<size_t>(count)), Bytes(static_cast<size_t>(count), 0));
    }
}

// Runs of every length around the unit limits, behind literal stretches of
// every length up to past a full unit, and in front of further material.
TEST(PackBits, RoundTripsRunsAroundUnitLimits)
{
    const size_t runs[] = {1, 2, 3, 4, 125, 126, 127, 128, 129, 130, 255, 256, 257, 258, 385};
    for (size_t k = 0; k <= 131; k++) {
        for (size_t run : runs) {
            SCOPED_TRACE(::testing::Message() << "k " << k << ", run " << run);
            ExpectSoundCode(Cat({Alternating(k), Repeat(0xEE, run), Hex("DD")}));
            ExpectSoundCode(Cat({Alternating(k), Repeat(0xEE, run), Repeat(0xDD, 2), Alternating(k)}));
            if (HasFatalFailure())
                return;
        }
    }
}

// Inputs built to stress one rule each, plus random ones of every texture.
TEST(PackBits, FastCoderMatchesReferenceAndRoundTrips)
{
    std::vector<Bytes> inputs = {
        Alternating(32767),
        Repeat(0x00, 32767),
        Repeat(0xAB, 32767),
        Cat({Repeat(0x00, 20000), Hex("01"), Repeat(0x00, 12766)}),
    };
    // A pair right after every 124 singles: units of exactly 126 bytes, the
    // longest code per input byte.
    Bytes worst = Alternating(126);
    while (worst.size() + 126 <= 32767)
        worst = Cat({worst, Repeat(0xEE, 2), Alternating(124)});
    inputs.push_back(worst);
    // Pairs everywhere, and pairs and triples of alternating values.
    Bytes pairs;
    for (size_t i = 0; pairs.size() < 4000; i++)
        pairs = Cat({pairs, Repeat(static_cast<uint8_t>(i % 3), 2 + i % 2)});
    inputs.push_back(pairs);

    std::mt19937 rng(7);
    for (int iter = 0; iter < 3000; iter++) {
        Bytes in;
        const size_t length = rng() % (iter % 100 == 0 ? 32768 : 700);
        const int texture = iter % 4;
        while (in.size() < length) {
            size_t run = 1;
            if (texture == 1)
                run = 1 + rng() % 4;                 // short runs, many pairs
            else if (texture == 2)
                run = rng() % 8 == 0 ? 1 + rng() % 300 : 1;   // long runs in noise
            else if (texture == 3)
                run = rng() % 2 == 0 ? 1 + rng() % 3 : 120 + rng() % 12;
            const uint8_t b = static_cast<uint8_t>(texture == 1 ? rng() % 3 : rng() % 256);
            in.insert(in.end(), std::min(run, length - in.size()), b);
        }
        inputs.push_back(std::move(in));
    }
    for (const Bytes &in : inputs) {
        SCOPED_TRACE(::testing::Message() << "input of " << in.size() << " bytes");
        ExpectSoundCode(in);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(Encode(worst).size(), worst.size() + worst.size() / 126);
}

// Each piece of a line is coded on its own, and the pieces' codes joined
// decode to the joined pieces.
TEST(PackBits, PiecesCodeAlone)
{
    const Bytes first = Alternating(100);
    const Bytes second = Cat({Hex("41"), Alternating(30)});
    const Bytes joined = Cat({Encode(first), Encode(second)});
    EXPECT_EQ(Decode(joined, 131), Cat({first, second}));
    EXPECT_EQ(Encode(second)[0], 0x1E);   // the second piece opens a unit of its own
}

TEST(PackBitsDecode, RejectsMalformedCode)
{
    const struct {
        const char *what;
        Bytes code;
        int32_t room;
        bool slot;
        int32_t offset;   // where the fault lies
    } cases[] = {
        {"0x80 header", Hex("00 01 80 05"), 16, false, 2},
        {"0x80 header first", Hex("80"), 16, false, 0},
        {"truncated literal", Hex("FE 05 02 01 02"), 16, false, 2},
        {"truncated literal, header last", Hex("00 01 05"), 16, false, 2},
        {"truncated repeat", Hex("00 05 FE"), 16, false, 2},
        {"repeat overflows", Hex("00 05 FE 07"), 3, false, 2},
        {"literal overflows", Hex("03 01 02 03 04"), 3, false, 0},
        {"slot without end mark", Hex("00 01 FF 02"), 16, true, 4},
        {"empty slot without end mark", {}, 16, true, 0},
        {"slot with truncated repeat", Hex("FF"), 16, true, 0},
        {"slot overflows", Hex("81 00 80"), 127, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(static_cast<size_t>(c.room));
        const char *error = nullptr;
        int32_t offset = -1, consumed = -1;
        const int32_t n = c.slot
            ? PackBitsDecodeSlot(out.data(), c.room, c.code.data(), static_cast<int32_t>(c.code.size()),
                                 &consumed, &error, &offset)
            : PackBitsDecode(out.data(), c.room, c.code.data(), static_cast<int32_t>(c.code.size()),
                             &error, &offset);
        EXPECT_EQ(n, -1);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(std::string(error), "");
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(consumed, -1);
    }
}

TEST(PackBitsDecode, SlotEndsAtItsEndMark)
{
    const Bytes band = Hex("00 80 FE 05 80 80 01 02");
    Bytes out(8);
    int32_t consumed = 0;
    const char *error = nullptr;
    // A literal may carry 0x80 as data; the end mark is a header.
    ASSERT_EQ(PackBitsDecodeSlot(out.data(), 8, band.data(), 8, &consumed, &error), 4);
    EXPECT_EQ(consumed, 5);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Hex("80 05 05 05"));
    // An empty slot is its end mark alone.
    ASSERT_EQ(PackBitsDecodeSlot(out.data(), 8, band.data() + 5, 3, &consumed, &error), 0);
    EXPECT_EQ(consumed, 1);
}

// Whatever the bytes, the decoders stay inside buffers of exactly the sizes
// given (the sanitizer build checks) and never report more than the room.
TEST(PackBitsDecode, StaysInsideItsBuffersOnAnyInput)
{
    std::mt19937 rng(99);
    for (int iter = 0; iter < 20000; iter++) {
        Bytes code(rng() % 40);
        for (uint8_t &v : code)
            v = static_cast<uint8_t>(rng());
        const int32_t room = static_cast<int32_t>(rng() % 300);
        Bytes out(static_cast<size_t>(room));
        const char *error = nullptr;
        int32_t consumed = 0;
        const int32_t n = PackBitsDecode(out.data(), room, code.data(),
                                         static_cast<int32_t>(code.size()), &error);
        EXPECT_LE(n, room);
        EXPECT_TRUE(n >= 0 || error != nullptr);
        const int32_t m = PackBitsDecodeSlot(out.data(), room, code.data(),
                                             static_cast<int32_t>(code.size()), &consumed, &error);
        EXPECT_LE(m, room);
        if (m >= 0) {
            EXPECT_LE(consumed, static_cast<int32_t>(code.size()));
            EXPECT_EQ(code[static_cast<size_t>(consumed - 1)], 0x80);
        }
    }
}

}  // namespace
