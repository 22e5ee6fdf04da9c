// interface_lines.cpp -- the entry points of a raster line: OutputProduceTwo
// hands a line over, OutputProduce only moves the call sequence
#include "band_line.h"
#include "interface_calls.h"
#include "interface_sequence.h"

extern "C" {

INKBAND_API int16_t OutputProduceTwo(void **jobHandleVar, const RasterLine *rasterLine,
                                     void **listHandleVar)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr || rasterLine == nullptr || listHandleVar == nullptr)
        return OUTPUT_REFUSED;
    const SequenceStep step = SequenceLookUp(ctx, kOpProduce);
    if (step.result != 0)
        return OUTPUT_REFUSED;

    OutputReply *reply = LockCallRecords(ctx);
    int16_t result = ProduceLine(ctx, rasterLine);
    // A line that ran out of memory, or that was refused, hands nothing
    // back and leaves the job where the sequence had it.
    if (result == OUTPUT_OK) {
        *listHandleVar = reply->listHandle;
        SequenceTake(ctx, step);
    }
    UnlockCallRecords(ctx);
    return result;
}

INKBAND_API int16_t OutputProduce(void **jobHandleVar)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr)
        return OUTPUT_REFUSED;
    int check = SequenceCheck(ctx, kOpProduce);
    if (check < 0)
        return static_cast<int16_t>(check);
    SequenceCommit(ctx, kOpProduce);
    return OUTPUT_OK;
}

}  // extern "C"
