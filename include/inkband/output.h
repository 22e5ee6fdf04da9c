/* output.h -- the interface of the inkband output module
 *
 * The module turns raster lines of ink planes into the printer's command
 * stream.  A driver core calls it once per job, page and raster line:
 *
 *   OutputOpen                          create a job
 *   OutputInitTwo(settings, model)      choose planes, bands, call sequence
 *   per page:
 *     OutputInitPart(settings)          start the page
 *     per raster line:
 *       OutputProduceTwo(line, &list)   code the line; send the listed bytes
 *       OutputComplete                  give the output blocks back
 *     OutputFlush(&list)                end the page (normal sequence), or
 *     OutputFormFeed(&reply)            end the page (alternate sequence)
 *     OutputComplete
 *   OutputFlush, OutputComplete         end the job (alternate sequence only)
 *   OutputClose                         release the job, at any point
 *
 * Every record below is read or written by the caller directly; their byte
 * layouts are fixed and checked at compile time.  Handles are addresses.
 * Several jobs may run on different threads; the calls of one job must not
 * overlap.
 */
#ifndef INKBAND_OUTPUT_H
#define INKBAND_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#define INKBAND_VERSION_MAJOR 1
#define INKBAND_VERSION_MINOR 0
#define INKBAND_VERSION_PATCH 0
#define INKBAND_VERSION_STRING "1.0.0"

#if defined(_WIN32)
#  if defined(INKBAND_BUILDING)
#    define INKBAND_API __declspec(dllexport)
#  else
#    define INKBAND_API
#  endif
#else
#  define INKBAND_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes.  Negative is failure. */
#define OUTPUT_OK                 0      /* success */
#define OUTPUT_JOB_CREATED        262    /* OutputOpen: job created */
#define OUTPUT_JOB_NOT_CREATED    (-32506) /* OutputOpen: 262 with the top bit set */
#define OUTPUT_REFUSED            (-128) /* null job, call out of sequence, bad argument, set-up failed */
#define OUTPUT_SEQUENCE_REFUSED   (-256) /* OutputProduce refused by the call sequence */
#define OUTPUT_NO_MEMORY          (-108) /* memory ran out while output was being built */

/* The settings record filled by the driver core (232 bytes).  The module
   copies all of it and reads only the named fields; the rest is opaque. */
typedef struct OutputSettings {
    uint16_t modelCode;             /*   0: not read; the job's copy holds the model code */
    int16_t  mediaType;             /*   2: media type code */
    uint8_t  reserved4[12];
    int16_t  planeSetFlag;          /*  16: 1 selects plane set 1 */
    uint8_t  reserved18[4];
    int16_t  bandKey;               /*  22: 300 selects 8-line bands */
    uint8_t  reserved24[2];
    int16_t  alternateSequenceFlag; /*  26: 1 selects the alternate sequence and 8-line bands */
    uint8_t  reserved28[66];
    int16_t  qualityCode;           /*  94: quality code: 0, 5, 10, 15 or other */
    uint8_t  reserved96[12];
    int16_t  fourPlaneFlag;         /* 108: four six-level planes for plain media, quality 0 */
    uint8_t  reserved110[80];
    uint16_t rasterModeSelector;    /* 190: raster mode of the page: 1, 2, 10 (none), other */
    uint8_t  reserved192[40];
} OutputSettings;

/* One ink plane of a raster line.  Pixels are packed first pixel in the most
   significant bits; pixels leftSkip .. width - rightSkip - 1 are looked at. */
typedef struct PlaneLine {
    const uint8_t *data;            /*  0: the plane's bytes; null for a blank plane */
    int16_t width;                  /*  8: pixels in the line */
    int16_t leftSkip;               /* 10: pixels at the start not looked at */
    int16_t rightSkip;              /* 12: pixels at the end not looked at */
    int16_t reserved;               /* 14: not read */
} PlaneLine;

/* One raster line: its number on the page (0 at the top) and one PlaneLine
   per plane of the job, in plane-list order. */
