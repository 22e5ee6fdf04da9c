// Band output from inside: room in the output blocks, bands that span
// blocks, the slot-code bound, and memory running out mid-call.
#include <gtest/gtest.h>

#include "band_emit.h"
#include "band_chain.h"
#include "band_commands.h"
#include "seam_test.h"

namespace {

using OutputTest = SeamTest;

// A 1-bit line of n bytes with no two equal neighbours and the last pixel
// of every byte set: its slot code is 00 AB and one literal run of n - 1
// bytes, 2 + (n - 1) + ceil((n - 1) / 128) bytes.
Bytes Incompressible(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = i % 2 ? 0x55 : 0xAB;
    return b;
}

int32_t IncompressibleCode(int32_t n) { return 2 + (n - 1) + (n - 1 + 127) / 128; }

TEST_F(OutputTest, UnitsFitUpTo32767BytesAndNeverSplit)
{
    Job job;
    ASSERT_EQ(job.Start(Selection{237, 26, 0, 10}), OUTPUT_OK);   // eight planes
    OutputContext *ctx = Ctx(job);
    struct Case {
        const char *what;
        int32_t used;
        int32_t size;   // 0: the plane list of 8 planes; -1: a skip
        bool newBlock;
    } cases[] = {
        {"exactly fitting", 32767 - 100, 100, false},
        {"one byte over", 32767 - 99, 100, true},
        {"plane list ends at 32,767", 32754, 0, false},
        {"plane list does not fit", 32756, 0, true},
        {"skip fits", 32760, -1, false},
        {"skip does not fit", 32761, -1, true},
    };
    for (const Case &c : cases) {
        ResetOutputChain(ctx);
        OutputBlock *first = &ctx->firstBlock;
        first->writePos = first->base + c.used;
        OutputBlock *node = c.size > 0  ? EnsureRoom(ctx, first, c.size)
                          : c.size == 0 ? WritePlaneList(ctx, 8, first)
                                        : WriteSkipCommands(ctx, 5, first);
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_EQ(node != first, c.newBlock) << c.what;
        if (c.size <= 0) {
            int32_t written = c.size == 0 ? 13 : 7;
            EXPECT_EQ(node->writePos - node->base, (c.newBlock ? 0 : c.used) + written) << c.what;
        }
        ReleaseOutputChain(ctx);
        EXPECT_EQ(first->nextHandle, nullptr);
        EXPECT_NE(first->dataHandle, nullptr) << "the first block stays";
    }
}

TEST_F(OutputTest, BandDataContinuesInTheNextBlockWithTheWholeLength)
{
    Selection s = OneBitK();
    s.bandKey = 0;   // 16-line bands
    Job job;
    ASSERT_EQ(job.Start(s), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    const int32_t n = 2100, slot = IncompressibleCode(n) + 1;
    Bytes row = Incompressible(n);
    for (int32_t k = 0; k < 15; k++) {
        LineOf line(k, {row});
        job.Line(line);
    }
    LineOf last(15, {row});
    void *out = nullptr;
    ASSERT_EQ(OutputProduceTwo(&job.handle, &last.line, &out), OUTPUT_OK);
    const OutputList *list = static_cast<OutputList *>(out);
    ASSERT_EQ(list->segmentCount, 2);
    // ESC ( L and the band header, then fifteen slots; the sixteenth does
    // not fit and opens the next block.
    EXPECT_EQ(list->segmentTable[0].length, 6 + 5 + 15 * slot);
    EXPECT_EQ(list->segmentTable[1].length, slot);
    Bytes bytes = ListBytes(list);
    EXPECT_EQ(bytes[9] | bytes[10] << 8, 16 * slot);
    for (int32_t k = 0; k < 16; k++)
        EXPECT_EQ(bytes[static_cast<size_t>(11 + k * slot + slot - 1)], 0x80) << k;
    EXPECT_EQ(OutputComplete(&job.handle), OUTPUT_OK);
    EXPECT_EQ(Ctx(job)->firstBlock.nextHandle, nullptr);
}

TEST_F(OutputTest, ALineWhoseSlotCodeWouldNotFitIsRefusedWhole)
{
    struct Case { int32_t bytes; bool fits; } cases[] = {{4061, true}, {4062, false}};
    for (const Case &c : cases) {
        ASSERT_EQ(IncompressibleCode(c.bytes), c.fits ? OUTPUT_SLOT_CODE_LIMIT : OUTPUT_SLOT_CODE_LIMIT + 1);
        Job job;
        ASSERT_EQ(job.Start(OneBitK()), OUTPUT_OK);
        ASSERT_EQ(job.Page(), OUTPUT_OK);
        long before = MemTestLiveBlocks();
        LineOf line(3, {Incompressible(static_cast<size_t>(c.bytes))});
        void *out = reinterpret_cast<void *>(0x1);
        int16_t r = OutputProduceTwo(&job.handle, &line.line, &out);
        OutputContext *ctx = Ctx(job);
        if (c.fits) {
            EXPECT_EQ(r, OUTPUT_OK);
            EXPECT_EQ(ctx->planes[0].lineLength[3], OUTPUT_SLOT_CODE_LIMIT);
            continue;
        }
        EXPECT_EQ(r, OUTPUT_REFUSED);
        EXPECT_EQ(out, reinterpret_cast<void *>(0x1));
        // The page is as if the line had never come: the next line still
        // writes the preamble and lands at its own number in an empty band.
        EXPECT_EQ(ctx->currentLine, 0);
        EXPECT_EQ(ctx->preamblePending, 1);
        EXPECT_EQ(ctx->firstLinePending, 1);
        EXPECT_EQ(ctx->bandLine, 0);
        EXPECT_EQ(ctx->planeHasData[0], 0);
        EXPECT_EQ(StateOf(job), kNormalInPage);
        EXPECT_EQ(MemTestLiveBlocks(), before);
    }
    // A packed plane: six-level pixels across 32,000 pixels code far past a slot.
    Job job;
    ASSERT_EQ(job.Start(Selection{237, 0, 0, 10}), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    Bytes wide(16000);
    for (size_t i = 0; i < wide.size(); i++)
        wide[i] = static_cast<uint8_t>((i * 7 % 6) << 4 | (i * 5 % 6));
    LineOf line(0, {wide, Hex("10"), {}, {}}, 4);
    void *out = nullptr;
    EXPECT_EQ(OutputProduceTwo(&job.handle, &line.line, &out), OUTPUT_REFUSED);
    EXPECT_EQ(Ctx(job)->planeHasData[1], 0) << "no plane of the line is stored";
}

// A 16-line job whose band of fifteen incompressible lines outgrows the
// first block, so that emitting it needs a second one.
struct FullBandJob {
    Job job;
    Bytes row = Incompressible(2200);
    FullBandJob()
    {
        Selection s = OneBitK();
        s.bandKey = 0;
        EXPECT_EQ(job.Start(s), OUTPUT_OK);
        EXPECT_EQ(job.Page(), OUTPUT_OK);
        for (int32_t k = 0; k < 15; k++) {
            LineOf line(k, {row});
            job.Line(line);
        }
    }
};

// What a producing call may change in the job: band position, slots,
// pending preamble and plane list, skip count and line numbers.
struct LineState {
    int32_t lastPrinted, current, blankBands;
    int16_t bandLine, preamble, planeList, firstLine;
    std::vector<int> hasData, lengths;
    bool operator==(const LineState &) const = default;
};

LineState LineStateOf(Job &job)
{
    const OutputContext *ctx = Ctx(job);
    LineState s{ctx->lastPrintedLine, ctx->currentLine, ctx->pendingBlankBands, ctx->bandLine,
                ctx->preamblePending, ctx->planeListPending, ctx->firstLinePending, {}, {}};
    for (int i = 0; i < ctx->planeCount; i++) {
        s.hasData.push_back(ctx->planeHasData[i]);
        for (int k = 0; k < kBandSlots; k++)
            s.lengths.push_back(ctx->planes[i].lineLength[k]);
    }
    return s;
}

// A line that runs out of memory has no effect: the job, its blocks and the
// call sequence are as before the call, and the same line handed over again
// prints what it prints when nothing fails.
TEST_F(OutputTest, ALineThatRunsOutOfMemoryHasNoEffectAndCanBeSentAgain)
{
    struct Case {
        const char *what;
        int32_t line;
        long failAt;
    };
    const Case cases[] = {
        {"the line fills the band, its second block's node fails", 15, 1},
        {"the line fills the band, its second block's data fails", 15, 2},
        {"a gap sends the band out, its second block's node fails", 40, 1},
        {"a gap sends the band out, its second block's data fails", 40, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FullBandJob twin;
        FullBandJob f;
        LineOf line(c.line, {Hex("80")});
        const LineState before = LineStateOf(f.job);
        const long held = MemTestLiveBlocks();
        void *out = reinterpret_cast<void *>(0x1);
        MemTestFailAt(c.failAt);
        EXPECT_EQ(OutputProduceTwo(&f.job.handle, &line.line, &out), OUTPUT_NO_MEMORY);
        MemTestFailAt(0);
        EXPECT_EQ(out, reinterpret_cast<void *>(0x1)) << "no list after -108";
        EXPECT_EQ(StateOf(f.job), kNormalInPage) << "no commit";
        EXPECT_EQ(OutputComplete(&f.job.handle), OUTPUT_REFUSED) << "nothing to give back";
        EXPECT_TRUE(LineStateOf(f.job) == before) << "the job moved";
        EXPECT_EQ(MemTestLiveBlocks(), held) << "blocks the call appended are released";
        EXPECT_EQ(Ctx(f.job)->firstBlock.nextHandle, nullptr);

        int16_t r = 0;
        Bytes retried = f.job.Line(line.line, &r);
        ASSERT_EQ(r, OUTPUT_OK);
        EXPECT_EQ(retried, twin.job.Line(line.line));
        f.job.EndPage();
        twin.job.EndPage();
        EXPECT_EQ(f.job.stream, twin.job.stream);
    }
}

TEST_F(OutputTest, MemoryRunningOutAtThePageEnd)
{
    for (int16_t alternate : {int16_t{0}, int16_t{1}}) {
        // Four 1-bit planes, 8-line bands: three incompressible lines make a
        // band larger than one block.
        Job job;
        ASSERT_EQ(job.Start(Selection{237, 0, 0, 15, 300, alternate}), OUTPUT_OK);
        ASSERT_EQ(job.Page(), OUTPUT_OK);
        Bytes row = Incompressible(4050);
        for (int32_t k = 0; k < 3; k++) {
            LineOf line(k, {row, row, row, row});
            job.Line(line);
        }
        void *out = nullptr;
        MemTestFailAt(2);   // the node is appended, its data block is not
        int16_t r = alternate ? OutputFormFeed(&job.handle, &out) : OutputFlush(&job.handle, &out);
        MemTestFailAt(0);
        EXPECT_EQ(r, OUTPUT_NO_MEMORY);
        ASSERT_NE(out, nullptr) << "written even on failure";
        const OutputList *list = alternate ? static_cast<OutputReply *>(out)->listAddr
                                           : static_cast<OutputList *>(out);
        EXPECT_EQ(list->segmentCount, 0) << "no entries naming blocks about to be released";
        EXPECT_NE(Ctx(job)->firstBlock.nextHandle, nullptr);
        EXPECT_EQ(Ctx(job)->bandLine, 3) << "the band keeps its lines";
        EXPECT_EQ(OutputComplete(&job.handle), OUTPUT_OK) << "the page has ended";
        EXPECT_EQ(Ctx(job)->firstBlock.nextHandle, nullptr);
    }
}

}  // namespace
