// test_stream_decode.cpp -- the printer's reading of the command stream
//
// Streams are written command by command with StreamBuilder, so every byte a
// test feeds the decoder is visible in the test.  Packed slots carry groups
// whose pixels are worked out by hand from the five- and six-level codes.
#include "stream.h"
#include "stream_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The offset an error names, or -1 when the message is not of the form
// "offset N: expected ..., found ...".
long ErrorOffset(const std::string &error) {
    const std::string lead = "offset ";
    if (error.compare(0, lead.size(), lead) != 0 || error.find(": expected ") == std::string::npos ||
        error.find(", found ") == std::string::npos)
        return -1;
    char *end = nullptr;
    long at = std::strtol(error.c_str() + lead.size(), &end, 10);
    return *end == ':' ? at : -1;
}

StreamSelection Selection(std::vector<int> packing) {
    StreamSelection sel;
    sel.planeCount = static_cast<int>(packing.size());
    for (size_t p = 0; p < packing.size(); p++)
        sel.packing[p] = packing[p];
    return sel;
}

struct ExpectedBand {
    size_t offset;
    int32_t band;
    int32_t skipBefore;
    std::vector<uint32_t> planeBytes;
    std::vector<size_t> planeOffsets;
};

struct ExpectedPage {
    size_t offset;
    int bandHeight;
    int rasterMode;
    int32_t lines;
    std::vector<ExpectedBand> bands;
    std::map<std::pair<int, int32_t>, Bytes> lines4;  // (plane, line) -> bytes; all else empty
};

// Two pages of four planes: C and M unpacked, Y six-level, K five-level.
// Page 1 (band height 8, raster mode 01) starts with two blank bands, has two
// bands in a row, then five blank bands and one more band; page 2 (band
// height 16, no raster mode) has a band, one blank band and a last band.
class TwoPageStream : public ::testing::Test {
protected:
    StreamBuilder b;
    std::vector<ExpectedPage> want;
    std::set<size_t> cleanEnds;  // prefix lengths at which the stream may end
    StreamSelection sel = Selection({0, 0, 2, 1});

    // Writes the band's four planes and notes their offsets and payload sizes.
    void Band(ExpectedBand *band, int height, const std::vector<std::vector<Bytes>> &planes) {
        for (const auto &slots : planes) {
            size_t at = b.bytes.size();
            b.BandData(height, slots);
            band->planeOffsets.push_back(at);
            band->planeBytes.push_back(static_cast<uint32_t>(b.bytes.size() - at - 5));
        }
    }

