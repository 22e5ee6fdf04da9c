// interface_setup.cpp -- the entry points of set-up: OutputInitTwo chooses
// the job's planes and takes its memory, OutputInitPart starts a page
#include "interface_setup.h"

#include <cstring>

#include "interface_calls.h"
#include "interface_config.h"
#include "interface_sequence.h"
#include "job_memory.h"

namespace {

constexpr uint16_t kModelFirst = 237;
constexpr uint16_t kModelSecond = 238;
constexpr int16_t kEightLineBandKey = 300;

// Interface levels: OutputInitPart refreshes the settings from this level on.
constexpr int16_t kInterfaceLevel = 262;
constexpr int16_t kSettingsRefreshLevel = 259;

// The page state that every page starts from.
void ResetPage(OutputContext *ctx)
{
    ctx->lastPrintedLine = 0;
    ctx->currentLine = 0;
    ctx->firstLinePending = 1;
    ctx->preamblePending = 1;
    ctx->pendingBlankBands = 0;
    ctx->bandLine = 0;
    std::memset(ctx->planeHasData, 0, sizeof ctx->planeHasData);
    // A page end that ran out of memory leaves its band's lines in the
    // slots; none of them may print on the next page.
    for (PlaneBand &band : ctx->planes)
        std::memset(band.lineLength, 0, sizeof band.lineLength);
    ctx->planeListPending = -1;
}

// The set-up work of OutputInitTwo after its checks.  Values are stored
// before they are tested; a failure keeps what was stored and allocated.
int16_t SetUpJob(OutputContext *ctx, const OutputSettings *settings, uint16_t model)
{
    std::memcpy(&ctx->settings, settings, sizeof ctx->settings);
    ctx->settings.modelCode = model;
    ctx->interfaceLevel = kInterfaceLevel;

    // A set-up that failed before may have left blocks; take them all anew.
    ReleaseSetupBlocks(ctx);
    if ((ctx->packScratchHandle = MemAlloc(kPackScratchBytes)) == nullptr)
        return OUTPUT_REFUSED;

    // Until band output writes, the list names the (empty) single segment.
    OutputReply *reply = ctx->replyAddr = MemLock<OutputReply>(ctx->replyHandle);
    OutputList *list = reply->listAddr = MemLock<OutputList>(reply->listHandle);
    list->segmentCount = 1;
    list->segmentTable = reply->singleSegmentHandle;
    MemUnlock(reply->listHandle);
    MemUnlock(ctx->replyHandle);

    const OutputSettings &s = ctx->settings;
    ctx->bandHeight = (s.alternateSequenceFlag == 1 || s.bandKey == kEightLineBandKey) ? 8 : 16;

    int16_t m = model == kModelFirst ? 0 : 1;
    int16_t c = MediaClassOf(s.mediaType);
    int16_t p = s.planeSetFlag == 1 ? 1 : 0;
    int16_t q = QualityIndexOf(s.qualityCode);

    ctx->planeCount = CountPlanes(m, c, p, q);
    if (ctx->planeCount == 0 || ctx->planeCount == kInvalidEntry)
        return OUTPUT_REFUSED;

    // One bit depth serves every plane: the groups have one each.
    int16_t bits = BitsPerPixelOf(m, c, p, q, 0);
    ctx->bitsPerPixel = static_cast<uint16_t>(bits);
    if (bits != 1 && bits != 2 && bits != kMaxBitsPerPixel)
        return OUTPUT_REFUSED;

    for (int16_t i = 0; i < kConfigPlanes; i++) {
        int16_t method = PackingMethodOf(m, c, p, q, i);
        ctx->packingMethod[i] = static_cast<PackingMethod>(method);
        if (method == kInvalidEntry)
            return OUTPUT_REFUSED;
    }

    // Plain media at the first quality: four six-level planes on request.
    if (c == 0 && q == 0 && s.fourPlaneFlag != 0) {
        ctx->planeCount = 4;
        for (PackingMethod &method : ctx->packingMethod)
            method = kPackSixLevel;
    }

    for (int i = 0; i < ctx->planeCount; i++) {
        PlaneBand *band = &ctx->planes[i];
        if ((band->storeHandle = MemAlloc(kBandStoreBytes)) == nullptr)
            return OUTPUT_REFUSED;
        std::memset(band->lineLength, 0, sizeof band->lineLength);
    }
    if ((ctx->firstBlock.dataHandle = MemAlloc(kBlockBytes)) == nullptr)
        return OUTPUT_REFUSED;
    return OUTPUT_OK;
}

}  // namespace

void ReleaseSetupBlocks(OutputContext *ctx)
{
    MemFree(&ctx->packScratchHandle);
    for (PlaneBand &band : ctx->planes)
        MemFree(&band.storeHandle);
    MemFree(&ctx->firstBlock.dataHandle);
}

extern "C" {

INKBAND_API int16_t OutputInitTwo(void **jobHandleVar, const OutputSettings *settings,
                                  int32_t modelCode)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr || settings == nullptr)
        return OUTPUT_REFUSED;
    // The switch comes before the check: a job that asks for the alternate
    // sequence is in it from here on, whatever the rest of the set-up does.
    if (SequenceSwitchAlternate(ctx, settings) != 0 || SequenceCheck(ctx, kOpInitTwo) < 0)
        return OUTPUT_REFUSED;

    uint16_t model = static_cast<uint16_t>(modelCode);
    if (model != kModelFirst && model != kModelSecond)
        return OUTPUT_REFUSED;
    int16_t result = SetUpJob(ctx, settings, model);
    if (result != OUTPUT_OK)
        return result;
    return SequenceCommit(ctx, kOpInitTwo) == 0 ? OUTPUT_OK : OUTPUT_REFUSED;
}

INKBAND_API int16_t OutputInitPart(void **jobHandleVar, const OutputSettings *settings)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr || settings == nullptr || SequenceCheck(ctx, kOpInitPart) < 0)
        return OUTPUT_REFUSED;
    if (SequenceCommit(ctx, kOpInitPart) != 0)
        return OUTPUT_REFUSED;

    // Only the raster mode of the page's settings takes effect; the model
    // code of the job stays.
    if (ctx->interfaceLevel >= kSettingsRefreshLevel) {
        uint16_t model = ctx->settings.modelCode;
        std::memcpy(&ctx->settings, settings, sizeof ctx->settings);
        ctx->settings.modelCode = model;
    }
    ResetPage(ctx);
    ctx->rasterModeSelector = ctx->settings.rasterModeSelector;
    return OUTPUT_OK;
}

}  // extern "C"
