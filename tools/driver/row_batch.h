// row_batch.h -- rows of pixels into packed plane lines, a batch of rows at a time
//
// Separation fills a batch of ink rows as pixel rows arrive; a full batch is
// halftoned and packed, on a second thread when the job has one, while the
// next batch fills.  The lines come out in order, a batch behind the pixels.
// The levels depend only on the pixels: one thread or two give the same
// bytes.  Memory is two batches, whatever the page's height.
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
// against its work, small enough that two batches stay in the cache's reach.
constexpr int kBatchRows = 32;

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
    // Its levels, one byte per pixel.
    const uint8_t *Levels(int r, int plane) const;
    // The ready rows have been taken.
    void Taken() { ready_.clear(); }

private:
    struct Batch {
        int rows = 0;
        std::vector<int16_t> lanes;     // separated: [row][x][lane], as the halftoner takes it
        std::vector<uint8_t> levels;    // [row][plane][x]
        std::vector<uint8_t> packed;    // [row][plane][byte]
        std::vector<uint8_t> inked;     // [row][plane]
    };

    struct Ready {
        const Batch *batch;
        int rows;
    };

    void Halftone(Batch *batch);
    int16_t *LanesOf(Batch *batch, int row) const;
    void Submit();
    // Waits for the second thread to be idle; the batch it finished, if any.
    Batch *WaitWorker();
    void Work();
    // Ready row r: its batch and row there.
    std::pair<const Batch *, int> Locate(int r) const;

    RasterPlanes planes_;
    int width_ = 0;
    size_t lineBytes_ = 0;
    HalftoneGroup group_;
    float scale_[kMaxGroupPlanes] = {};   // each plane's amount into its lane
    Batch batches_[2];
    int filling_ = 0;               // the batch being separated into
    std::vector<Ready> ready_;      // at most both batches, oldest first

    // The second thread: halftones batches_[1 - filling_] when given one.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Batch *pending_ = nullptr;       // given to the second thread
    Batch *inFlight_ = nullptr;      // given and not yet collected
    bool busy_ = false;
    bool stop_ = false;
};

#endif
