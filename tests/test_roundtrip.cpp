// Random pages through the module and back through the printer-side decoder:
// every plane's pixels inside its range come back exactly.
#include <gtest/gtest.h>

#include <random>

#include "inkband/planes.h"
#include "job_harness.h"
#include "stream.h"

namespace {

// Drives random page lines through Job, gathers what it writes in job.stream, decodes that with
// DecodeStream and compares the result line by line. PlanesOf turns a Selection into the plane
// count, depth and packing that the line generator and the decoder share, while Expected or
// Trimmed gives the bytes a line must come back as. A job has to be started, then each page
// opened, fed its lines from the top down and ended before the stream is decoded. The group number
// just names the failing case in messages.
struct Config {
    Selection sel;
    int group;
};

// One selection for each plane group, and the four-plane override.
const Config kConfigs[] = {
    {{237, 0, 0, 0}, 1},   {{237, 0, 0, 10}, 2},  {{237, 0, 0, 15}, 3},  {{237, 0, 1, 15}, 4},
    {{237, 28, 0, 0}, 5},  {{237, 16, 0, 0}, 6},  {{237, 26, 0, 0}, 7},  {{237, 26, 0, 10}, 8},
    {{237, 29, 0, 0}, 9},  {{237, 29, 0, 15}, 10}, {{238, 26, 0, 5}, 11},
    {{237, 0, 0, 0, 0, 0, 1}, 0},
};

// The planes of a selection.
struct Planes {
    int count = 0;
    uint32_t formats[8] = {};
    StreamSelection decode;
    int bits = 1;
};

Planes PlanesOf(const Selection &s)
{
    Planes p;
    p.count = OutputPlanesOf(s.model, s.mediaType, s.planeSetFlag, s.qualityCode, s.fourPlane, p.formats);
    p.decode.planeCount = p.count;
    // The decoder's packing codes: 0 for a plain plane, 1 for five-level and 2 for six-level
    // packing. They must match the formats, since the same bytes unpack to other pixels under
    // another code.
    for (int i = 0; i < p.count; i++)
        p.decode.packing[i] = PLANE_PACKED(p.formats[i]) ? (PLANE_LEVELS(p.formats[i]) == 5 ? 1 : 2) : 0;
    // The depth of plane 0 stands for all planes of the selection; rows are built and cut with
    // this one value.
    p.bits = PLANE_BITS(p.formats[0]);
    return p;
}

// A plane line of random pixels below `levels`, mostly blank with runs.
Bytes RandomRow(std::mt19937 &rng, int pixels, int bits, int levels)
{
    // Rounds up to whole bytes: 5 pixels of 2 bits are 10 bits and take 2 bytes.
    Bytes row(static_cast<size_t>((pixels * bits + 7) / 8));
    int perByte = 8 / bits;
    int value = 0;
    for (int x = 0; x < pixels; x++) {
        // The value is kept with a chance of 7 in 8, so runs average about 8 pixels. It starts at
        // 0, which leaves the row blank up to the first change.
        if (rng() % 8 == 0)                 // change value now and then: runs
            value = rng() % 3 == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(levels));
        // The leftmost pixel sits in the highest bits: at 2 bits, pixel 5 is the second of byte 1
        // and is shifted by 8 - 2 * 2 = 4.
        int shift = 8 - bits * (x % perByte + 1);
        row[static_cast<size_t>(x / perByte)] |= static_cast<uint8_t>(value << shift);
    }
    return row;
}

// The line as the printer should see it: pixels outside the range cleared,
// trailing zero bytes dropped.
Bytes Expected(const Bytes &row, int bits, int first, int end)
{
    Bytes out = row;
    int perByte = 8 / bits;
    // Runs over the padding pixels of the last byte too, so they are cleared along with the right
    // margin.
    for (int x = 0; x < static_cast<int>(row.size()) * perByte; x++) {
        if (x >= first && x < end)
            continue;
        int shift = 8 - bits * (x % perByte + 1);
        // At 2 bits, pixel 1 has shift 4, so the mask is 0xCF and its three neighbours stay as
        // they are.
        out[static_cast<size_t>(x / perByte)] &= static_cast<uint8_t>(~(((1 << bits) - 1) << shift));
    }
    // A line with no ink left becomes empty, the same as a line that was not handed over.
    while (!out.empty() && out.back() == 0)
        out.pop_back();
    return out;
}

