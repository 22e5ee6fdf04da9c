// row_batch.cpp -- separation on the caller's thread, halftoning on a second
#include "row_batch.h"

#include "pixel_pack.h"
#include "separation_interp.h"

RowBatcher::~RowBatcher()
{
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
}

void RowBatcher::Begin(const RasterPlanes &planes, DitherMethod dither, int width, int threads)
{
    WaitWorker();
    ready_.clear();
    planes_ = planes;
    width_ = width;
    lineBytes_ = PackedBytes(width, planes.bits);
    int count = int(planes.letters.size());
    HalftoneGroupBegin(&group_, dither, planes.levels.data(), count, width);
    for (int i = 0; i < kMaxGroupPlanes; i++)
        scale_[i] = i < count ? HalftoneLaneScale(group_, i) : 0.0f;
    size_t rows = kBatchRows;
    for (Batch &batch : batches_) {
        batch.rows = 0;
        batch.lanes.assign(rows * size_t(width) * kMaxGroupPlanes, kHalftoneWhite);
        batch.levels.assign(rows * size_t(count) * size_t(width), 0);
        batch.packed.assign(rows * size_t(count) * lineBytes_, 0);
        batch.inked.assign(rows * size_t(count), 0);
    }
    filling_ = 0;
    if (threads > 1 && !worker_.joinable())
        worker_ = std::thread([this] { Work(); });
}

void RowBatcher::AddRow(const uint8_t *pixels, int channels)
{
    Batch &batch = batches_[filling_];
    SeparateRowLanes(*planes_.separation, pixels, channels, width_, scale_,
                     LanesOf(&batch, batch.rows));
    if (++batch.rows == kBatchRows)
        Submit();
}

int16_t *RowBatcher::LanesOf(Batch *batch, int row) const
{
    return batch->lanes.data() + size_t(row) * size_t(width_) * kMaxGroupPlanes;
}

void RowBatcher::Finish()
{
    if (Batch *done = WaitWorker())
        ready_.push_back({done, done->rows});
    Batch *batch = &batches_[filling_];
    if (batch->rows > 0) {
        Halftone(batch);
        ready_.push_back({batch, batch->rows});
    }
    batch->rows = 0;
}

void RowBatcher::Halftone(Batch *batch)
{
    size_t count = planes_.letters.size();
    uint8_t *levels[kMaxGroupPlanes];
    for (int r = 0; r < batch->rows; r++) {
        for (size_t i = 0; i < count; i++)
            levels[i] = batch->levels.data() + (size_t(r) * count + i) * size_t(width_);
        HalftoneGroupRowLanes(&group_, LanesOf(batch, r), levels);
        for (size_t i = 0; i < count; i++) {
            uint8_t *packed = batch->packed.data() + (size_t(r) * count + i) * lineBytes_;
            batch->inked[size_t(r) * count + i] = PackPixels(packed, levels[i], width_, planes_.bits);
        }
    }
}

void RowBatcher::Submit()
{
    Batch *batch = &batches_[filling_];
    if (!worker_.joinable()) {
        Halftone(batch);
        ready_.push_back({batch, batch->rows});
    } else {
        if (Batch *done = WaitWorker())
            ready_.push_back({done, done->rows});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = batch;
            inFlight_ = batch;
            busy_ = true;
        }
        changed_.notify_all();
    }
    // The other batch fills next; its levels stay readable until its first
    // row is separated, which is after the caller has taken them.
    filling_ = 1 - filling_;
    batches_[filling_].rows = 0;
}

RowBatcher::Batch *RowBatcher::WaitWorker()
{
    if (!worker_.joinable())
        return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    Batch *done = inFlight_;
    inFlight_ = nullptr;
    return done;
}

void RowBatcher::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ != nullptr || stop_; });
        if (pending_ == nullptr)
            return;
        Batch *batch = pending_;
        pending_ = nullptr;
        lock.unlock();
        Halftone(batch);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

int RowBatcher::ReadyRows() const
{
    int rows = 0;
    for (const Ready &r : ready_)
        rows += r.rows;
    return rows;
}

std::pair<const RowBatcher::Batch *, int> RowBatcher::Locate(int r) const
{
    for (const Ready &ready : ready_) {
        if (r < ready.rows)
            return {ready.batch, r};
        r -= ready.rows;
    }
    return {nullptr, 0};
}

const uint8_t *RowBatcher::Packed(int r, int plane) const
{
    auto [batch, row] = Locate(r);
    size_t count = planes_.letters.size();
    return batch->packed.data() + (size_t(row) * count + size_t(plane)) * lineBytes_;
}

bool RowBatcher::Inked(int r, int plane) const
{
    auto [batch, row] = Locate(r);
    return batch->inked[size_t(row) * planes_.letters.size() + size_t(plane)] != 0;
}

const uint8_t *RowBatcher::Levels(int r, int plane) const
{
    auto [batch, row] = Locate(r);
    size_t count = planes_.letters.size();
    return batch->levels.data() + (size_t(row) * count + size_t(plane)) * size_t(width_);
}