    void SetUp() override {
        cleanEnds.insert(0);
        ExpectedPage p1{0, 8, 1, 80, {}, {}};
        b.Preamble(8);
        cleanEnds.insert(b.bytes.size());  // I and J make a page of their own
        b.Command('r', {0x62, 0x01});
        cleanEnds.insert(b.bytes.size());

        ExpectedBand b2{b.bytes.size(), 2, 2, {}, {}};
        b.Skip(2).PlaneList("CMYK");
        Band(&b2, 8, {
            {{0x00, 0xAB}, {}, {}, {0xFE, 0x00, 0x00, 0x07}},
            {},
            {{}, {0x01, 0x2F, 0xAB}},                      // six-level 12 34 05
            {{}, {}, {}, {}, {}, {}, {}, {0x01, 0x80, 0x00}},  // five-level 40 00 00
        });
        cleanEnds.insert(b.bytes.size());
        ExpectedBand b3{b.bytes.size(), 3, 0, {}, {}};
        Band(&b3, 8, {
            {{0xFF, 0x55}},
            {{}, {}, {}, {}, {}, {0x00, 0x0F}},
            {},
            {{}, {}, {0x01, 0x33, 0x81}},                  // five-level 12 34 01
        });
        cleanEnds.insert(b.bytes.size());
        ExpectedBand b9{b.bytes.size(), 9, 5, {}, {}};
        b.Skip(5);
        Band(&b9, 8, {{{}, {}, {}, {}, {}, {}, {}, {0x01, 0x01, 0x02}}, {}, {}, {}});
        cleanEnds.insert(b.bytes.size());
        p1.bands = {b2, b3, b9};
        p1.lines4 = {
            {{0, 16}, {0xAB}},
            {{0, 19}, {0x00, 0x00, 0x00, 0x07}},
            {{2, 17}, {0x12, 0x34, 0x05}},
            {{3, 23}, {0x40}},  // the group's zero pixels behind the span are cut
            {{0, 24}, {0x55, 0x55}},
            {{1, 29}, {0x0F}},
            {{3, 26}, {0x12, 0x34, 0x01}},
            {{0, 79}, {0x01, 0x02}},
        };

        ExpectedPage p2{b.bytes.size(), 16, -1, 48, {}, {}};
        b.Preamble(16);
        cleanEnds.insert(b.bytes.size());
        ExpectedBand c0{b.bytes.size(), 0, 0, {}, {}};
        b.PlaneList("CMYK");
        std::vector<Bytes> lastSlot(16);
        lastSlot[15] = {0x00, 0x01};
        Band(&c0, 16, {lastSlot, {}, {}, {{0x01, 0xA4, 0xA4}}});  // five-level 44 44 44
        cleanEnds.insert(b.bytes.size());
        ExpectedBand c2{b.bytes.size(), 2, 1, {}, {}};
        b.Skip(1);
        Band(&c2, 16, {{}, {{}, {}, {}, {}, {0x00, 0xC3}}, {}, {}});
        cleanEnds.insert(b.bytes.size());
        p2.bands = {c0, c2};
        p2.lines4 = {
            {{0, 15}, {0x01}},
            {{3, 0}, {0x44, 0x44, 0x44}},
            {{1, 36}, {0xC3}},
        };
        want = {p1, p2};
    }

    void ExpectStructure(const std::vector<StreamPage> &pages) {
        ASSERT_EQ(pages.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE("page " + std::to_string(i));
            const StreamPage &got = pages[i];
            EXPECT_EQ(got.offset, want[i].offset);
            EXPECT_EQ(got.bandHeight, want[i].bandHeight);
            EXPECT_EQ(got.rasterMode, want[i].rasterMode);
            EXPECT_EQ(got.planeLetters, "CMYK");
            EXPECT_EQ(got.lines, want[i].lines);
            ASSERT_EQ(got.bands.size(), want[i].bands.size());
            for (size_t k = 0; k < got.bands.size(); k++) {
                SCOPED_TRACE("band record " + std::to_string(k));
                EXPECT_EQ(got.bands[k].offset, want[i].bands[k].offset);
                EXPECT_EQ(got.bands[k].band, want[i].bands[k].band);
                EXPECT_EQ(got.bands[k].skipBefore, want[i].bands[k].skipBefore);
                EXPECT_EQ(got.bands[k].planeBytes, want[i].bands[k].planeBytes);
                EXPECT_EQ(got.bands[k].planeOffsets, want[i].bands[k].planeOffsets);
            }
        }
    }
};

TEST_F(TwoPageStream, RebuildsEveryLineOfEveryPlane) {
    std::vector<StreamPage> pages;
    std::string error;
    ASSERT_TRUE(DecodeStream(b.bytes.data(), b.bytes.size(), sel, &pages, &error)) << error;
    ExpectStructure(pages);
    for (size_t i = 0; i < want.size() && i < pages.size(); i++) {
        ASSERT_EQ(pages[i].lineBytes.size(), 4u);
        for (int p = 0; p < 4; p++) {
            ASSERT_EQ(pages[i].lineBytes[p].size(), static_cast<size_t>(want[i].lines));
            for (int32_t line = 0; line < want[i].lines; line++) {
                auto it = want[i].lines4.find({p, line});
                Bytes expected = it == want[i].lines4.end() ? Bytes{} : it->second;
                EXPECT_EQ(pages[i].lineBytes[p][line], expected)
                    << "page " << i << " plane " << p << " line " << line;
            }
        }
    }
}