Bytes Trimmed(Bytes b)
{
    while (!b.empty() && b.back() == 0)
        b.pop_back();
    return b;
}

TEST(RoundTrip, RandomPagesInEveryConfigurationAndBothSequences)
{
    // The fixed seed makes a failure repeatable; adding or removing a draw changes all the cases
    // after it.
    std::mt19937 rng(20261214);
    for (const Config &config : kConfigs) {
        for (int16_t alternate : {int16_t{0}, int16_t{1}}) {
            Selection sel = config.sel;
            sel.alternate = alternate;
            sel.rasterMode = static_cast<uint16_t>(rng() % 3 == 0 ? 10 : rng() % 4);
            Planes planes = PlanesOf(sel);
            // With a plane count of 0 the decoder would rebuild no lines and the comparison loops
            // below would check nothing.
            ASSERT_GT(planes.count, 0) << config.group;
            Job job;
            ASSERT_EQ(job.Start(sel), OUTPUT_OK) << config.group;

            const int pages = 2;
            // expected[page][plane][line]
            std::vector<std::vector<std::vector<Bytes>>> expected(pages);
            for (int page = 0; page < pages; page++) {
                ASSERT_EQ(job.Page(), OUTPUT_OK);
                int width = 1 + static_cast<int>(rng() % 700);
                int lines = 1 + static_cast<int>(rng() % 120);
                // Starts all lines as empty, which is the right answer for skipped lines, planes
                // without a row and margins that leave no pixels.
                expected[page].assign(static_cast<size_t>(planes.count), std::vector<Bytes>(static_cast<size_t>(lines)));
                for (int y = 0; y < lines; y++) {
                    if (rng() % 4 == 0)
                        continue;   // a line never handed over
                    std::vector<Bytes> rows;
                    for (int i = 0; i < planes.count; i++)
                        rows.push_back(rng() % 3 == 0 ? Bytes{}
                                       : RandomRow(rng, width, planes.bits, PLANE_LEVELS(planes.formats[i])));
                    LineOf line(y, rows, planes.bits);
                    for (int i = 0; i < planes.count; i++) {
                        if (rows[static_cast<size_t>(i)].empty())
                            continue;
                        PlaneLine &pl = line.line.planeLines[i];
                        // The byte count cannot tell the width: 5 and 8 pixels of 2 bits both take
                        // 2 bytes.
                        pl.width = static_cast<int16_t>(width);
                        pl.leftSkip = static_cast<int16_t>(rng() % 4 == 0 ? rng() % 40 : 0);
                        pl.rightSkip = static_cast<int16_t>(rng() % 4 == 0 ? rng() % 40 : 0);
                        // Margins can meet or cross on a narrow line: width 30 with skips 20 and
                        // 15 gives end 15, left of the first pixel, so the line is expected blank.
                        int end = width - pl.rightSkip;
                        if (pl.leftSkip < end)
                            expected[page][static_cast<size_t>(i)][static_cast<size_t>(y)] =
                                Expected(rows[static_cast<size_t>(i)], planes.bits, pl.leftSkip, end);
                    }
                    int16_t r = -1;
                    job.Line(line, &r);
                    ASSERT_EQ(r, OUTPUT_OK);
                }
                int16_t r = -1;
                job.EndPage(alternate != 0, &r);
                ASSERT_EQ(r, OUTPUT_OK);
            }
            // In this sequence both pages were ended with true, so the job still needs a closing
            // call with false and no page open.
            if (alternate) {
                int16_t r = -1;
                job.EndPage(false, &r);   // ends the job, writes nothing
                ASSERT_EQ(r, OUTPUT_OK);
            }

            std::vector<StreamPage> decoded;
            std::string error;
            ASSERT_TRUE(DecodeStream(job.stream.data(), job.stream.size(), planes.decode, &decoded, &error))
                << "group " << config.group << ": " << error;
            ASSERT_EQ(decoded.size(), static_cast<size_t>(pages));
            for (int page = 0; page < pages; page++) {
                const StreamPage &d = decoded[static_cast<size_t>(page)];
                // The conditional applies to the whole "or": 8 for a bandKey of 300 or the
                // alternate sequence, otherwise 16.
                EXPECT_EQ(d.bandHeight, sel.bandKey == 300 || alternate ? 8 : 16);
                for (int i = 0; i < planes.count; i++) {
                    const auto &want = expected[static_cast<size_t>(page)][static_cast<size_t>(i)];
                    for (size_t y = 0; y < want.size(); y++) {
                        // The decoded page ends with its last band that has data, so it can be
                        // shorter than the page sent. With bands of 16, a page of 20 lines whose
                        // last four are blank decodes to at most 16 lines; the missing ones must
                        // be expected blank.
                        Bytes got = y < static_cast<size_t>(d.lines) && !d.lineBytes.empty()
                                    ? Trimmed(d.lineBytes[static_cast<size_t>(i)][y]) : Bytes{};
                        ASSERT_EQ(got, want[y]) << "group " << config.group << " alternate " << alternate
                                                << " page " << page << " plane " << i << " line " << y;
                    }
                }
            }
        }
    }
}