typedef struct RasterLine {
    int32_t lineNumber;             /* 0 */
    int32_t reserved;               /* 4: not read */
    PlaneLine planeLines[8];        /* 8 */
} RasterLine;

/* One output block to send: length bytes from the block's first byte. */
typedef struct OutputSegment {
    uint8_t *blockHandle;           /*  0 */
    uint16_t length;                /*  8: at most 32767 */
    uint8_t reserved[6];
} OutputSegment;

/* The output of the last producing call: segmentCount segments, sent in
   table order before the next OutputComplete. */
typedef struct OutputList {
    uint16_t segmentCount;          /* 0 */
    uint8_t reserved[6];
    OutputSegment *segmentTable;    /* 8 */
} OutputList;

/* The holder whose handle OutputFormFeed hands back. */
typedef struct OutputReply {
    OutputList *listAddr;           /*  0 */
    OutputSegment *singleSegmentAddr; /* 8 */
    OutputList *listHandle;         /* 16: the handle OutputProduceTwo and OutputFlush hand back */
    OutputSegment *singleSegmentHandle; /* 24 */
} OutputReply;

/* The longest code one plane line may leave in its band slot.  A line for
   which some plane would code longer is refused whole (-128), so that a
   band's sixteen slots and their end marks keep within the 16-bit length of
   the band-data command: 16 x (4094 + 1) <= 65535. */
#define OUTPUT_SLOT_CODE_LIMIT 4094

/* Creates a job and stores its handle in *jobHandleVar: 262, or -32506 with
   *jobHandleVar null. */
INKBAND_API int16_t OutputOpen(void **jobHandleVar);
/* The older set-up call: reads nothing, changes nothing, always -128. */
INKBAND_API int16_t OutputInit(void);
/* Sets the job up once from the settings and the model code (only the low
   16 bits count: 237 or 238): planes, bands, call sequence, memory.  0 or -128. */
INKBAND_API int16_t OutputInitTwo(void **jobHandleVar, const OutputSettings *settings, int32_t modelCode);
/* Starts a page; of the settings only the raster mode takes effect.  0 or -128. */
INKBAND_API int16_t OutputInitPart(void **jobHandleVar, const OutputSettings *settings);
/* Moves the call sequence as a line would, without a line or any output:
   0, -256 when the sequence refuses it, -128 for a null job. */
INKBAND_API int16_t OutputProduce(void **jobHandleVar);
/* Codes one raster line into the bands; on 0, *listHandleVar receives the
   job's OutputList, whose bytes go to the printer.  0, -128 or -108.  On
   -108 the call has had no effect at all (job, bands and call sequence are as
   before it): the caller may free memory and hand the same line over again,
   and the stream is then the stream of a job in which nothing failed. */
INKBAND_API int16_t OutputProduceTwo(void **jobHandleVar, const RasterLine *rasterLine, void **listHandleVar);
/* Gives back the output blocks of the last producing call.  0 or -128. */
INKBAND_API int16_t OutputComplete(void **jobHandleVar);
/* Ends the page (normal sequence) or the job (alternate sequence); on 0 and
   on -108, *listHandleVar receives the job's OutputList.  0, -128 or -108.
   A page end is never retried: it ends the page even on -108, whose list is
   empty and whose page has lost the lines still in its band. */
INKBAND_API int16_t OutputFlush(void **jobHandleVar, void **listHandleVar);
/* Ends the page (alternate sequence); on 0 and on -108, *replyHandleVar
   receives the job's OutputReply.  0, -128 or -108. */
INKBAND_API int16_t OutputFormFeed(void **jobHandleVar, void **replyHandleVar);
/* Releases the job at any point and sets *jobHandleVar to null.  Always 0. */
INKBAND_API int16_t OutputClose(void **jobHandleVar);

/* The name of a result code, for messages.  Not an export: compiled into
   each caller. */