TEST_F(TwoPageStream, StructureAloneNeedsNoSelection) {
    std::vector<StreamPage> pages;
    std::string error;
    ASSERT_TRUE(DecodeStream(b.bytes.data(), b.bytes.size(), StreamSelection{}, &pages, &error))
        << error;
    ExpectStructure(pages);
    for (const StreamPage &page : pages)
        EXPECT_TRUE(page.lineBytes.empty());
}

// The selection must name the planes of the list, and its packing decides
// how a slot is read: the same bytes give other pixels under another packing.
TEST_F(TwoPageStream, SelectionDecidesHowPlanesAreRead) {
    std::vector<StreamPage> pages;
    std::string error;
    EXPECT_FALSE(DecodeStream(b.bytes.data(), b.bytes.size(), Selection({0, 0, 2}), &pages, &error));
    size_t lengthField = want[0].bands[0].offset + 7 + 3;  // behind the first page's skip
    EXPECT_EQ(error, "offset " + std::to_string(lengthField) +
                         ": expected a plane list of the selection's 3 planes, found one of 4");

    // K's 01 A4 A4 is five-level 44 44 44; read as six-level the byte A4
    // holds the high digits 1 0 1 and the low digits 0 1 1: pixels 3 1 4.
    ASSERT_TRUE(DecodeStream(b.bytes.data(), b.bytes.size(), Selection({0, 0, 2, 2}), &pages, &error))
        << error;
    EXPECT_EQ(pages[1].lineBytes[3][0], (Bytes{0x31, 0x43, 0x14}));
}

// Every cut of the stream decodes or fails cleanly: it succeeds exactly at
// the points where a page may end, and a failure names an offset inside the
// cut.
TEST_F(TwoPageStream, EveryPrefixEndsCleanlyOrNamesItsFault) {
    for (size_t n = 0; n <= b.bytes.size(); n++) {
        for (const StreamSelection &s : {sel, StreamSelection{}}) {
            std::vector<StreamPage> pages;
            std::string error;
            bool ok = DecodeStream(b.bytes.data(), n, s, &pages, &error);
            EXPECT_EQ(ok, cleanEnds.count(n) == 1) << "prefix " << n << ": " << error;
            if (!ok) {
                long at = ErrorOffset(error);
                EXPECT_GE(at, 0) << error;
                EXPECT_LE(at, static_cast<long>(n)) << error;
            }
        }
    }
}

// Random damage to a valid stream: the decoder returns, names an offset
// inside the input when it refuses, and what it accepts is consistent.  The
// sanitizer build checks that no byte outside the input is read.
TEST_F(TwoPageStream, SurvivesRandomDamage) {
    std::mt19937 rng(20240611);
    const uint8_t telling[] = {0x00, 0x01, 0x08, 0x10, 0x1B, 0x28, 0x46, 0x49, 0x4C,
                               0x65, 0x7F, 0x80, 0x81, 0xFF};
    for (int round = 0; round < 2500; round++) {
        Bytes s = b.bytes;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !s.empty(); e++) {
            size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: s[at] = static_cast<uint8_t>(rng()); break;
            case 1: s[at] = telling[rng() % sizeof telling]; break;
            case 2: s.insert(s.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
            default: s.erase(s.begin() + static_cast<long>(at)); break;
            }
        }
        for (const StreamSelection &choice : {sel, StreamSelection{}}) {
            std::vector<StreamPage> pages;
            std::string error;
            if (!DecodeStream(s.data(), s.size(), choice, &pages, &error)) {
                long at = ErrorOffset(error);
                ASSERT_GE(at, 0) << "round " << round << ": " << error;
                ASSERT_LE(at, static_cast<long>(s.size())) << "round " << round;
                continue;
            }
            for (const StreamPage &page : pages) {
                int32_t previous = -1;
                for (const StreamBand &band : page.bands) {
                    ASSERT_GT(band.band, previous) << "round " << round;
                    ASSERT_EQ(band.planeBytes.size(), page.planeLetters.size());
                    previous = band.band;
                }
                ASSERT_EQ(page.lines, page.bands.empty() ? 0 : (previous + 1) * page.bandHeight);
                ASSERT_EQ(page.lineBytes.size(), static_cast<size_t>(choice.planeCount));
                for (const auto &plane : page.lineBytes) {
                    ASSERT_EQ(plane.size(), static_cast<size_t>(page.lines));
                    for (const Bytes &line : plane)
                        ASSERT_LE(line.size(), static_cast<size_t>(kStreamMaxLineBytes));
                }
            }
        }
    }
}

