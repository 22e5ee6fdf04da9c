// row_batch.h -- rows of pixels into packed plane lines, a batch of rows at a time
//
// Separation fills a batch of ink rows as pixel rows arrive; a full batch is
// halftoned and packed, on a second thread when the job has one, while the
// next batches fill: the two stages hand batches on through a ring of
// kQueuedBatches, so that either may run ahead of the other by a few
// batches (a white batch costs neither anything, an inked one costs both)
// and a page costs about what its slower stage costs.  The lines come out
// in order, up to a ring behind the pixels.  The levels depend only on the
// pixels: one thread or two give the same bytes.  Memory is the ring,
// whatever the page's height.
//
// A batch is the driver core's unit of work, kBatchRows rows; the module
// groups the lines it is handed into bands of its own, of 8 or 16 lines.
#ifndef INKBAND_ROW_BATCH_H
#define INKBAND_ROW_BATCH_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halftone.h"
#include "separation_table.h"

// Rows per batch: large enough that handing a batch over costs nothing
// against its work, small enough that a batch's lanes (16 bytes a pixel:
// 650 KB for eight rows of a Letter page's 5100 pixels) are still in the
// cache when the halftoner takes them from the separation.  Eight measured
// a few percent faster on two cores than 32.
constexpr int kBatchRows = 8;
// Batches between separation and halftoning: the one being separated and
// those waiting for or under the halftoner, 128 rows.
constexpr int kQueuedBatches = 16;

// What the job's planes are, and the separation that fills them.
struct RasterPlanes {
    std::string letters;            // ink of each plane
    std::vector<int> levels;        // levels of each plane
    int bits = 4;                   // bits per packed pixel
    // The job's separation, made at its set-up for these planes' inks.
    std::shared_ptr<const SeparationTable> separation;
};

class RowBatcher {
public:
    RowBatcher() = default;
    ~RowBatcher();
    RowBatcher(const RowBatcher &) = delete;
    RowBatcher &operator=(const RowBatcher &) = delete;

    // Sizes the batches for pages of width pixels of these planes and
    // starts the second thread (threads 2), as Begin does: ahead of a
    // first page, while its pixels are still being made.  planes.separation
    // may be unset.
    void Reserve(const RasterPlanes &planes, int width, int threads);
    // A page of width pixels; threads 2 halftones on a second thread.
    // planes.separation must be set.
    void Begin(const RasterPlanes &planes, DitherMethod dither, int width, int threads);
    // The next row: width pixels of channels 1 (gray) or 3 (RGB).
    void AddRow(const uint8_t *pixels, int channels);
    // No more rows: the rest become ready.
    void Finish();

    // The lines ready to take, in order.
    int ReadyRows() const;
    // Ready row r (0 .. ReadyRows() - 1): plane i packed, and whether inked.
    const uint8_t *Packed(int r, int plane) const;
    bool Inked(int r, int plane) const;
    // Its levels, one byte per pixel, until the next call for the plane.
    const uint8_t *Levels(int r, int plane);
    // The ready rows have been taken; they must be before the next AddRow,
    // whose batch may be theirs.
    void Taken() { ready_.clear(); }

private:
    struct Batch {
        int rows = 0;
        std::vector<int16_t> lanes;     // separated: [row][x][lane], as the halftoner takes it
        std::vector<uint8_t> levels;    // [row][plane][x], unless packed_
        std::vector<uint8_t> packed;    // [row][plane][byte]
        std::vector<uint8_t> inked;     // [row][plane]
        std::vector<uint8_t> white;     // [row]: paper white, neither separated nor halftoned
        std::vector<uint8_t> blocks;    // [row][block]: the same of a block (kHalftoneBlock)
        std::vector<int> source;        // [row]: the row whose lanes and blocks it takes
    };

    struct Ready {
        const Batch *batch;
        int rows;
    };

    void Halftone(Batch *batch);
    int16_t *LanesOf(Batch *batch, int row) const;
    uint8_t *BlocksOf(Batch *batch, int row) const;
    Batch *BatchAt(uint64_t n) { return &batches_[n % kQueuedBatches]; }
    // The batch being separated, to be halftoned: now, or by the second thread.
    void Submit();
    // Waits until batches before upTo are halftoned, then makes every
    // halftoned batch's rows ready, in order.
    void Collect(uint64_t upTo);
    void Work();
    // Ready row r: its batch and row there.
    std::pair<const Batch *, int> Locate(int r) const;

    RasterPlanes planes_;
    int width_ = 0;
    size_t lineBytes_ = 0;
    HalftoneGroup group_;
    float scale_[kMaxGroupPlanes] = {};   // each plane's amount into its lane
    // The separation gives a white pixel no ink at all, so a white row's
    // levels are all 0 and it can pass as blank (HalftoneGroupWhiteRow).
    bool whiteIsBlank_ = false;
    std::vector<uint8_t> blank_;    // a white row's levels, and its packed lines
    // The halftoner packs the lines itself (HalftoneGroup::packed): the
    // batches hold no levels, and Levels unpacks a line into unpacked_.
    bool packed_ = false;
    std::vector<uint8_t> unpacked_;
    // The last row separated, and where its lanes are: a picture enlarged
    // onto the page repeats its rows, and a repeated row's lanes are the
    // same lanes, copied instead of separated again, or in the same batch
    // taken where they are (Batch::source).
    std::vector<uint8_t> lastPixels_;
    const int16_t *lastLanes_ = nullptr;
    const uint8_t *lastBlocks_ = nullptr;
    const Batch *lastBatch_ = nullptr;   // the slot and row they are in
    int lastRow_ = 0;
    // Batch n of the page (from 0) is batches_[n % kQueuedBatches]: the one
    // being separated is batch given_, those before it down to collected_
    // are with the halftoner or done and not yet ready.
    Batch batches_[kQueuedBatches];
    uint64_t collected_ = 0;        // batches made ready
    std::vector<Ready> ready_;      // oldest first

    // The second thread halftones batches halftoned_ .. given_ - 1 in order.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t given_ = 0;            // batches separated and handed on
    uint64_t halftoned_ = 0;
    bool stop_ = false;
};

#endif
