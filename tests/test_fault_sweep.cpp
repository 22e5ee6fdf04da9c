// Every allocation of a whole job made to fail in turn.  A set of jobs that
// together take memory at every place the module does (job creation and
// set-up, bands that append blocks in a line gap, at the end of a line and
// at the page end, runs of skips that cross a block, more blocks than the
// segment table holds) is run once per allocation, the k-th failing, until a
// run takes no k-th allocation.  In each run the call that met the failure
// answers its own code, the caller goes on as the call sequence lets it, the
// job holds only its own blocks between calls, and nothing is left once it
// is closed.  Pages that end before the failing call, and pages that start
// after it, print exactly what they print without the failure.  Each run is
// made again with the failing line handed over once more: a line that ran
// out of memory has no effect, so that whole stream is the stream of the
// job without the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

#include "job_harness.h"
#include "job_memory.h"
#include "stream.h"

namespace {

// What the caller does after OutputProduceTwo ran out of memory.
enum class Recovery {
    Retry,     // hand the same line over again
    EndPage,   // give up the rest of the page and end it
    Close,     // close the job at once
};

struct ScriptLine {
    int32_t number;
    std::vector<Bytes> rows;   // one per plane; empty: the plane is blank
};

struct Script {
    const char *name;
    Selection sel;
    int bits;                                   // bits per pixel of every plane
    std::vector<std::vector<ScriptLine>> pages;
    Recovery recovery;
    bool failAgain;        // the first call after the failure meets a failure too
    bool endJob;           // alternate sequence: OutputFlush ends the job
    int steadyBlocks;      // blocks a set-up job holds between calls
    std::vector<Bytes> blockStarts;  // appended blocks that start so when nothing fails
    bool pageEndGrows;     // some page end appends blocks when nothing fails
};

// What one run handed back, page by page.
struct Outcome {
    bool failed = false;         // the armed allocation was reached
    bool failedInLine = false;   // ... by OutputProduceTwo
    int failedPage = -1;         // page whose call met it (-1: open or set-up)
    size_t failedAt = 0;         // bytes of that page handed back before the call
    std::vector<Bytes> pages;
    int mostSegments = 0;        // most segments one call handed back
    std::vector<Bytes> blockStarts;  // first bytes of every block but a call's first
    long pageEndAllocations = 0; // allocations taken by page ends
};

// A 1-bit row of n bytes without two equal neighbours: PackBits can only
// copy it, so its slot code is 2 + (n - 1) + ceil((n - 1) / 128) bytes.
Bytes Incompressible(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = i % 2 ? 0x55 : 0xAB;
    return b;
}

// Random pixels of `levels` levels, two 4-bit pixels a byte; they hardly
// compress after packing.
Bytes Noise(std::mt19937 &rng, size_t n, unsigned levels)
{
    Bytes b(n);
    for (uint8_t &v : b)
        v = static_cast<uint8_t>((rng() % levels) << 4 | (rng() % levels));
    b[0] |= 0x10;
    return b;
}

// One noise row for each of `planes` planes.
std::vector<Bytes> NoiseRows(std::mt19937 &rng, int planes, size_t n, unsigned levels)
{
    std::vector<Bytes> rows;
    for (int i = 0; i < planes; i++)
        rows.push_back(Noise(rng, n, levels));
    return rows;
}

// Runs one call and says whether the armed allocation failed inside it.
class Arming {
public:
    explicit Arming(long k) : at_(k) { MemTestFailAt(k); }
    ~Arming() { MemTestFailAt(0); }

