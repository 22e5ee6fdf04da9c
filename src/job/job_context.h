// job_context.h -- the per-job record behind a job handle
//
// One OutputContext holds everything a job owns: its work areas, the plane
// configuration, the band being filled, the head of the output chain and
// the call-sequence state.  Band work and the entry points both read and
// write it.  The fields keep one fixed order, that of the record as first
// laid out, with the two chain counters added at its end; every field
// starts at zero, since the record is a zero-filled block.
#ifndef INKBAND_JOB_CONTEXT_H
#define INKBAND_JOB_CONTEXT_H

#include <cstdint>

#include "inkband/output.h"

constexpr int kMaxPlanes = 8;          // planes of a job, one PlaneBand each
constexpr int kConfigPlanes = 9;       // entries of a configuration group
constexpr int kBandSlots = 16;         // line slots of a band store
constexpr int kSlotBytes = 4096;       // bytes of one line slot
constexpr int kLineBufferBytes = 32768;   // line work area
constexpr int kPackScratchBytes = 32768;  // pack scratch area
constexpr int kBandStoreBytes = kBandSlots * kSlotBytes;
constexpr int kBlockBytes = 32768;        // output data block
constexpr int kBlockCapacity = 32767;     // used bytes of a block; its last byte is never written
constexpr int kSegmentTableEntries = 16;  // entries of the segment table at OutputOpen

constexpr int kMaxBitsPerPixel = 4;       // the deepest pixels set-up accepts

// The longest slot code a line may store (output.h): sixteen of them, each
// with its end mark, still fit the 16-bit length of the band-data command.
static_assert(kBandSlots * (OUTPUT_SLOT_CODE_LIMIT + 1) <= 0xFFFF, "band payload fits a 16-bit length");
static_assert(OUTPUT_SLOT_CODE_LIMIT <= kSlotBytes, "a slot code fits its slot");

// How a plane's pixels reach the coders: as they stand, or three line bytes
// packed into two by the five- or six-level packer.
enum PackingMethod : uint16_t {
    kPackNone = 0,
    kPackFiveLevel = 1,
    kPackSixLevel = 2,
};

// One node of the output chain: a 32 KB data block and the link to the next.
struct OutputBlock {
    void *dataHandle;
    uint8_t *base;            // the data block while locked, else null
    uint8_t *writePos;        // next free byte of the data block
    void *nextHandle;         // next node, null at the end of the chain
    OutputBlock *nextAddr;    // next node while locked, else null
};

// The band store of one plane: 16 line slots of 4096 bytes.
struct PlaneBand {
    void *storeHandle;
    uint8_t *storeAddr;
    uint8_t *lineAddr[kBandSlots];   // storeAddr + k * 4096
    int16_t lineLength[kBandSlots];  // code bytes in slot k; 0 for a line without data
};

struct OutputContext {
    void *lineBufferHandle;          // line work area: one plane's slot code is composed here
    void *replyHandle;               // the job's OutputReply
    uint8_t *lineBufferBase;
    uint8_t *lineWritePos;
    int32_t lastPrintedLine;         // last line of the page in which any plane had data
    int32_t currentLine;             // line of the latest OutputProduceTwo
    uint16_t bitsPerPixel;           // 1 or 4, for every plane of the job
    OutputReply *replyAddr;
    PackingMethod packingMethod[kConfigPlanes];  // per plane; beyond planeCount kPackNone
    PlaneBand planes[kMaxPlanes];
    int16_t bandLine;                // slot the next line takes in the current band
    int16_t preamblePending;         // the page preamble is still to be written
    uint8_t planeHasData[kConfigPlanes];    // per plane: it has data in the current band
    int32_t pendingBlankBands;       // blank bands not yet written as a skip
    int16_t planeCount;              // 1 to 8 once set up
    int16_t planeListPending;        // the page's plane list is still to be written
    OutputSegment *segmentTableAddr;
    void *segmentTableHandle;
    OutputBlock firstBlock;          // head of the output chain
    OutputSettings settings;         // the job's copy; modelCode holds the model code
    int16_t interfaceLevel;          // 262 once OutputInitTwo has taken the settings
    void *packScratchHandle;         // receives multi-level packing
    int16_t bandHeight;              // 8 or 16 once set up
    uint16_t rasterModeSelector;
    void *sequenceHandle;            // the job's SequenceState
    int16_t firstLinePending;        // the first line with data of the page is still to come
    int32_t segmentCapacity;         // entries of the segment table; it grows past 16 when
                                     // one call's output needs more blocks
    int32_t chainBlocks;             // blocks in the output chain, the first included
};

#endif