// Forms that are valid although the two-page stream does not use them.
TEST(StreamDecodeForms, AcceptsEveryFormTheModuleWrites) {
    std::vector<StreamPage> pages;
    std::string error;

    EXPECT_TRUE(DecodeStream(nullptr, 0, StreamSelection{}, &pages, &error)) << error;
    EXPECT_TRUE(pages.empty());

    // A page without band data, then a one-plane page whose band follows a
    // skip split into a full skip and its remainder.
    StreamBuilder s;
    s.Preamble(8, 3).Preamble(16).Skip(32767).Skip(1).PlaneList("K").BandData(16, {{0xFF, 0x01}});
    ASSERT_TRUE(DecodeStream(s.bytes.data(), s.bytes.size(), StreamSelection{}, &pages, &error)) << error;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].rasterMode, 3);
    EXPECT_EQ(pages[0].lines, 0);
    EXPECT_TRUE(pages[0].planeLetters.empty());
    ASSERT_EQ(pages[1].bands.size(), 1u);
    EXPECT_EQ(pages[1].bands[0].band, 32768);
    EXPECT_EQ(pages[1].bands[0].skipBefore, 32768);
    EXPECT_EQ(pages[1].lines, 32769 * 16);

    // A selection sizes even a page without band data: no lines, each plane.
    StreamBuilder empty;
    empty.Preamble(8);
    ASSERT_TRUE(DecodeStream(empty.bytes.data(), empty.bytes.size(), Selection({0}), &pages, &error));
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].lineBytes.size(), 1u);
    EXPECT_TRUE(pages[0].lineBytes[0].empty());

    for (const char *list : {"K", "CMYK", "CMYKcm", "CMYKcmR", "CMYKcmRG"}) {
        StreamBuilder p;
        p.Preamble(8).PlaneList(list);
        for (size_t i = 0; list[i] != 0; i++)
            p.BandData(8, {{0x00, static_cast<uint8_t>(i + 1)}});
        std::vector<int> packing(std::string(list).size(), 0);
        ASSERT_TRUE(DecodeStream(p.bytes.data(), p.bytes.size(), Selection(packing), &pages, &error))
            << list << ": " << error;
        EXPECT_EQ(pages[0].planeLetters, list);
        EXPECT_EQ(pages[0].lineBytes.back()[0], Bytes{static_cast<uint8_t>(packing.size())});
    }
}

struct Malformed {
    std::string name;
    Bytes bytes;
    size_t offset;          // where the fault must be named
    std::string found;      // what the message must say was found there
    std::vector<int> packing;  // the selection; empty for none
};