    template <typename Call>
    int16_t Run(Call &&call, bool *hit)
    {
        long before = MemTestAllocations();
        int16_t r = call();
        long after = MemTestAllocations();
        *hit = at_ > 0 && before < at_ && after >= at_;
        if (*hit || once_)
            Rearm(0);
        return r;
    }
    // Arms the k-th allocation from now (0: none fails).
    void Rearm(long k)
    {
        at_ = k;
        once_ = false;
        MemTestFailAt(k);
    }
    // The next call alone meets a failure at its first allocation, if it
    // takes any.
    void FailNextCall()
    {
        Rearm(1);
        once_ = true;
    }
    // Allocations since the last arming.
    long Taken() const { return MemTestAllocations(); }

private:
    long at_;
    bool once_ = false;
};

// Drives the script with the k-th allocation failing (0: none fails).
// retry: the line that met the failure is handed over again, whatever the
// script's own recovery.
Outcome RunScript(const Script &s, long k, bool retry = false)
{
    SCOPED_TRACE(testing::Message() << s.name << ", allocation " << k << " fails"
                                    << (retry ? ", the line sent again" : ""));
    const Recovery recovery = retry ? Recovery::Retry : s.recovery;
    const bool failAgain = !retry && s.failAgain;
    Outcome out;
    const long base = MemTestLiveBlocks();
    Arming arm(k);
    bool hit = false;
    void *job = reinterpret_cast<void *>(0x1);
    OutputSettings settings = SettingsOf(s.sel);

    int16_t r = arm.Run([&] { return OutputOpen(&job); }, &hit);
    if (hit) {
        out.failed = true;
        EXPECT_EQ(r, OUTPUT_JOB_NOT_CREATED);
        EXPECT_EQ(job, nullptr);
        EXPECT_EQ(MemTestLiveBlocks(), base);
        return out;
    }
    EXPECT_EQ(r, OUTPUT_JOB_CREATED);
    r = arm.Run([&] { return OutputInitTwo(&job, &settings, s.sel.model); }, &hit);
    out.failed = hit;
    EXPECT_EQ(r, hit ? OUTPUT_REFUSED : OUTPUT_OK);
    bool closed = hit;
    auto steady = [&](const char *after) {
        EXPECT_EQ(MemTestLiveBlocks() - base, s.steadyBlocks) << "blocks held after " << after;
    };

    for (size_t page = 0; page < s.pages.size() && !closed; page++) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        Bytes &bytes = out.pages.emplace_back();
        EXPECT_EQ(arm.Run([&] { return OutputInitPart(&job, &settings); }, &hit), OUTPUT_OK);
        EXPECT_FALSE(hit) << "starting a page takes no memory";

        bool endNow = false;
        for (size_t i = 0; i < s.pages[page].size() && !endNow; i++) {
            const ScriptLine &sl = s.pages[page][i];
            LineOf line(sl.number, sl.rows, s.bits);
            bool failedBefore = false;
            for (;;) {
                void *list = reinterpret_cast<void *>(0x2);
                size_t handed = bytes.size();
                r = arm.Run([&] { return OutputProduceTwo(&job, &line.line, &list); }, &hit);
                if (hit && !out.failed) {
                    out.failed = true;
                    out.failedInLine = true;
                    out.failedPage = static_cast<int>(page);
                    out.failedAt = handed;
                }
                if (!hit) {
                    EXPECT_EQ(r, OUTPUT_OK) << "line " << sl.number;
                    if (r != OUTPUT_OK)
                        return out;
                    const OutputList *l = static_cast<const OutputList *>(list);
                    out.mostSegments = std::max<int>(out.mostSegments, l->segmentCount);
                    for (unsigned b = 1; b < l->segmentCount; b++) {
                        const OutputSegment &seg = l->segmentTable[b];
                        out.blockStarts.emplace_back(seg.blockHandle,
                                                     seg.blockHandle + std::min<uint16_t>(seg.length, 3));
                    }
                    Bytes got = ListBytes(l);
                    bytes.insert(bytes.end(), got.begin(), got.end());
                    EXPECT_EQ(OutputComplete(&job), OUTPUT_OK);
                    steady("a line");
                    break;
                }
                EXPECT_EQ(r, OUTPUT_NO_MEMORY) << "line " << sl.number;
                EXPECT_EQ(list, reinterpret_cast<void *>(0x2)) << "no list after -108";
                EXPECT_EQ(OutputComplete(&job), OUTPUT_REFUSED) << "nothing to give back";
                if (failAgain && !failedBefore)
                    arm.FailNextCall();
                failedBefore = true;
                if (recovery == Recovery::Close) {
                    closed = true;
                    endNow = true;
                    break;
                }
                if (recovery == Recovery::EndPage) {
                    endNow = true;
                    break;
                }
            }
        }
        if (closed)
            break;

        bool formFeed = s.sel.alternate == 1;
        void *end = nullptr;
        size_t handed = bytes.size();
        long taken = arm.Taken();
        r = arm.Run([&] { return formFeed ? OutputFormFeed(&job, &end) : OutputFlush(&job, &end); }, &hit);
        if (k == 0)
            out.pageEndAllocations += arm.Taken() - taken;
        if (hit && !out.failed) {
            out.failed = true;
            out.failedPage = static_cast<int>(page);
            out.failedAt = handed;
        }
        EXPECT_EQ(r, hit ? OUTPUT_NO_MEMORY : OUTPUT_OK);
        if (end == nullptr) {
            ADD_FAILURE() << "the page end wrote no out-value";
            break;
        }
        const OutputList *l = formFeed ? static_cast<const OutputReply *>(end)->listAddr
                                       : static_cast<const OutputList *>(end);
        if (hit) {
            EXPECT_EQ(l->segmentCount, 0) << "a failed page end lists nothing";
        }
        Bytes got = ListBytes(l);
        bytes.insert(bytes.end(), got.begin(), got.end());
        EXPECT_EQ(OutputComplete(&job), OUTPUT_OK) << "the page has ended";
        steady("a page end");
    }
    if (!closed && s.endJob) {
        void *end = nullptr;
        EXPECT_EQ(arm.Run([&] { return OutputFlush(&job, &end); }, &hit), OUTPUT_OK);
        EXPECT_FALSE(hit) << "the job end writes nothing";
        EXPECT_EQ(static_cast<const OutputList *>(end)->segmentCount, 0);
        EXPECT_EQ(OutputComplete(&job), OUTPUT_OK);
    }
    EXPECT_EQ(OutputClose(&job), OUTPUT_OK);
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(MemTestLiveBlocks(), base) << "blocks left allocated";
    return out;
}

