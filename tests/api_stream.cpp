// The printer stream of whole pages, byte for byte, through the entry points.
#include <gtest/gtest.h>

#include "job_harness.h"

namespace {

const Bytes kPreamble8 = Hex("1B 28 49 01 00 01 1B 28 4A 01 00 08");
const Bytes kPreamble16 = Hex("1B 28 49 01 00 01 1B 28 4A 01 00 10");
const Bytes kListK = Hex("1B 28 4C 01 00 4B");

// One step of a page: a line (plane bytes) and the bytes its call hands back.
struct Step {
    int32_t line;
    std::string plane;   // hex; empty for a null plane
    std::string out;     // hex of the listed bytes
};

// One 1-bit plane, 8-line bands: a page walked line by line.
TEST(Stream, LinesFillSlotsAndBandsLeaveWhenFullOrCrossed)
{
    const Step steps[] = {
        // slot 0: zero run of one byte, then 0F, then F0; the first call writes the preamble
        {0, "00 0F F0 00", "1B 28 49 01 00 01 1B 28 4A 01 00 08"},
        // slot 3: three zero bytes and 07
        {3, "00 00 00 07", ""},
        // the gap to line 12 emits the band of lines 0-7; the line goes to slot 4
        {12, "FF FF FF FF",
         "1B 28 4C 01 00 4B 1B 28 46 12 00 00 00 00 0F 00 F0 80 80 80 FE 00 00 07 80 80 80 80 80"},
        // a blank line changes nothing but the current line
        {13, "00 00 00 00", ""},
        // slot 7 fills the band
        {15, "81 00 00 00", "1B 28 46 0E 00 80 80 80 80 00 FF FE FF 80 80 80 00 81 80"},
        // three blank bands are counted, not written
        {40, "01 00 00 00", ""},
    };
    Job job;
    ASSERT_EQ(job.Start(OneBitK()), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    for (const Step &s : steps) {
        LineOf line(s.line, {Hex(s.plane)});
        int16_t r = -1;
        EXPECT_EQ(job.Line(line, &r), Hex(s.out)) << "line " << s.line;
        EXPECT_EQ(r, OUTPUT_OK);
    }
    // The page end writes the last band after the three blank ones.
    EXPECT_EQ(job.EndPage(), Cat({Hex("1B 28 65 02 00 00 03 1B 28 46 0A 00 00 01"), Repeat(0x80, 8)}));
}

Bytes PageOf(const Selection &sel, std::initializer_list<std::pair<int32_t, Bytes>> lines,
             int bitsPerPixel = 1)
{
    Job job;
    EXPECT_EQ(job.Start(sel), OUTPUT_OK);
    EXPECT_EQ(job.Page(), OUTPUT_OK);
    for (const auto &l : lines) {
        LineOf line(l.first, {l.second}, bitsPerPixel);
        job.Line(line);
    }
    job.EndPage();
    return job.stream;
}

TEST(Stream, FirstLineOfPageLandsAtItsOwnNumber)
{
    Selection s = OneBitK();
    // Line 10 with 8-line bands: one blank band above, slot 2.
    EXPECT_EQ(PageOf(s, {{10, Hex("80 00 00 00")}}),
              Cat({kPreamble8, Hex("1B 28 65 02 00 00 01"), kListK,
                   Hex("1B 28 46 0A 00 80 80 00 80 80 80 80 80 80 80")}));
    // With 16-line bands: slot 10 of the first band.
    s.bandKey = 0;
    EXPECT_EQ(PageOf(s, {{10, Hex("80 00 00 00")}}),
              Cat({kPreamble16, kListK, Hex("1B 28 46 12 00"), Repeat(0x80, 10), Hex("00 80 80"),
                   Repeat(0x80, 5)}));
}

TEST(Stream, SlotCodesOfSpans)
{
    struct Case {
        const char *what;
        std::string plane;
        int16_t leftSkip, rightSkip;
        std::string slot;   // empty: the plane is blank
    } cases[] = {
        {"skips cut the range to pixels 8-23", "FF FF FF FF", 8, 8, "00 00 00 FF 00 FF"},
        {"pixels outside the range print blank", "FF 00 00 FF", 8, 8, ""},
        {"a right skip past the left skip is an empty range", "FF FF FF FF", 20, 20, ""},
        {"width equal to left skip", "FF FF FF FF", 32, 0, ""},
        {"a negative left skip is refused", "FF FF FF FF", -1, 0, ""},
        {"a span ending inside a byte", "00 01 FF F0", 0, 0, "00 00 00 01 00 FF 00 F0"},
    };
    for (const Case &c : cases) {
        Job job;
        ASSERT_EQ(job.Start(OneBitK()), OUTPUT_OK);
        ASSERT_EQ(job.Page(), OUTPUT_OK);
        LineOf line(0, {Hex(c.plane)});
        line.line.planeLines[0].leftSkip = c.leftSkip;
        line.line.planeLines[0].rightSkip = c.rightSkip;
        job.Line(line);
        Bytes expected = kPreamble8;
        if (!c.slot.empty()) {
            Bytes slot = Hex(c.slot);
            Bytes payload = Cat({slot, Repeat(0x80, 8)});
            expected = Cat({kPreamble8, kListK, Hex("1B 28 46"),
                            {static_cast<uint8_t>(payload.size()), 0}, payload});
        }
        EXPECT_EQ(job.EndPage(), Bytes(expected.begin() + 12, expected.end())) << c.what;
    }
}

TEST(Stream, NullPlaneAndBlankLinesWriteOnlyThePreamble)
{
    Job job;
    ASSERT_EQ(job.Start(OneBitK()), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    LineOf nullPlane(0, {Bytes{}});
    EXPECT_EQ(job.Line(nullPlane), kPreamble8);
    LineOf blank(5, {Hex("00 00 00 00")});
    EXPECT_EQ(job.Line(blank), Bytes{});
    EXPECT_EQ(job.EndPage(), Bytes{});
}

TEST(Stream, LinesAtOrAboveTheLastLineWithDataTakeTheNextSlot)
{
    // Line 22, then 20, then 20 again: slots 6, 7 and then a new band.
    EXPECT_EQ(PageOf(OneBitK(), {{22, Hex("80")}, {20, Hex("40")}, {20, Hex("20")}}),
              Cat({kPreamble8, Hex("1B 28 65 02 00 00 02"), kListK,
                   Hex("1B 28 46 0C 00 80 80 80 80 80 80 00 80 80 00 40 80"),
                   Hex("1B 28 46 0A 00 00 20"), Repeat(0x80, 8)}));
}

TEST(Stream, PreambleFollowsTheRasterModeOfThePage)
{
    struct Case { uint16_t selector; std::string r; } cases[] = {
        {10, ""}, {1, "1B 28 72 02 00 62 01"}, {2, "1B 28 72 02 00 62 03"},
        {0, "1B 28 72 02 00 62 00"}, {3, "1B 28 72 02 00 62 00"}, {65535, "1B 28 72 02 00 62 00"},
    };
    for (const Case &c : cases) {
        Job job;
        Selection s = OneBitK();
        s.rasterMode = 99;   // only the page's settings count
        ASSERT_EQ(job.Start(s), OUTPUT_OK);
        job.settings.rasterModeSelector = c.selector;
        ASSERT_EQ(job.Page(), OUTPUT_OK);
        LineOf blank(0, {Hex("00")});
        EXPECT_EQ(job.Line(blank), Cat({kPreamble8, Hex(c.r)})) << c.selector;
    }
}

TEST(Stream, PackedPlanesAreCodedFromTheStartOfTheirGroup)
{
    // Four six-level planes, 4 bits per pixel, 16-line bands.
    Selection s{237, 0, 0, 10, 0, 0, 0, 10};
    Job job;
    ASSERT_EQ(job.Start(s), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    LineOf line(0, {Hex("00 00 00 12 34 50 00 00"), Hex("10 00 00 00 00 00 00 00"),
                    Hex("00 00 00 00 00 00 00 00"), Hex("00 00 00 00 00 00 05 50")}, 4);
    EXPECT_EQ(job.Line(line), kPreamble16);
    auto band = [](const std::string &slot0) {
        Bytes payload = Cat({Hex(slot0), Repeat(0x80, 15)});
        return Cat({Hex("1B 28 46"), {static_cast<uint8_t>(payload.size()), 0}, payload});
    };
    EXPECT_EQ(job.EndPage(), Cat({Hex("1B 28 4C 04 00 43 4D 59 4B"), band("FF 00 01 2F CF 80"),
                                  band("01 09 00 80"), Hex("1B 28 46 00 00"),
                                  band("FD 00 01 68 00 80")}));
}

TEST(Stream, PageEnds)
{
    Selection s = OneBitK();
    s.bandKey = 0;
    // The last data line fills its band: the page end writes nothing.
    {
        Job job;
        ASSERT_EQ(job.Start(s), OUTPUT_OK);
        ASSERT_EQ(job.Page(), OUTPUT_OK);
        LineOf line(15, {Hex("80")});
        EXPECT_FALSE(job.Line(line).empty());
        EXPECT_EQ(job.EndPage(), Bytes{});
    }
    // Five slots of sixteen, then many blank lines: one band, no skip.
    {
        Job job;
        ASSERT_EQ(job.Start(s), OUTPUT_OK);
        ASSERT_EQ(job.Page(), OUTPUT_OK);
        for (int32_t n = 0; n < 5; n++) {
            LineOf line(n, {Hex("C0")});
            job.Line(line);
        }
        LineOf blank(100000, {Hex("00")});
        job.Line(blank);
        Bytes payload = Cat({Hex("00 C0 80 00 C0 80 00 C0 80 00 C0 80 00 C0 80"), Repeat(0x80, 11)});
        EXPECT_EQ(job.EndPage(), Cat({kListK, Hex("1B 28 46 1A 00"), payload}));
    }
}

TEST(Stream, FormFeedHandsBackTheReplyHolderOfTheSameList)
{
    Selection s = OneBitK();
    s.alternate = 1;
    Job job;
    ASSERT_EQ(job.Start(s), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    LineOf line(0, {Hex("80")});
    void *list = nullptr;
    ASSERT_EQ(OutputProduceTwo(&job.handle, &line.line, &list), OUTPUT_OK);
    ASSERT_EQ(OutputComplete(&job.handle), OUTPUT_OK);
    void *reply = nullptr;
    ASSERT_EQ(OutputFormFeed(&job.handle, &reply), OUTPUT_OK);
    const OutputReply *holder = static_cast<OutputReply *>(reply);
    EXPECT_EQ(holder->listAddr, list);
    EXPECT_EQ(holder->listHandle, list);
    EXPECT_EQ(ListBytes(holder->listAddr), Cat({kListK, Hex("1B 28 46 0A 00 00 80"), Repeat(0x80, 8)}));
    EXPECT_EQ(OutputComplete(&job.handle), OUTPUT_OK);
}

TEST(Stream, LongSkipsAreSplitAt32767Bands)
{
    struct Case { int32_t bands; std::string skips; } cases[] = {
        {32767, "1B 28 65 02 00 7F FF"},
        {32768, "1B 28 65 02 00 7F FF 1B 28 65 02 00 00 01"},
        {65534, "1B 28 65 02 00 7F FF 1B 28 65 02 00 7F FF"},
        {65536, "1B 28 65 02 00 7F FF 1B 28 65 02 00 7F FF 1B 28 65 02 00 00 02"},
    };
    for (const Case &c : cases) {
        // The first line of band n lies below n blank bands.
        EXPECT_EQ(PageOf(OneBitK(), {{c.bands * 8, Hex("80")}}),
                  Cat({kPreamble8, Hex(c.skips), kListK, Hex("1B 28 46 0A 00 00 80"),
                       Repeat(0x80, 8)}))
            << c.bands;
    }
}

TEST(Stream, LineNumbersAnywhereInThe32BitRange)
{
    // Numbers far apart, back near the top, and wrapping: every call
    // succeeds and the page ends cleanly.
    const int32_t numbers[] = {2147483647, -2147483647 - 1, 0, -5, 1000000000, 7};
    Job job;
    ASSERT_EQ(job.Start(OneBitK()), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    for (int32_t n : numbers) {
        LineOf line(n, {Hex("80")});
        int16_t r = -1;
        job.Line(line, &r);
        EXPECT_EQ(r, OUTPUT_OK) << n;
    }
    int16_t r = -1;
    job.EndPage(false, &r);
    EXPECT_EQ(r, OUTPUT_OK);
}

TEST(Stream, AGapOfTwoBillionLinesIsOneRunOfSkips)
{
    // Line 2^31 - 2 as the first line lies below 268,435,455 blank bands
    // (8,192 skips of 32,767 and one of 8,191) and lands in slot 6.
    Job job;
    ASSERT_EQ(job.Start(OneBitK()), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    LineOf line(2147483646, {Hex("80")});
    job.Line(line);
    job.EndPage();
    Bytes expected = kPreamble8;
    for (int i = 0; i < 8192; i++)
        expected = Cat({expected, Hex("1B 28 65 02 00 7F FF")});
    expected = Cat({expected, Hex("1B 28 65 02 00 1F FF"), kListK, Hex("1B 28 46 0A 00"),
                    Repeat(0x80, 6), Hex("00 80 80 80")});
    EXPECT_EQ(job.stream, expected);
}

}  // namespace