// Builds the malformed streams; each row records the offset of its fault
// from the builder's size at that point.
std::vector<Malformed> MalformedStreams() {
    std::vector<Malformed> rows;
    auto row = [&rows](std::string name, StreamBuilder s, size_t at, std::string found,
                       std::vector<int> packing = {}) {
        rows.push_back({std::move(name), std::move(s.bytes), at, std::move(found), std::move(packing)});
    };
    StreamBuilder page;     // a page up to its plane list: I, J and L of "K"
    page.Preamble(8).PlaneList("K");
    const size_t data = page.bytes.size();  // where the first band data starts
    StreamBuilder s;

    row("data before the first page", StreamBuilder().Command('J', {0x08}), 0, "ESC ( J");
    row("stray byte before the first page", StreamBuilder().Raw({0x00}), 0, "1 byte");
    row("header cut short", StreamBuilder().Preamble(8).Raw({0x1B, 0x28, 0x4C, 0x01}), 12, "4 bytes");
    row("data cut short", StreamBuilder().Preamble(8).Raw({0x1B, 0x28, 0x4C, 0x04, 0x00, 0x43, 0x4D}),
        17, "2 bytes before the end of stream");
    row("no ESC", StreamBuilder().Raw({0x1C, 0x28, 0x49, 0x01, 0x00, 0x01}), 0, "0x1C");
    row("no parenthesis", StreamBuilder().Raw({0x1B, 0x5B, 0x49, 0x01, 0x00, 0x01}), 1, "0x5B");
    row("unknown letter", StreamBuilder().Preamble(8).Command('X', {}), 14, "0x58");
    row("lower-case letter of a known command", StreamBuilder().Preamble(8).Command('f', {}), 14, "0x66");

    row("I of length 2", StreamBuilder().Command('I', {0x01, 0x01}), 3, "length 2");
    row("I carrying 02", StreamBuilder().Command('I', {0x02}), 5, "0x02");
    row("J of length 0", StreamBuilder().Command('I', {0x01}).Command('J', {}), 9, "length 0");
    row("J carrying a height of 12", StreamBuilder().Preamble(12), 11, "0x0C");
    row("page without J", StreamBuilder().Command('I', {0x01}).PlaneList("K"), 6, "ESC ( L");
    row("r of length 1", StreamBuilder().Preamble(8).Command('r', {0x62}), 15, "length 1");
    row("r without 62", StreamBuilder().Preamble(8).Command('r', {0x61, 0x00}), 17, "0x61");
    row("r with mode 02", StreamBuilder().Preamble(8, 2), 18, "0x02");
    row("second r", StreamBuilder().Preamble(8, 0).Command('r', {0x62, 0x00}), 19, "ESC ( r");
    row("r behind the plane list", StreamBuilder(page).Command('r', {0x62, 0x00}), data, "ESC ( r");
    row("e of length 3", StreamBuilder().Preamble(8).Command('e', {0x00, 0x00, 0x01}), 15, "length 3");
    row("skip of 0 bands", StreamBuilder().Preamble(8).Skip(0), 17, "0");
    row("skip of 32768 bands", StreamBuilder().Preamble(8).Skip(32768), 17, "32768");
    row("skip that only a low-byte-first reading would allow", StreamBuilder().Preamble(8).Raw(
        {0x1B, 0x28, 0x65, 0x02, 0x00, 0x80, 0x01}), 17, "32769");
    row("L of length 5", StreamBuilder().Preamble(8).PlaneList("CMYKc"), 15, "length 5");
    row("L of length 0", StreamBuilder().Preamble(8).PlaneList(""), 15, "length 0");
    row("L with a wrong letter", StreamBuilder().Preamble(8).PlaneList("CMYk"), 20, "0x6B");
    row("L of one plane naming C", StreamBuilder().Preamble(8).PlaneList("C"), 17, "0x43");
    row("L for a selection of other planes", StreamBuilder(page), 15, "one of 1", {0, 0, 0, 0});

    s = StreamBuilder().Preamble(8);
    row("band data before the plane list", s.BandData(8, {{0x00, 0x01}}), 12, "ESC ( F");
    s = page;
    s.BandData(8, {{0x00, 0x01}});
    row("second plane list", StreamBuilder(s).PlaneList("K"), s.bytes.size(), "a second ESC ( L");
    row("skip behind the plane list", StreamBuilder(page).Skip(1), data, "ESC ( e");
    row("page ending behind the plane list", page, data, "end of stream");

    s = StreamBuilder().Preamble(8).Skip(5);
    row("short skip followed by a skip", StreamBuilder(s).Skip(1), s.bytes.size(), "ESC ( e");
    row("skip at the foot of a page", s, s.bytes.size(), "end of stream");
    row("skip followed by a new page", StreamBuilder(s).Preamble(8), s.bytes.size(), "ESC ( I");

    s = StreamBuilder().Preamble(8).PlaneList("CMYK").BandData(8, {}).BandData(8, {});
    const size_t midBand = s.bytes.size();
    row("page ending inside a band", s, midBand, "end of stream");
    row("new page inside a band", StreamBuilder(s).Preamble(8), midBand, "ESC ( I");
    row("skip inside a band", StreamBuilder(s).Skip(1), midBand, "ESC ( e");
    row("plane list inside a band", StreamBuilder(s).PlaneList("CMYK"), midBand, "ESC ( L");

    Bytes ends(7, 0x80);
    Bytes noEnd = ends;
    noEnd.insert(noEnd.end(), {0x00, 0x05});
    row("last slot without 0x80", StreamBuilder(page).Command('F', noEnd), data + 5 + noEnd.size(),
        "line slot without end mark 0x80");
    row("seven slots for a band of eight", StreamBuilder(page).Command('F', ends), data + 5 + 7,
        "line slot without end mark 0x80");
    Bytes past = ends;
    past.insert(past.end(), {0x03, 0x01, 0x02});
    row("literal unit running past the payload into the next command",
        StreamBuilder(page).Command('F', past).Preamble(8), data + 5 + 7,
        "literal unit cut short by the end of the input");
    Bytes repeatPast = ends;
    repeatPast.push_back(0xFE);
    row("repeat unit without its byte", StreamBuilder(page).Command('F', repeatPast).Preamble(8),
        data + 5 + 7, "repeat unit cut short by the end of the input");
    Bytes nine(9, 0x80);
    row("nine slots for a band of eight", StreamBuilder(page).Command('F', nine), data + 5 + 8,
        "1 further byte");
    Bytes tooLong;  // 128 bytes a unit: 129 units are 16,512 bytes, past the widest line
    for (int i = 0; i < 129; i++)
        tooLong.insert(tooLong.end(), {0x81, 0x00});
    tooLong.push_back(0x80);
    tooLong.insert(tooLong.end(), 7, 0x80);
    row("slot decoding to 16512 bytes", StreamBuilder(page).Command('F', tooLong),
        data + 5 + 2 * 128, "repeat unit overflows the output");

    Bytes badFive = {0x01, 0xF8, 0x00, 0x80};  // pair code 31 belongs to no pair
    badFive.insert(badFive.end(), 7, 0x80);
    row("five-level byte of an unused pair code", StreamBuilder(page).Command('F', badFive), data + 5,
        "packed byte holds a code the packer never writes", {1});
    Bytes badSix = {0x80, 0x01, 0x1B, 0x00, 0x80};  // low digits 27 are no three digits
    badSix.insert(badSix.end(), 6, 0x80);
    row("six-level byte of low digits 27", StreamBuilder(page).Command('F', badSix), data + 6,
        "packed byte holds a code the packer never writes", {2});
    return rows;
}