// Blocks that a set-up job holds: seven from OutputOpen, the pack scratch
// area, one band store per plane and the first output block.
int Steady(int planes) { return 7 + 1 + planes + 1; }

std::vector<Script> Scripts()
{
    std::vector<Script> scripts;
    std::mt19937 rng(424242);

    // Eight six-level planes in 16-line bands, lines that hardly compress:
    // a full band is about sixteen blocks, and the call of line 31 emits two
    // bands after its gap, more blocks than the segment table first holds.
    // The second page's band leaves in the page end's gap.
    {
        Script s{"eight planes, many blocks per call", Selection{237, 26, 0, 10}, 4, {},
                 Recovery::Retry, false, false, Steady(8), {}, true};
        auto rows = [&](size_t n) { return NoiseRows(rng, 8, n, 6); };
        auto &p0 = s.pages.emplace_back();
        for (int32_t y : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31})
            p0.push_back({y, rows(6080)});
        p0.push_back({33, rows(3000)});
        p0.push_back({34, rows(3000)});
        auto &p1 = s.pages.emplace_back();
        p1.push_back({5, rows(4000)});
        p1.push_back({6, rows(4000)});
        p1.push_back({200, {}});   // a blank line far below: the band leaves at the page end
        auto &p2 = s.pages.emplace_back();
        p2.push_back({0, rows(100)});
        scripts.push_back(std::move(s));
    }

    // One 1-bit plane, the alternate sequence: the first line of the page
    // lies 2^31 - 17 lines down, so its band is preceded by 8,193 skips that
    // cross a block.  After a failure the page is ended, the end itself
    // meeting a failure once more: the next page must print none of the
    // lines that the failed end left in the band.
    {
        Selection sel = OneBitK();
        sel.alternate = 1;
        Script s{"one plane, skips across a block", sel, 1, {}, Recovery::EndPage, true, true,
                 Steady(1), {Hex("1B 28 65")}, false};
        auto &p0 = s.pages.emplace_back();
        p0.push_back({2147483631, {Incompressible(4000)}});
        p0.push_back({2147483632, {Hex("F0")}});
        auto &p1 = s.pages.emplace_back();
        // Eight lines of 4,094 code bytes: with the plane list the band is
        // 4 bytes more than a block, and it leaves in the call of line 7.
        for (int32_t y = 0; y < 9; y++)
            p1.push_back({y, {Incompressible(4061)}});
        auto &p2 = s.pages.emplace_back();
        p2.push_back({1, {Hex("0F F0")}});
        p2.push_back({9, {Hex("33")}});
        scripts.push_back(std::move(s));
    }

    // Four 1-bit planes in 8-line bands.  Lines 0-6 of 1,157 bytes code to
    // 1,168 bytes each, so the band of lines 0-7, emitted by the gap to line
    // 23, ends 2 bytes short of the block's 32,767: the skip in front of the
    // band that line 23 fills goes to a new block.  The second page's band
    // outgrows a block only at its page end; the third page's band puts a
    // band-data header at the start of a block.
    {
        Script s{"four planes, a skip at the end of a block", Selection{237, 0, 0, 15, 300}, 1, {},
                 Recovery::Close, false, false, Steady(4), {Hex("1B 28 65"), Hex("1B 28 46")}, true};
        const Bytes row = Incompressible(1157);
        auto &p0 = s.pages.emplace_back();
        for (int32_t y = 0; y < 7; y++)
            p0.push_back({y, {row, row, row, row}});
        p0.push_back({23, {Hex("80"), {}, Hex("01"), {}}});
        auto &p1 = s.pages.emplace_back();
        const Bytes wide = Incompressible(4050);
        for (int32_t y = 0; y < 3; y++)
            p1.push_back({y, {wide, wide, wide, wide}});
        // Plane 0's band data ends 2 bytes short of the block: plane 1's
        // ESC ( F header opens the next one.
        auto &p2 = s.pages.emplace_back();
        for (int32_t y = 0; y < 7; y++)
            p2.push_back({y, {Incompressible(4061), y == 0 ? Hex("01") : Bytes{}, {}, {}}});
        p2.push_back({7, {Incompressible(4052), {}, {}, {}}});
        auto &p3 = s.pages.emplace_back();
        p3.push_back({2, {Hex("C0"), Hex("03"), {}, {}}});
        scripts.push_back(std::move(s));
    }

    // Six five-level planes, alternate sequence: a band of eight wide lines
    // leaves at the end of its last line, and the retry of that line meets a
    // failure again as it first emits the full band.
    {
        Selection sel{237, 29, 0, 15};
        sel.alternate = 1;
        Script s{"six five-level planes, retried lines", sel, 4, {}, Recovery::Retry, true, true,
                 Steady(6), {}, true};
        auto rows = [&](size_t n) { return NoiseRows(rng, 6, n, 5); };
        auto &p0 = s.pages.emplace_back();
        for (int32_t y = 0; y < 8; y++)
            p0.push_back({y, rows(5000)});
        p0.push_back({9, rows(3000)});
        p0.push_back({10, rows(3000)});
        p0.push_back({12, rows(3000)});
        auto &p1 = s.pages.emplace_back();
        p1.push_back({3, rows(40)});
        scripts.push_back(std::move(s));
    }
    return scripts;
}

