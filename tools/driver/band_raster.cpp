// band_raster.cpp -- separation on the caller's thread, halftoning on a second
#include "band_raster.h"

#include "pixel_pack.h"
#include "separation_interp.h"

// Turns pixel rows into packed, halftoned plane rows, using two bands in alternation: one fills
// with separated lanes while the other is halftoned or read. Begin sizes both, AddRow fills and
// submits a band when it is full, and Finish flushes the partial one. Finished bands queue in
// ready_ in row order, and the readers index rows across that queue. With a worker thread, mutex_
// guards the handover fields, and at most one band is in flight.
BandRaster::~BandRaster()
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

void BandRaster::Begin(const RasterPlanes &planes, DitherMethod dither, int width, int threads)
{
    // A worker still halftoning would be using group_ and the band buffers reset below; its
    // leftover band is dropped.
    WaitWorker();
    ready_.clear();
    planes_ = planes;
    width_ = width;
    lineBytes_ = PackedBytes(width, planes.bits);
    int count = int(planes.letters.size());
    HalftoneGroupBegin(&group_, dither, planes.levels.data(), count, width);
    for (int i = 0; i < kMaxGroupPlanes; i++)
        scale_[i] = i < count ? HalftoneLaneScale(group_, i) : 0.0f;
    size_t rows = kRasterBandRows;
    for (Band &band : bands_) {
        band.rows = 0;
        // Lanes hold kMaxGroupPlanes values per pixel whatever the plane count, whereas levels and
        // packed hold only the planes in use.
        band.lanes.assign(rows * size_t(width) * kMaxGroupPlanes, kHalftoneWhite);
        band.levels.assign(rows * size_t(count) * size_t(width), 0);
        band.packed.assign(rows * size_t(count) * lineBytes_, 0);
        band.inked.assign(rows * size_t(count), 0);
    }
    filling_ = 0;
    // A worker from an earlier job is kept, so a later call with threads at 1 still uses it.
    if (threads > 1 && !worker_.joinable())
        worker_ = std::thread([this] { Work(); });
}

void BandRaster::AddRow(const uint8_t *pixels, int channels)
{
    Band &band = bands_[filling_];
    SeparateRowLanes(*planes_.separation, pixels, channels, width_, scale_,
                     LanesOf(&band, band.rows));
    if (++band.rows == kRasterBandRows)
        Submit();
}

int16_t *BandRaster::LanesOf(Band *band, int row) const
{
    return band->lanes.data() + size_t(row) * size_t(width_) * kMaxGroupPlanes;
}

void BandRaster::Finish()
{
    // The band in flight holds earlier rows, so it is queued first; waiting also leaves group_
    // free for halftoning on this thread.
    if (Band *done = WaitWorker())
        ready_.push_back({done, done->rows});
    Band *band = &bands_[filling_];
    if (band->rows > 0) {
        Halftone(band);
        ready_.push_back({band, band->rows});
    }
    band->rows = 0;
}

void BandRaster::Halftone(Band *band)
{
    size_t count = planes_.letters.size();
    uint8_t *levels[kMaxGroupPlanes];
    for (int r = 0; r < band->rows; r++) {
        for (size_t i = 0; i < count; i++)
            levels[i] = band->levels.data() + (size_t(r) * count + i) * size_t(width_);
        HalftoneGroupRowLanes(&group_, LanesOf(band, r), levels);
        for (size_t i = 0; i < count; i++) {
            uint8_t *packed = band->packed.data() + (size_t(r) * count + i) * lineBytes_;
            band->inked[size_t(r) * count + i] = PackPixels(packed, levels[i], width_, planes_.bits);
        }
    }
}

void BandRaster::Submit()
{
    Band *band = &bands_[filling_];
    if (!worker_.joinable()) {
        Halftone(band);
        ready_.push_back({band, band->rows});
    } else {
        // Waiting here keeps bands passing through group_ one at a time and in order, and frees
        // the other band for filling.
        if (Band *done = WaitWorker())
            ready_.push_back({done, done->rows});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = band;
            inFlight_ = band;
            busy_ = true;
        }
        changed_.notify_all();
    }
    // The other band fills next; its levels stay readable until its first
    // row is separated, which is after the caller has taken them.
    filling_ = 1 - filling_;
    bands_[filling_].rows = 0;
}

BandRaster::Band *BandRaster::WaitWorker()
{
    if (!worker_.joinable())
        return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    Band *done = inFlight_;
    // Cleared so that a finished band is handed out only once; later calls return null until
    // another is submitted.
    inFlight_ = nullptr;
    return done;
}

void BandRaster::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ != nullptr || stop_; });
        // A pending band is halftoned even when stop_ is set; the thread exits only with nothing
        // pending.
        if (pending_ == nullptr)
            return;
        Band *band = pending_;
        pending_ = nullptr;
        lock.unlock();
        Halftone(band);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

int BandRaster::ReadyRows() const
{
    int rows = 0;
    for (const Ready &r : ready_)
        rows += r.rows;
    return rows;
}

// With ready bands of 16 and 5 rows, r = 18 gives row 2 of the second. The accessors below need r
// under ReadyRows(), as past the end the band is null.
std::pair<const BandRaster::Band *, int> BandRaster::Locate(int r) const
{
    for (const Ready &ready : ready_) {
        if (r < ready.rows)
            return {ready.band, r};
        r -= ready.rows;
    }
    return {nullptr, 0};
}

const uint8_t *BandRaster::Packed(int r, int plane) const
{
    auto [band, row] = Locate(r);
    size_t count = planes_.letters.size();
    return band->packed.data() + (size_t(row) * count + size_t(plane)) * lineBytes_;
}

bool BandRaster::Inked(int r, int plane) const
{
    auto [band, row] = Locate(r);
    return band->inked[size_t(row) * planes_.letters.size() + size_t(plane)] != 0;
}

const uint8_t *BandRaster::Levels(int r, int plane) const
{
    auto [band, row] = Locate(r);
    size_t count = planes_.letters.size();
    return band->levels.data() + (size_t(row) * count + size_t(plane)) * size_t(width_);
}
