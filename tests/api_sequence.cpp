// The call sequence as a driver core meets it: which entry point is allowed
// when, what a refusal answers, and that a refused call changes nothing.
#include <gtest/gtest.h>

#include "job_harness.h"

namespace {

// Every entry point that takes a job, called once with harmless arguments.
struct Calls {
    Job &job;
    RasterLine line{};
    void *out = reinterpret_cast<void *>(0x1);  // must survive a refusal untouched

    int16_t InitTwo() { return OutputInitTwo(&job.handle, &job.settings, 237); }
    int16_t InitPart() { return OutputInitPart(&job.handle, &job.settings); }
    int16_t Produce() { return OutputProduce(&job.handle); }
    int16_t ProduceTwo() { return OutputProduceTwo(&job.handle, &line, &out); }
    int16_t Complete() { return OutputComplete(&job.handle); }
    int16_t Flush() { return OutputFlush(&job.handle, &out); }
    int16_t FormFeed() { return OutputFormFeed(&job.handle, &out); }
};

TEST(Sequence, NewJobRefusesEverythingButSetUp)
{
    Job job;
    ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
    job.settings = SettingsOf(Selection{});
    Calls c{job};
    EXPECT_EQ(c.InitPart(), OUTPUT_REFUSED);
    EXPECT_EQ(c.Produce(), OUTPUT_SEQUENCE_REFUSED);
    EXPECT_EQ(c.ProduceTwo(), OUTPUT_REFUSED);
    EXPECT_EQ(c.Complete(), OUTPUT_REFUSED);
    EXPECT_EQ(c.Flush(), OUTPUT_REFUSED);
    EXPECT_EQ(c.FormFeed(), OUTPUT_REFUSED);
    EXPECT_EQ(c.out, reinterpret_cast<void *>(0x1));
    EXPECT_EQ(c.InitTwo(), OUTPUT_OK);
    EXPECT_EQ(c.InitTwo(), OUTPUT_REFUSED) << "set up only once";
}

TEST(Sequence, NormalJobRunsPagesAndRefusesOutOfOrder)
{
    Job job;
    ASSERT_EQ(job.Start(Selection{}), OUTPUT_OK);
    Calls c{job};
    for (int page = 0; page < 2; page++) {
        ASSERT_EQ(c.InitPart(), OUTPUT_OK);
        EXPECT_EQ(c.InitPart(), OUTPUT_REFUSED) << "page already started";
        EXPECT_EQ(c.FormFeed(), OUTPUT_REFUSED) << "never in the normal sequence";
        ASSERT_EQ(c.ProduceTwo(), OUTPUT_OK);
        // After a line, only OutputComplete.
        void *seen = c.out;
        c.out = reinterpret_cast<void *>(0x1);
        EXPECT_NE(seen, reinterpret_cast<void *>(0x1));
        EXPECT_EQ(c.ProduceTwo(), OUTPUT_REFUSED);
        EXPECT_EQ(c.Produce(), OUTPUT_SEQUENCE_REFUSED);
        EXPECT_EQ(c.Flush(), OUTPUT_REFUSED);
        EXPECT_EQ(c.InitPart(), OUTPUT_REFUSED);
        EXPECT_EQ(c.out, reinterpret_cast<void *>(0x1));
        ASSERT_EQ(c.Complete(), OUTPUT_OK);
        EXPECT_EQ(c.Complete(), OUTPUT_REFUSED) << "two completes in a row";
        ASSERT_EQ(c.Produce(), OUTPUT_OK);
        EXPECT_EQ(c.Produce(), OUTPUT_SEQUENCE_REFUSED);
        ASSERT_EQ(c.Complete(), OUTPUT_OK);
        ASSERT_EQ(c.Flush(), OUTPUT_OK);
        EXPECT_EQ(c.Flush(), OUTPUT_REFUSED);
        ASSERT_EQ(c.Complete(), OUTPUT_OK);
        EXPECT_EQ(c.ProduceTwo(), OUTPUT_REFUSED) << "between pages";
    }
}

TEST(Sequence, AlternateJobEndsPagesWithFormFeedAndTheJobWithFlush)
{
    Job job;
    Selection s;
    s.alternate = 1;
    ASSERT_EQ(job.Start(s), OUTPUT_OK);
    Calls c{job};
    for (int page = 0; page < 2; page++) {
        ASSERT_EQ(c.InitPart(), OUTPUT_OK);
        EXPECT_EQ(c.Flush(), OUTPUT_REFUSED) << "no flush within a page";
        ASSERT_EQ(c.ProduceTwo(), OUTPUT_OK);
        ASSERT_EQ(c.Complete(), OUTPUT_OK);
        ASSERT_EQ(c.FormFeed(), OUTPUT_OK);
        ASSERT_EQ(c.Complete(), OUTPUT_OK);
    }
    ASSERT_EQ(c.Flush(), OUTPUT_OK);
    ASSERT_EQ(c.Complete(), OUTPUT_OK);
    // The job has ended: only OutputClose is left.
    EXPECT_EQ(c.InitTwo(), OUTPUT_REFUSED);
    EXPECT_EQ(c.InitPart(), OUTPUT_REFUSED);
    EXPECT_EQ(c.Produce(), OUTPUT_SEQUENCE_REFUSED);
    EXPECT_EQ(c.ProduceTwo(), OUTPUT_REFUSED);
    EXPECT_EQ(c.Complete(), OUTPUT_REFUSED);
    EXPECT_EQ(c.Flush(), OUTPUT_REFUSED);
    EXPECT_EQ(c.FormFeed(), OUTPUT_REFUSED);
    EXPECT_EQ(OutputClose(&job.handle), OUTPUT_OK);
    EXPECT_EQ(job.handle, nullptr);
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

TEST(Sequence, CloseReleasesAtAnyPointAndTwiceIsHarmless)
{
    for (int stop = 0; stop < 5; stop++) {
        Job job;
        ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
        job.settings = SettingsOf(Selection{});
        Calls c{job};
        if (stop > 0) { ASSERT_EQ(c.InitTwo(), OUTPUT_OK); }
        if (stop > 1) { ASSERT_EQ(c.InitPart(), OUTPUT_OK); }
        if (stop > 2) { ASSERT_EQ(c.ProduceTwo(), OUTPUT_OK); }
        if (stop > 3) { ASSERT_EQ(c.Complete(), OUTPUT_OK); }
        EXPECT_EQ(OutputClose(&job.handle), OUTPUT_OK);
        EXPECT_EQ(job.handle, nullptr);
        EXPECT_EQ(OutputClose(&job.handle), OUTPUT_OK);
    }
}

}  // namespace