TEST(StreamDecodeErrors, NamesTheOffsetAndWhatStandsThere) {
    for (const Malformed &m : MalformedStreams()) {
        SCOPED_TRACE(m.name);
        std::vector<StreamPage> pages;
        std::string error;
        ASSERT_FALSE(DecodeStream(m.bytes.data(), m.bytes.size(), Selection(m.packing), &pages, &error));
        EXPECT_EQ(ErrorOffset(error), static_cast<long>(m.offset)) << error;
        EXPECT_NE(error.find(", found " + m.found), std::string::npos) << error;
    }
}

// What was read before a fault stays readable: whole pages, and the page cut
// short with the bands it had.
TEST(StreamDecodeErrors, KeepsThePagesBeforeTheFault) {
    StreamBuilder s;
    s.Preamble(8).PlaneList("K").BandData(8, {{0x00, 0x01}});
    s.Preamble(8).Skip(1).PlaneList("K").BandData(8, {{}, {0x00, 0x02}}).Skip(1);
    std::vector<StreamPage> pages;
    std::string error;
    ASSERT_FALSE(DecodeStream(s.bytes.data(), s.bytes.size(), Selection({0}), &pages, &error));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].lines, 8);
    EXPECT_EQ(pages[0].lineBytes[0][0], Bytes{0x01});
    EXPECT_EQ(pages[1].lines, 16);
    ASSERT_EQ(pages[1].lineBytes[0].size(), 16u);
    EXPECT_EQ(pages[1].lineBytes[0][9], Bytes{0x02});
}

