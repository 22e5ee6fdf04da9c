// seam_test.h -- tests that look inside a job and count its memory
#ifndef INKBAND_TESTS_SEAM_TEST_H
#define INKBAND_TESTS_SEAM_TEST_H

#include <gtest/gtest.h>

#include "job_context.h"
#include "job_harness.h"
#include "job_memory.h"
#include "interface_sequence.h"

inline OutputContext *Ctx(Job &job) { return static_cast<OutputContext *>(job.handle); }

inline uint16_t StateOf(Job &job)
{
    return static_cast<SequenceState *>(Ctx(job)->sequenceHandle)->state;
}

// No allocation fails unless a test says so, and every block a test's jobs
// took is given back by the time it ends.
class SeamTest : public ::testing::Test {
protected:
    void SetUp() override { MemTestFailAt(0); live = MemTestLiveBlocks(); }
    void TearDown() override
    {
        MemTestFailAt(0);
        EXPECT_EQ(MemTestLiveBlocks(), live) << "blocks left allocated";
    }
    long live = 0;
};

#endif