const std::vector<Script> &AllScripts()
{
    static const std::vector<Script> scripts = Scripts();
    return scripts;
}

class FaultSweep : public ::testing::TestWithParam<size_t> {
protected:
    static long runs;   // (job, k) runs of the scripts so far
};
long FaultSweep::runs = 0;

TEST_P(FaultSweep, EveryAllocationFailsInTurn)
{
    MemTestFailAt(0);
    const Script &s = AllScripts()[GetParam()];
    const Outcome clean = RunScript(s, 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(clean.pages.size(), s.pages.size());
    Bytes stream;
    for (const Bytes &p : clean.pages)
        stream.insert(stream.end(), p.begin(), p.end());
    std::vector<StreamPage> decoded;
    std::string error;
    ASSERT_TRUE(DecodeStream(stream.data(), stream.size(), StreamSelection{}, &decoded, &error)) << error;
    EXPECT_EQ(decoded.size(), s.pages.size());
    // The script reaches the places it is there for.
    EXPECT_EQ(clean.pageEndAllocations > 0, s.pageEndGrows);
    for (const Bytes &start : s.blockStarts) {
        EXPECT_NE(std::find(clean.blockStarts.begin(), clean.blockStarts.end(), start), clean.blockStarts.end())
            << "no block starts with " << ::testing::PrintToString(start);
    }
    if (GetParam() == 0) {
        EXPECT_GT(clean.mostSegments, 16) << "one call outgrows the segment table";
    }

    long k = 1;
    long retried = 0;   // runs whose failure met a line, sent again
    for (;; k++) {
        Outcome o = RunScript(s, k);
        runs++;
        if (HasFailure() || !o.failed)
            break;
        for (int page = 0; page < static_cast<int>(o.pages.size()); page++) {
            const Bytes &got = o.pages[static_cast<size_t>(page)];
            const Bytes &want = clean.pages[static_cast<size_t>(page)];
            if (page == o.failedPage) {
                ASSERT_GE(want.size(), o.failedAt) << "allocation " << k << " page " << page;
                EXPECT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(o.failedAt),
                                       got.begin()))
                    << "allocation " << k << ": page " << page << " differs before the failing call";
            } else {
                EXPECT_EQ(got, want) << "allocation " << k << ": page " << page << ", "
                                     << (page < o.failedPage ? "before" : "after") << " the failure";
            }
        }
        if (HasFailure())
            break;

        Outcome again = RunScript(s, k, true);
        if (again.failedInLine) {
            retried++;
            EXPECT_EQ(again.pages, clean.pages) << "allocation " << k << ": the retried line changed the stream";
        }
        if (HasFailure())
            break;
    }
    std::cout << "[ sweep    ] " << s.name << ": " << k << " runs, the last without a failure, "
              << retried << " lines retried to the same stream; " << runs << " (job, k) runs so far\n";
    EXPECT_GT(retried, 0) << "the script retries no line";
    RecordProperty("sweep_runs", static_cast<int>(k));
}