TEST(StreamDecodeErrors, RefusesASelectionNoJobHas) {
    std::vector<StreamPage> pages;
    std::string error;
    StreamBuilder s;
    s.Preamble(8);
    StreamSelection nine;
    nine.planeCount = 9;
    EXPECT_FALSE(DecodeStream(s.bytes.data(), s.bytes.size(), nine, &pages, &error));
    EXPECT_EQ(error, "selection: expected 0 to 8 planes, found 9");
    EXPECT_FALSE(DecodeStream(s.bytes.data(), s.bytes.size(), Selection({0, 3}), &pages, &error));
    EXPECT_EQ(error, "selection: expected packing 0, 1 or 2 for plane 1, found 3");
}

// A stream of one page: skips of 32,767 as often as asked, then `rest`
// blank bands more and a band of one line in plane K.
Bytes FarBand(int bandHeight, int fullSkips, int rest) {
    StreamBuilder s;
    s.Preamble(bandHeight);
    for (int i = 0; i < fullSkips; i++)
        s.Skip(32767);
    if (rest > 0)
        s.Skip(rest);
    s.PlaneList("K").BandData(bandHeight, {{0x00, 0x01}});
    return s.bytes;
}

// Without a selection lines only have to keep to 32 bits; rebuilding keeps a
// record per line and refuses pages and streams beyond its limits.
TEST(StreamDecodeLimits, LinesStayWithinTheirBounds) {
    std::vector<StreamPage> pages;
    std::string error;

    const long bandData = 5 + 2 + 16;  // the band FarBand ends with, where the fault lies

    // 4,096 full skips put the band at 134,213,632: its end, line
    // 2,147,418,128, is a 32-bit line number; one skip more is not.
    Bytes edge = FarBand(16, 4096, 0);
    ASSERT_TRUE(DecodeStream(edge.data(), edge.size(), StreamSelection{}, &pages, &error)) << error;
    EXPECT_EQ(pages[0].lines, 2147418128);
    Bytes beyond = FarBand(16, 4097, 0);
    EXPECT_FALSE(DecodeStream(beyond.data(), beyond.size(), StreamSelection{}, &pages, &error));
    EXPECT_EQ(ErrorOffset(error), static_cast<long>(beyond.size()) - bandData) << error;

    // As many whole bands of 16 lines as the longest page holds, the last
    // one with data; one band more is refused before its lines are made.
    const int bands = kStreamMaxPageLines / 16;
    const int32_t fullLines = bands * 16;
    Bytes full = FarBand(16, (bands - 1) / 32767, (bands - 1) % 32767);
    ASSERT_TRUE(DecodeStream(full.data(), full.size(), Selection({0}), &pages, &error)) << error;
    ASSERT_EQ(pages[0].lines, fullLines);
    EXPECT_EQ(pages[0].lineBytes[0].size(), static_cast<size_t>(fullLines));
    EXPECT_EQ(pages[0].lineBytes[0][fullLines - 16], Bytes{0x01});
    Bytes over = FarBand(16, bands / 32767, bands % 32767);
    EXPECT_FALSE(DecodeStream(over.data(), over.size(), Selection({0}), &pages, &error));
    EXPECT_EQ(ErrorOffset(error), static_cast<long>(over.size()) - bandData) << error;
    EXPECT_NE(error.find("a page of at most 472440 lines (20 m at 600 dpi) to rebuild"), std::string::npos)
        << error;
    EXPECT_TRUE(DecodeStream(over.data(), over.size(), StreamSelection{}, &pages, &error)) << error;

    // Two full pages use the stream's whole budget; a third page's first
    // band is refused.
    Bytes two = full;
    two.insert(two.end(), full.begin(), full.end());
    ASSERT_TRUE(DecodeStream(two.data(), two.size(), Selection({0}), &pages, &error)) << error;
    Bytes three = two;
    three.insert(three.end(), full.begin(), full.end());
    EXPECT_FALSE(DecodeStream(three.data(), three.size(), Selection({0}), &pages, &error));
    EXPECT_EQ(ErrorOffset(error), static_cast<long>(three.size()) - bandData) << error;
}