static inline const char *OutputResultName(int code)
{
    switch (code) {
    case OUTPUT_OK:               return "success";
    case OUTPUT_JOB_CREATED:      return "job created";
    case OUTPUT_JOB_NOT_CREATED:  return "job not created";
    case OUTPUT_REFUSED:          return "refused";
    case OUTPUT_SEQUENCE_REFUSED: return "refused by the call sequence";
    case OUTPUT_NO_MEMORY:        return "out of memory";
    default:                      return "unknown result";
    }
}

#ifdef __cplusplus
}
#endif

/* The byte layouts above are what callers read and write. */
#if defined(__cplusplus)
#  define INKBAND_LAYOUT(cond, what) static_assert(cond, what)
#else
#  define INKBAND_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
INKBAND_LAYOUT(sizeof(void *) == 8, "handles are 64-bit");
INKBAND_LAYOUT(sizeof(OutputSettings) == 232, "OutputSettings size");
INKBAND_LAYOUT(offsetof(OutputSettings, modelCode) == 0, "modelCode");
INKBAND_LAYOUT(offsetof(OutputSettings, mediaType) == 2, "mediaType");
INKBAND_LAYOUT(offsetof(OutputSettings, planeSetFlag) == 16, "planeSetFlag");
INKBAND_LAYOUT(offsetof(OutputSettings, bandKey) == 22, "bandKey");
INKBAND_LAYOUT(offsetof(OutputSettings, alternateSequenceFlag) == 26, "alternateSequenceFlag");
INKBAND_LAYOUT(offsetof(OutputSettings, qualityCode) == 94, "qualityCode");
INKBAND_LAYOUT(offsetof(OutputSettings, fourPlaneFlag) == 108, "fourPlaneFlag");
INKBAND_LAYOUT(offsetof(OutputSettings, rasterModeSelector) == 190, "rasterModeSelector");
INKBAND_LAYOUT(sizeof(PlaneLine) == 16, "PlaneLine size");
INKBAND_LAYOUT(offsetof(PlaneLine, data) == 0, "PlaneLine.data");
INKBAND_LAYOUT(offsetof(PlaneLine, width) == 8, "PlaneLine.width");
INKBAND_LAYOUT(offsetof(PlaneLine, leftSkip) == 10, "PlaneLine.leftSkip");
INKBAND_LAYOUT(offsetof(PlaneLine, rightSkip) == 12, "PlaneLine.rightSkip");
INKBAND_LAYOUT(sizeof(RasterLine) == 136, "RasterLine size");
INKBAND_LAYOUT(offsetof(RasterLine, lineNumber) == 0, "RasterLine.lineNumber");
INKBAND_LAYOUT(offsetof(RasterLine, planeLines) == 8, "RasterLine.planeLines");
INKBAND_LAYOUT(sizeof(OutputSegment) == 16, "OutputSegment size");
INKBAND_LAYOUT(offsetof(OutputSegment, blockHandle) == 0, "OutputSegment.blockHandle");
INKBAND_LAYOUT(offsetof(OutputSegment, length) == 8, "OutputSegment.length");
INKBAND_LAYOUT(sizeof(OutputList) == 16, "OutputList size");
INKBAND_LAYOUT(offsetof(OutputList, segmentCount) == 0, "OutputList.segmentCount");
INKBAND_LAYOUT(offsetof(OutputList, segmentTable) == 8, "OutputList.segmentTable");
INKBAND_LAYOUT(sizeof(OutputReply) == 32, "OutputReply size");
INKBAND_LAYOUT(offsetof(OutputReply, listAddr) == 0, "OutputReply.listAddr");
INKBAND_LAYOUT(offsetof(OutputReply, singleSegmentAddr) == 8, "OutputReply.singleSegmentAddr");
INKBAND_LAYOUT(offsetof(OutputReply, listHandle) == 16, "OutputReply.listHandle");
INKBAND_LAYOUT(offsetof(OutputReply, singleSegmentHandle) == 24, "OutputReply.singleSegmentHandle");
#undef INKBAND_LAYOUT

#endif /* INKBAND_OUTPUT_H */