TEST(RoundTrip, OneCallOfMoreThanSixteenBlocksArrivesWhole)
{
    // Eight six-level planes, lines of 12,160 pixels that hardly compress:
    // the band of lines 0-14 and, after the gap to line 31, the band that
    // line fills leave in one call.
    Selection sel{237, 26, 0, 10};
    Planes planes = PlanesOf(sel);
    // The arrays and loops below are sized for exactly eight planes.
    ASSERT_EQ(planes.count, 8);
    Job job;
    ASSERT_EQ(job.Start(sel), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    std::mt19937 rng(7);
    auto row = [&] {
        Bytes b(6080);   // packs to 4,054 bytes: at most 4,087 of code
        for (uint8_t &v : b)
            v = static_cast<uint8_t>((rng() % 6) << 4 | (rng() % 6));
        // Sets the low bit of the first pixel, so it is inked and the span starts at pixel 0. The
        // value stays below six: 0, 2 and 4 become 1, 3 and 5.
        b[0] |= 0x10;
        return b;
    };
    std::vector<std::vector<Bytes>> sent(8, std::vector<Bytes>(32));
    int most = 0;
    for (int32_t y : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31}) {
        std::vector<Bytes> rows;
        for (int i = 0; i < 8; i++)
            rows.push_back(row());
        LineOf line(y, rows, 4);
        for (int i = 0; i < 8; i++)
            sent[static_cast<size_t>(i)][static_cast<size_t>(y)] = Trimmed(rows[static_cast<size_t>(i)]);
        void *out = nullptr;
        // Calls the module directly instead of through job.Line, because the segment count of each
        // single call is needed. The list is copied into the stream before OutputComplete is
        // called for it.
        ASSERT_EQ(OutputProduceTwo(&job.handle, &line.line, &out), OUTPUT_OK) << y;
        const OutputList *list = static_cast<OutputList *>(out);
        most = std::max<int>(most, list->segmentCount);
        Bytes bytes = ListBytes(list);
        job.stream.insert(job.stream.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(OutputComplete(&job.handle), OUTPUT_OK);
    }
    job.EndPage();
    // Guards the premise: without it the test could pass although no call had gone beyond sixteen
    // segments.
    EXPECT_GT(most, 16);

    std::vector<StreamPage> decoded;
    std::string error;
    ASSERT_TRUE(DecodeStream(job.stream.data(), job.stream.size(), planes.decode, &decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), 1u);
    for (size_t i = 0; i < 8; i++)
        for (size_t y = 0; y < 32; y++)
            ASSERT_EQ(Trimmed(decoded[0].lineBytes[i][y]), sent[i][y]) << "plane " << i << " line " << y;
}

}  // namespace
