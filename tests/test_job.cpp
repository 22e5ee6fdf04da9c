// Job life and set-up seen from inside: context fields, the configuration
// of every selection, and every allocation failing in turn.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interface_config.h"
#include "seam_test.h"

namespace {

using JobTest = SeamTest;

// A job that is opened and closed at once costs the blocks every job needs
// and leaks none of them; until set-up it has no planes and no bands.
TEST_F(JobTest, OpenTakesSevenBlocksAndCloseGivesThemBack)
{
    // The fixture's live count is the baseline, so what the job itself holds is the difference
    // from it.
    void *handle = nullptr;
    ASSERT_EQ(OutputOpen(&handle), OUTPUT_JOB_CREATED);
    EXPECT_EQ(MemTestLiveBlocks() - live, 7);
    OutputContext *ctx = static_cast<OutputContext *>(handle);
    EXPECT_EQ(ctx->interfaceLevel, 0);
    EXPECT_EQ(ctx->bandHeight, 0);
    EXPECT_EQ(ctx->planeCount, 0);
    EXPECT_EQ(OutputClose(&handle), OUTPUT_OK);
    EXPECT_EQ(handle, nullptr);
}

// Fails allocation 1 to 7 in turn, then sets the failure one past the last to show that open makes
// no eighth.
TEST_F(JobTest, OpenFailingAtEachAllocationLeavesNothing)
{
    for (long k = 1; k <= 7; k++) {
        MemTestFailAt(k);
        // A handle that is not null beforehand, so the null found afterwards must have been
        // written by the failed open.
        void *handle = reinterpret_cast<void *>(0x1);
        EXPECT_EQ(OutputOpen(&handle), OUTPUT_JOB_NOT_CREATED) << k;
        EXPECT_EQ(handle, nullptr) << k;
        // Blocks taken before the failing one must be given back: at k = 5 that is the four that
        // succeeded.
        EXPECT_EQ(MemTestLiveBlocks(), live) << k;
    }
    // Open never reaches this failure. An eighth allocation added to open would break this test,
    // and the loop bound and the count of seven above would have to follow.
    MemTestFailAt(8);
    void *handle = nullptr;
    EXPECT_EQ(OutputOpen(&handle), OUTPUT_JOB_CREATED) << "seven allocations in all";
    OutputClose(&handle);
}

// A selection and what set-up makes of it.
struct SetUpCase {
    const char *what;
    // Written in the order model, media type, plane set, quality code, band key, alternate flag,
    // four-plane flag, raster mode; fields left off take their defaults.
    Selection sel;
    int16_t planeCount;
    uint16_t bits;
    // Nine entries, one more than a job can have planes. A 0 may mean a plane that is not packed
    // or no plane at all, so this list does not give the plane count.
    std::vector<uint16_t> packing;
    // 16 lines, or 8 when the band key is exactly 300 or the alternate sequence is chosen.
    int16_t bandHeight;
};

// Each case sets up a job of its own, so no configuration can carry over from the case before.
TEST_F(JobTest, SetUpChoosesPlanesBandsAndPacking)
{
    // The four-plane override is the odd one: all nine packing entries are 2, even those past its
    // four planes. Off plain media the flag changes nothing, so media type 28 still gets its seven
    // planes.
    const SetUpCase cases[] = {
        {"group 5", {237, 28, 0, 0}, 7, 4, {2, 2, 2, 2, 2, 2, 2, 0, 0}, 16},
        {"group 11", {238, 26, 0, 5}, 6, 4, {2, 2, 2, 2, 0, 0, 0, 0, 0}, 16},
        {"group 10: five-level", {237, 29, 0, 15}, 6, 4, {1, 1, 1, 1, 1, 1, 0, 0, 0}, 16},
        {"group 4: one 1-bit plane", {237, 0, 1, 15}, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
        {"group 4 by an unlisted quality", {238, 0, 1, 7}, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
        {"group 3: four 1-bit planes", {237, 0, 0, 15}, 4, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
        {"group 1: nine-level fourth plane", {237, 0, 0, 0}, 6, 4, {2, 2, 2, 0, 2, 2, 0, 0, 0}, 16},
        {"four-plane override", {237, 0, 0, 0, 0, 0, 1}, 4, 4, {2, 2, 2, 2, 2, 2, 2, 2, 2}, 16},
        {"four-plane flag off plain media", {237, 28, 0, 0, 0, 0, 1}, 7, 4, {2, 2, 2, 2, 2, 2, 2, 0, 0}, 16},
        {"unlisted media type is plain", {238, -5, 0, 10}, 4, 4, {2, 2, 2, 2, 0, 0, 0, 0, 0}, 16},
        {"band key 300", {237, 0, 0, 10, 300}, 4, 4, {2, 2, 2, 2, 0, 0, 0, 0, 0}, 8},
        {"band key 299", {237, 0, 0, 10, 299}, 4, 4, {2, 2, 2, 2, 0, 0, 0, 0, 0}, 16},
        {"band key 301", {237, 0, 0, 10, 301}, 4, 4, {2, 2, 2, 2, 0, 0, 0, 0, 0}, 16},
        {"alternate sequence", {237, 0, 0, 10, 0, 1}, 4, 4, {2, 2, 2, 2, 0, 0, 0, 0, 0}, 8},
        {"group 8: eight planes", {237, 26, 0, 10}, 8, 4, {2, 2, 2, 2, 2, 2, 2, 2, 0}, 16},
        {"group 7", {237, 26, 0, 0}, 8, 4, {2, 2, 2, 2, 0, 0, 2, 0, 0}, 16},
    };
    for (const SetUpCase &c : cases) {
        Job job;
        ASSERT_EQ(job.Start(c.sel), OUTPUT_OK) << c.what;
        OutputContext *ctx = Ctx(job);
        EXPECT_EQ(ctx->planeCount, c.planeCount) << c.what;
        EXPECT_EQ(ctx->bitsPerPixel, c.bits) << c.what;
        EXPECT_EQ(std::vector<uint16_t>(ctx->packingMethod, ctx->packingMethod + 9), c.packing) << c.what;
        EXPECT_EQ(ctx->bandHeight, c.bandHeight) << c.what;
        EXPECT_EQ(ctx->interfaceLevel, 262) << c.what;
        EXPECT_EQ(ctx->settings.modelCode, c.sel.model) << c.what;
        // A band store must exist for each plane of the configuration and for none beyond it.
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(ctx->planes[i].storeHandle != nullptr, i < c.planeCount) << c.what << " plane " << i;
        EXPECT_EQ(StateOf(job), c.sel.alternate ? kAltReady : kNormalReady) << c.what;
    }
}

// Set-up can be refused at two depths: for the model code, before anything is changed, or for want
// of a configuration, after part of the context is already filled in.
TEST_F(JobTest, FailedSetUpKeepsWhatTheFailingStepLeaves)
{
    // A bad model code touches neither the settings copy nor memory.
    {
        Job job;
        ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
        // Counted after open, so the job's own blocks are not taken for something set-up left
        // behind.
        long before = MemTestLiveBlocks();
        OutputSettings s = SettingsOf(Selection{});
        // Any value but 0 serves: had the settings been copied before the refusal, the context
        // would show 28.
        s.mediaType = 28;
        EXPECT_EQ(OutputInitTwo(&job.handle, &s, 239), OUTPUT_REFUSED);
        EXPECT_EQ(Ctx(job)->interfaceLevel, 0);
        EXPECT_EQ(Ctx(job)->settings.mediaType, 0);
        EXPECT_EQ(MemTestLiveBlocks(), before);
        EXPECT_EQ(StateOf(job), kNormalOpen);
    }
    // No configuration: the pack scratch area and the band height stay,
    // the plane count is 0, and the list names the single segment.
    for (int16_t media : {int16_t{33}, int16_t{103}}) {
        // Media types 33 and 103 are classes 13 and 14, whose rows in the group table below are
        // all '-', so no quality or plane set could rescue them.
        Job job;
        ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
        OutputSettings s = SettingsOf(Selection{});
        s.mediaType = media;
        EXPECT_EQ(OutputInitTwo(&job.handle, &s, 238), OUTPUT_REFUSED);
        OutputContext *ctx = Ctx(job);
        EXPECT_NE(ctx->packScratchHandle, nullptr);
        EXPECT_EQ(ctx->planeCount, 0);
        EXPECT_EQ(ctx->bandHeight, 16);
        // The level is 262 even though set-up was refused, so it does not tell a job that is ready
        // from one that is not; the plane count and the state do.
        EXPECT_EQ(ctx->interfaceLevel, 262);
        EXPECT_EQ(ctx->replyAddr->listAddr->segmentCount, 1);
        EXPECT_EQ(ctx->replyAddr->listAddr->segmentTable, ctx->replyAddr->singleSegmentHandle);
    }
}

// Each round makes one allocation of an eight-plane set-up fail, then sets up the same job again
// with four planes and counts what it holds.
TEST_F(JobTest, SetUpFailingAtEachAllocationIsClosedCleanlyAndMayBeRepeated)
{
    // Eight planes: pack scratch, eight band stores, the first block.
    const Selection eight{237, 26, 0, 10};
    for (long k = 1; k <= 10; k++) {
        Job job;
        ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
        job.settings = SettingsOf(eight);
        MemTestFailAt(k);
        EXPECT_EQ(OutputInitTwo(&job.handle, &job.settings, 237), OUTPUT_REFUSED) << k;
        // Clears the failure, so that the second attempt runs with every allocation allowed.
        MemTestFailAt(0);
        EXPECT_EQ(StateOf(job), kNormalOpen);
        long failed = MemTestLiveBlocks();
        // A second attempt, with fewer planes, takes the job's blocks anew.
        Selection four{237, 0, 0, 10};
        job.settings = SettingsOf(four);
        ASSERT_EQ(OutputInitTwo(&job.handle, &job.settings, 237), OUTPUT_OK) << k;
        // What the job holds is what a first successful set-up would hold
        // (the open blocks, the pack scratch area, four band stores, the
        // first output block): the failed attempt's blocks are not kept twice.
        EXPECT_EQ(MemTestLiveBlocks() - live, 7 + 1 + 4 + 1) << k;
        // With 13 blocks just proved, this asks that the failed attempt left at least 13 - 6 = 7,
        // the blocks from open: a refused set-up must not free the job itself.
        EXPECT_LE(MemTestLiveBlocks(), failed + 6) << k;
    }
    Job job;
    ASSERT_EQ(job.Open(), OUTPUT_JOB_CREATED);
    job.settings = SettingsOf(eight);
    // Set-up needs 1 + 8 + 1 = 10 allocations, so a failure at the eleventh is never met.
    MemTestFailAt(11);
    EXPECT_EQ(OutputInitTwo(&job.handle, &job.settings, 237), OUTPUT_OK) << "ten allocations in all";
}

// Dirties a page, then starts another with settings that differ from the job's, to sort the fields
// into those refreshed, those reset and those kept.
TEST_F(JobTest, PageStartResetsThePageAndKeepsTheJob)
{
    Job job;
    ASSERT_EQ(job.Start(OneBitK()), OUTPUT_OK);
    ASSERT_EQ(job.Page(), OUTPUT_OK);
    for (int32_t n : {3, 9, 30}) {
        LineOf line(n, {Hex("80")});
        job.Line(line);
    }
    LineOf blank(100, {Hex("00")});   // blank bands at the foot stay counted
    job.Line(blank);
    job.EndPage();
    OutputContext *ctx = Ctx(job);
    // Without this the check for 0 after the new page start could pass with nothing reset.
    EXPECT_NE(ctx->pendingBlankBands, 0);

    // Plane set 1 with quality code 5 has no configuration for media type 28 in either model, yet
    // the page start must succeed: it does not choose the planes again.
    OutputSettings next = SettingsOf(Selection{238, 28, 1, 5, 0, 1, 1, 2});
    // A model code no job could have; 237 must survive, because the page start does not take the
    // model from the settings.
    next.modelCode = 999;
    ASSERT_EQ(OutputInitPart(&job.handle, &next), OUTPUT_OK);
    EXPECT_EQ(ctx->settings.modelCode, 237);
    EXPECT_EQ(ctx->settings.mediaType, 28) << "the copy is refreshed";
    EXPECT_EQ(ctx->rasterModeSelector, 2);
    EXPECT_EQ(ctx->planeCount, 1) << "the configuration stays";
    EXPECT_EQ(ctx->bandHeight, 8);
    EXPECT_EQ(ctx->lastPrintedLine, 0);
    EXPECT_EQ(ctx->currentLine, 0);
    EXPECT_EQ(ctx->bandLine, 0);
    EXPECT_EQ(ctx->pendingBlankBands, 0);
    EXPECT_EQ(ctx->preamblePending, 1);
    EXPECT_EQ(ctx->firstLinePending, 1);
    EXPECT_EQ(ctx->planeListPending, -1);
}

// The eleven plane groups, written out apart from planes.h, and
// which group each selection takes: one row per media class, columns plane
// set 0 then 1, quality index 0 to 4 in each; '-' is no configuration,
// 'A' group 10, 'B' group 11.
const char *const kGroupFormats[12] = {
    "",
    "P6 P6 P6 U9 P6 P6", "P6 P6 P6 P6", "U2 U2 U2 U2", "U2", "P6 P6 P6 P6 P6 P6 P6",
    "P6 P6 P6 P6 P6 P6", "P6 P6 P6 P6 U16 U16 P6 U16", "P6 P6 P6 P6 P6 P6 P6 P6",
    "P6 P6 P6 P6 U16 U16 P6 P6", "P5 P5 P5 P5 P5 P5", "P6 P6 P6 P6 U16 U16",
};
// Indexed by model - 237, media class, then plane set * 6 + quality index; the 6 steps over the
// blank between the halves. For "9--A- 2--2-", set 1 and index 3 give position 9, which is group
// 2.
const char *const kGroupOfSelection[2][18] = {
    {   // model 237
        "1-233 1-244", "5-5-- 2-2--", "6-6-- 6-6--", "7-8-- 2-2--", "9--A- 2--2-",
        "9--6- 9--6-", "----- -----", "----- -----", "--2-- --2--", "--22- --22-",
        "1-23- 1-24-", "--66- --66-", "--66- --66-", "----- -----", "----- -----",
        "--6-- --2--", "9--6- 9--6-", "----- -----",
    },
    {   // model 238
        "1-233 1-244", "6-6-- 2-2--", "6-6-- 6-6--", "9B6-- 222--", "9-6A- 2-22-",
        "B--6- B--6-", "1-23- 1-24-", "B-6-- B-6--", "--2-- --2--", "--22- --22-",
        "1-23- 1-24-", "--66- --66-", "--66- --66-", "----- -----", "----- -----",
        "----- -----", "B--6- B--6-", "6---- 2----",
    },
};
// One media type for each class, in row order; type 0 stands for class 0, which also takes every
// unlisted type.
const int16_t kMediaTypeOf[18] = {0, 28, 16, 26, 29, 22, 7, 27, 18, 1, 8, 31, 32, 33, 103, 36, 37, 40};
// One code for each quality index; 7 is an unlisted code and so stands for index 4.
const int16_t kQualityCodeOf[5] = {0, 5, 10, 15, 7};

struct PlaneExpect {
    uint32_t format;
    int bits;
    uint16_t packing;
};

// Splits the group's string into format names. Group 0 is the empty string and gives no planes,
// which is how a selection without configuration is expressed.
std::vector<PlaneExpect> PlanesOfGroup(int group)
{
    const std::map<std::string, PlaneExpect> formats = {
        {"P6", {0x240006, 4, 2}}, {"P5", {0x240005, 4, 1}}, {"U16", {0x040010, 4, 0}},
        {"U9", {0x040009, 4, 0}}, {"U2", {0x010002, 1, 0}},
    };
    std::vector<PlaneExpect> planes;
    std::istringstream in(kGroupFormats[group]);
    // A name missing from the map makes at() throw, so a slip in the table fails the test instead
    // of adding a zeroed plane.
    for (std::string name; in >> name;)
        planes.push_back(formats.at(name));
    return planes;
}

// Checks all 2 * 18 * 2 * 5 = 360 selections against the tables above, first through the plane
// query, which needs no job, then through a real set-up.
TEST_F(JobTest, EverySelectionSetsUpTheGroupItNames)
{
    for (int m = 0; m < 2; m++)
        for (int c = 0; c < 18; c++)
            for (int p = 0; p < 2; p++)
                for (int q = 0; q < 5; q++) {
                    char g = kGroupOfSelection[m][c][p * 6 + q];
                    int group = g == '-' ? 0 : g == 'A' ? 10 : g == 'B' ? 11 : g - '0';
                    std::vector<PlaneExpect> planes = PlanesOfGroup(group);
                    Selection sel{237 + m, kMediaTypeOf[c], static_cast<int16_t>(p),
                                  kQualityCodeOf[q]};
                    std::string what = "model " + std::to_string(237 + m) + " class "
                                       + std::to_string(c) + " set " + std::to_string(p)
                                       + " quality " + std::to_string(q);

                    // The driver core's view of the same selection.
                    uint32_t formats[8];
                    ASSERT_EQ(OutputPlanesOf(sel.model, sel.mediaType, p, sel.qualityCode, 0, formats),
                              static_cast<int>(planes.size())) << what;
                    // The array is not initialised, so the query itself must write all eight
                    // entries, with 0 past the last plane, even when there is no configuration.
                    for (size_t i = 0; i < 8; i++)
                        EXPECT_EQ(formats[i], i < planes.size() ? planes[i].format : 0u) << what;

                    Job job;
                    if (planes.empty()) {
                        EXPECT_EQ(job.Start(sel), OUTPUT_REFUSED) << what;
                        EXPECT_EQ(Ctx(job)->planeCount, 0) << what;
                        // Must skip the checks below, since planes[0] does not exist here.
                        continue;
                    }
                    ASSERT_EQ(job.Start(sel), OUTPUT_OK) << what;
                    OutputContext *ctx = Ctx(job);
                    EXPECT_EQ(ctx->planeCount, static_cast<int16_t>(planes.size())) << what;
                    // One depth serves the whole job: no group mixes the 1-bit format with the
                    // 4-bit ones, so the first plane speaks for all.
                    EXPECT_EQ(ctx->bitsPerPixel, planes[0].bits) << what;
                    for (size_t i = 0; i < 9; i++) {
                        EXPECT_EQ(ctx->packingMethod[i], i < planes.size() ? planes[i].packing : 0)
                            << what << " plane " << i;
                    }
                    for (size_t i = 0; i < 8; i++)
                        EXPECT_EQ(ctx->planes[i].storeHandle != nullptr, i < planes.size())
                            << what << " plane " << i;
                }
}

TEST(ConfigTable, MediaAndQualityMaps)
{
    const int16_t types[] = {28, 16, 26, 29, 22, 7, 27, 18, 1, 8, 31, 32, 33, 103, 36, 37, 40};
    for (int16_t c = 1; c <= 17; c++)
        EXPECT_EQ(MediaClassOf(types[c - 1]), c);
    // Neighbours of listed types, negative numbers and both ends of the 16-bit range all fall back
    // to class 0.
    for (int t : {0, 2, 100, 104, -1, -32768, 32767})
        EXPECT_EQ(MediaClassOf(static_cast<int16_t>(t)), 0) << t;
    // Pairs of code and index; codes other than 0, 5, 10 and 15 share index 4, negative ones
    // included.
    const int16_t codes[][2] = {{0, 0}, {5, 1}, {10, 2}, {15, 3}, {1, 4}, {20, 4}, {-5, 4}};
    for (const auto &q : codes)
        EXPECT_EQ(QualityIndexOf(q[0]), q[1]) << q[0];
}

}  // namespace
