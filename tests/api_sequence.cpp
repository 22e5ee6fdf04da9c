// The call sequence as a driver core meets it: which entry point is allowed
// in which state, what a refusal answers, and that a refused call changes
// nothing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "job_harness.h"

namespace {

// The entry points that take a job, as a grid's columns.
enum Call { kInitTwo, kInitPart, kProduce, kProduceTwo, kComplete, kFlush, kFormFeed, kCalls,
            kInitTwoBadModel };

constexpr int16_t O = OUTPUT_OK;
constexpr int16_t R = OUTPUT_REFUSED;
constexpr int16_t S = OUTPUT_SEQUENCE_REFUSED;

// What one call does in a state: its result and the state it leaves.
struct Cell {
    int16_t result;
    const char *next;
};

// Every state a driver core can bring a job into, the calls that bring a
// fresh job there, and what each entry point does in it.  N: normal
// sequence, A: alternate (the settings ask for it).
struct StateRow {
    const char *name;
    bool alternate;
    std::vector<Call> path;
    Cell cells[kCalls];
};

const std::vector<StateRow> &Grid()
{
    static const std::vector<StateRow> grid = {
        //                                   InitTwo      InitPart     Produce      ProduceTwo   Complete     Flush        FormFeed
        {"N open", false, {},                {{O, "N ready"}, {R, "N open"}, {S, "N open"}, {R, "N open"}, {R, "N open"}, {R, "N open"}, {R, "N open"}}},
        {"N ready", false, {kInitTwo},       {{R, "N ready"}, {O, "N page"}, {S, "N ready"}, {R, "N ready"}, {R, "N ready"}, {R, "N ready"}, {R, "N ready"}}},
        {"N page", false, {kInitTwo, kInitPart},
                                             {{R, "N page"}, {R, "N page"}, {O, "N line"}, {O, "N line"}, {R, "N page"}, {O, "N ended"}, {R, "N page"}}},
        {"N line", false, {kInitTwo, kInitPart, kProduceTwo},
                                             {{R, "N line"}, {R, "N line"}, {S, "N line"}, {R, "N line"}, {O, "N page"}, {R, "N line"}, {R, "N line"}}},
        {"N ended", false, {kInitTwo, kInitPart, kFlush},
                                             {{R, "N ended"}, {R, "N ended"}, {S, "N ended"}, {R, "N ended"}, {O, "N ready"}, {R, "N ended"}, {R, "N ended"}}},
        {"A failed", true, {kInitTwoBadModel},
                                             {{R, "A failed"}, {R, "A failed"}, {S, "A failed"}, {R, "A failed"}, {R, "A failed"}, {R, "A failed"}, {R, "A failed"}}},
        {"A ready", true, {kInitTwo},        {{R, "A ready"}, {O, "A page"}, {S, "A ready"}, {R, "A ready"}, {R, "A ready"}, {O, "A ending"}, {R, "A ready"}}},
        {"A page", true, {kInitTwo, kInitPart},
                                             {{R, "A page"}, {R, "A page"}, {O, "A line"}, {O, "A line"}, {R, "A page"}, {R, "A page"}, {O, "A ended"}}},
        {"A line", true, {kInitTwo, kInitPart, kProduceTwo},
                                             {{R, "A line"}, {R, "A line"}, {S, "A line"}, {R, "A line"}, {O, "A page"}, {R, "A line"}, {R, "A line"}}},
        {"A ended", true, {kInitTwo, kInitPart, kFormFeed},
                                             {{R, "A ended"}, {R, "A ended"}, {S, "A ended"}, {R, "A ended"}, {O, "A ready"}, {R, "A ended"}, {R, "A ended"}}},
        {"A ending", true, {kInitTwo, kFlush},
                                             {{R, "A ending"}, {R, "A ending"}, {S, "A ending"}, {R, "A ending"}, {O, "A done"}, {R, "A ending"}, {R, "A ending"}}},
        {"A done", true, {kInitTwo, kFlush, kComplete},
                                             {{R, "A done"}, {R, "A done"}, {S, "A done"}, {R, "A done"}, {R, "A done"}, {R, "A done"}, {R, "A done"}}},
    };
    return grid;
}

const StateRow &RowNamed(const std::string &name)
{
    for (const StateRow &row : Grid())
        if (name == row.name)
            return row;
    throw std::runtime_error("no state " + name);
}

// One call on an open job with harmless arguments (a blank line); *var is
// its out-variable.
int16_t Do(Job &job, Call c, void **var)
{
    RasterLine line{};
    switch (c) {
    case kInitTwo:         return OutputInitTwo(&job.handle, &job.settings, 237);
    case kInitTwoBadModel: return OutputInitTwo(&job.handle, &job.settings, 236);
    case kInitPart:        return OutputInitPart(&job.handle, &job.settings);
    case kProduce:         return OutputProduce(&job.handle);
    case kProduceTwo:      return OutputProduceTwo(&job.handle, &line, var);
    case kComplete:        return OutputComplete(&job.handle);
    case kFlush:           return OutputFlush(&job.handle, var);
    case kFormFeed:        return OutputFormFeed(&job.handle, var);
    case kCalls:           break;
    }
    return -1;
}

// Opens a job whose settings ask for the sequence of `alternate`.
bool OpenFor(Job &job, bool alternate)
{
    Selection sel = OneBitK();
    sel.alternate = alternate ? 1 : 0;
    job.settings = SettingsOf(sel);
    return job.Open() == OUTPUT_JOB_CREATED;
}

// A fresh job brought along `path`; returns the last call's result, and in
// *out what that call left in its out-variable (a sentinel unless written).
int16_t Replay(bool alternate, const std::vector<Call> &path, void **out = nullptr)
{
    Job job;
    if (!OpenFor(job, alternate))
        return -1;
    int16_t r = 0;
    for (Call c : path) {
        void *var = reinterpret_cast<void *>(0x1);
        r = Do(job, c, &var);
        if (out != nullptr)
            *out = var;
    }
    return r;
}

// How a state answers: every entry point called in it, and every one
// called after an OutputComplete in it; two states that answer alike are
// alike to a driver core.
std::vector<int16_t> Answers(bool alternate, const std::vector<Call> &path)
{
    std::vector<int16_t> answers;
    for (const std::vector<Call> &probe : {std::vector<Call>{}, std::vector<Call>{kComplete}})
        for (int c = 0; c < kCalls; c++) {
            std::vector<Call> p = path;
            p.insert(p.end(), probe.begin(), probe.end());
            p.push_back(static_cast<Call>(c));
            answers.push_back(Replay(alternate, p));
        }
    return answers;
}

TEST(Sequence, EveryStateAnswersEveryEntryPointAsTheGridSays)
{
    const char *const callNames[kCalls] = {"OutputInitTwo", "OutputInitPart", "OutputProduce",
                                           "OutputProduceTwo", "OutputComplete", "OutputFlush",
                                           "OutputFormFeed"};
    for (const StateRow &row : Grid()) {
        ASSERT_EQ(Replay(row.alternate, row.path), row.path.empty() ? 0 : (row.name == std::string("A failed") ? R : O))
            << "the path to " << row.name;
        for (int c = 0; c < kCalls; c++) {
            const Cell &cell = row.cells[c];
            std::string what = std::string(row.name) + ", " + callNames[c];
            std::vector<Call> path = row.path;
            path.push_back(static_cast<Call>(c));
            void *out = nullptr;
            EXPECT_EQ(Replay(row.alternate, path, &out), cell.result) << what;
            if (cell.result != O) {
                EXPECT_EQ(out, reinterpret_cast<void *>(0x1)) << what << ": a refusal writes nothing";
            }
            const StateRow &next = RowNamed(cell.next);
            EXPECT_EQ(Answers(row.alternate, path), Answers(next.alternate, next.path))
                << what << " should leave the job in " << cell.next;
        }
    }
}

TEST(Sequence, AlternateFlushRightAfterSetUpEndsTheJob)
{
    Job job;
    Selection s;
    s.alternate = 1;
    ASSERT_EQ(job.Start(s), OUTPUT_OK);
    void *list = nullptr;
    ASSERT_EQ(OutputFlush(&job.handle, &list), OUTPUT_OK);
    EXPECT_EQ(static_cast<OutputList *>(list)->segmentCount, 0);
    ASSERT_EQ(OutputComplete(&job.handle), OUTPUT_OK);
    EXPECT_EQ(OutputInitPart(&job.handle, &job.settings), OUTPUT_REFUSED);
}

TEST(Sequence, FailedSetUpAfterTheAlternateSwitchCanOnlyBeClosed)
{
    // The first attempt fails on its model code, or on a media type without
    // a configuration; either way the job has switched and stays refused.
    struct Case { int model; int16_t mediaType; } cases[] = {{236, 0}, {238, 33}};
    for (const Case &k : cases) {
        Job job;
        ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
        Selection s;
        s.alternate = 1;
        s.mediaType = k.mediaType;
        job.settings = SettingsOf(s);
        EXPECT_EQ(OutputInitTwo(&job.handle, &job.settings, k.model), OUTPUT_REFUSED);
        job.settings = SettingsOf(Selection{});
        EXPECT_EQ(OutputInitTwo(&job.handle, &job.settings, 237), OUTPUT_REFUSED);
        EXPECT_EQ(OutputInitPart(&job.handle, &job.settings), OUTPUT_REFUSED);
    }
}

TEST(Sequence, FailedSetUpInTheNormalSequenceMayBeRepeated)
{
    Job job;
    ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
    Selection s;
    s.mediaType = 103;  // no configuration for any model
    job.settings = SettingsOf(s);
    EXPECT_EQ(OutputInitTwo(&job.handle, &job.settings, 238), OUTPUT_REFUSED);
    EXPECT_EQ(OutputInitTwo(&job.handle, &job.settings, 239), OUTPUT_REFUSED);
    s.mediaType = 16;
    job.settings = SettingsOf(s);
    EXPECT_EQ(OutputInitTwo(&job.handle, &job.settings, 238), OUTPUT_OK);
    EXPECT_EQ(OutputInitPart(&job.handle, &job.settings), OUTPUT_OK);
}

TEST(Sequence, OnlyTheLow16BitsOfTheModelCodeCount)
{
    for (int32_t model : {237 + 65536, 238 - 65536 * 3}) {
        Job job;
        ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
        job.settings = SettingsOf(Selection{});
        EXPECT_EQ(OutputInitTwo(&job.handle, &job.settings, model), OUTPUT_OK) << model;
    }
}

TEST(Sequence, NullArgumentsAreRefusedWithoutEffect)
{
    EXPECT_EQ(OutputOpen(nullptr), OUTPUT_JOB_NOT_CREATED);
    EXPECT_EQ(OutputInit(), OUTPUT_REFUSED);
    OutputSettings settings = SettingsOf(Selection{});
    RasterLine line{};
    void *out = nullptr;
    for (void **var : {static_cast<void **>(nullptr), &out}) {
        // A null variable address, and a variable that holds no job.
        EXPECT_EQ(OutputInitTwo(var, &settings, 237), OUTPUT_REFUSED);
        EXPECT_EQ(OutputInitPart(var, &settings), OUTPUT_REFUSED);
        EXPECT_EQ(OutputProduce(var), OUTPUT_REFUSED);
        EXPECT_EQ(OutputProduceTwo(var, &line, &out), OUTPUT_REFUSED);
        EXPECT_EQ(OutputComplete(var), OUTPUT_REFUSED);
        EXPECT_EQ(OutputFlush(var, &out), OUTPUT_REFUSED);
        EXPECT_EQ(OutputFormFeed(var, &out), OUTPUT_REFUSED);
        EXPECT_EQ(OutputClose(var), OUTPUT_OK);
    }

    Job job;
    ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
    EXPECT_EQ(OutputInit(), OUTPUT_REFUSED);
    EXPECT_EQ(OutputInitTwo(&job.handle, nullptr, 237), OUTPUT_REFUSED);
    ASSERT_EQ(OutputInitTwo(&job.handle, &settings, 237), OUTPUT_OK) << "still in the first state";
    EXPECT_EQ(OutputInitPart(&job.handle, nullptr), OUTPUT_REFUSED);
    ASSERT_EQ(OutputInitPart(&job.handle, &settings), OUTPUT_OK);
    out = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(OutputProduceTwo(&job.handle, nullptr, &out), OUTPUT_REFUSED);
    EXPECT_EQ(OutputProduceTwo(&job.handle, &line, nullptr), OUTPUT_REFUSED);
    EXPECT_EQ(OutputFlush(&job.handle, nullptr), OUTPUT_REFUSED);
    EXPECT_EQ(out, reinterpret_cast<void *>(0x1));
    // None of them moved the job: a line is still allowed.
    EXPECT_EQ(OutputProduceTwo(&job.handle, &line, &out), OUTPUT_OK);
}

TEST(Sequence, CloseReleasesInEveryStateAndTwiceIsHarmless)
{
    for (const StateRow &row : Grid()) {
        Job job;
        ASSERT_TRUE(OpenFor(job, row.alternate));
        void *var = nullptr;
        for (Call c : row.path)
            Do(job, c, &var);
        EXPECT_EQ(OutputClose(&job.handle), OUTPUT_OK) << row.name;
        EXPECT_EQ(job.handle, nullptr) << row.name;
        EXPECT_EQ(OutputClose(&job.handle), OUTPUT_OK) << row.name;
    }
}

}  // namespace