INSTANTIATE_TEST_SUITE_P(Jobs, FaultSweep, ::testing::Range(size_t{0}, AllScripts().size()));

// A page end that ran out of memory keeps its band's lines in the band
// stores; the next page starts an empty band and must print none of them.
TEST(FaultRegression, APageAfterAFailedPageEndPrintsNoneOfThePageBefore)
{
    MemTestFailAt(0);
    const Selection four{237, 0, 0, 15, 300};   // four 1-bit planes, 8-line bands
    auto secondPage = [](Job &job) {
        size_t from = job.stream.size();
        EXPECT_EQ(job.Page(), OUTPUT_OK);
        LineOf line(0, {Hex("C0"), {}, {}, {}});
        job.Line(line);
        job.EndPage();
        return Bytes(job.stream.begin() + static_cast<std::ptrdiff_t>(from), job.stream.end());
    };
    Job fresh;
    ASSERT_EQ(fresh.Start(four), OUTPUT_OK);
    const Bytes want = secondPage(fresh);

    Job job;
    ASSERT_EQ(job.Start(four), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    const Bytes wide = Incompressible(4050);   // three such lines outgrow a block
    for (int32_t y = 0; y < 3; y++) {
        LineOf line(y, {wide, wide, wide, wide});
        job.Line(line);
    }
    int16_t r = 0;
    MemTestFailAt(1);
    job.EndPage(false, &r);
    MemTestFailAt(0);
    ASSERT_EQ(r, OUTPUT_NO_MEMORY);
    EXPECT_EQ(secondPage(job), want) << "lines of the page before are printed again";
}

}  // namespace