// PackBits that decodes to n bytes of value, in repeat units of 128.
Bytes RepeatCode(int n, uint8_t value) {
    Bytes code;
    for (; n > 0; n -= 128) {
        int run = n < 128 ? n : 128;
        code.push_back(static_cast<uint8_t>(257 - run));
        code.push_back(value);
    }
    return code;
}

// A line as wide as the module codes decodes, plain or packed; wider is
// refused at its slot, however few code bytes claim it.
TEST(StreamDecodeLimits, LinesAreNoWiderThanTheModuleCodes) {
    const int widest = kStreamMaxLineBytes;
    // A six-level group 0x0D 0x0D unpacks to six pixels of 1: 0x11 0x11 0x11.
    const int groups = widest / 3;
    struct Case {
        const char *name;
        std::vector<int> packing;
        Bytes slot;
        size_t decoded;  // bytes of the line; 0 when it is refused
    };
    const Case cases[] = {
        {"plain, the widest line", {0}, RepeatCode(widest, 0x11), static_cast<size_t>(widest)},
        {"plain, one byte wider", {0}, RepeatCode(widest + 1, 0x11), 0},
        {"plain, 2,560 bytes wider in 20 code bytes more", {0}, RepeatCode(widest + 2560, 0x11), 0},
        {"six-level, the widest whole groups", {2}, RepeatCode(2 * groups, 0x0D), 3u * groups},
        {"six-level, one group wider", {2}, RepeatCode(2 * groups + 2, 0x0D), 0},
    };
    const long slotAt = 6 + 6 + 6 + 5;  // behind ESC ( I, J, L and the ESC ( F header
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder s;
        s.Preamble(8).PlaneList("K").BandData(8, {c.slot});
        std::vector<StreamPage> pages;
        std::string error;
        const bool ok = DecodeStream(s.bytes.data(), s.bytes.size(), Selection(c.packing), &pages, &error);
        ASSERT_EQ(ok, c.decoded > 0) << error;
        if (ok) {
            EXPECT_EQ(pages[0].lineBytes[0][0], Bytes(c.decoded, 0x11));
            continue;
        }
        EXPECT_GE(ErrorOffset(error), slotAt) << error;
        EXPECT_LT(ErrorOffset(error), slotAt + static_cast<long>(c.slot.size())) << error;
        EXPECT_NE(error.find("at most 16384 bytes"), std::string::npos) << error;
    }
}

}  // namespace
