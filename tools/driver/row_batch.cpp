// row_batch.cpp -- separation on the caller's thread, halftoning on a second
#include "row_batch.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixel_pack.h"
#include "separation_interp.h"

namespace {

// Every byte of the row 255: paper white, whether gray or RGB.
bool IsWhiteRow(const uint8_t *pixels, size_t bytes)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Most rows of a text page are white to their end: 64 bytes a step.
    const __m128i white = _mm_set1_epi8(-1);
    for (; i + 64 <= bytes; i += 64) {
        auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + at)); };
        const __m128i all = _mm_and_si128(_mm_and_si128(load(i), load(i + 16)),
                                          _mm_and_si128(load(i + 32), load(i + 48)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, white)) != 0xFFFF)
            return false;
    }
#endif
    uint64_t all = ~uint64_t(0);
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, pixels + i, sizeof word);
        all &= word;
        if (all != ~uint64_t(0))
            return false;
    }
    for (; i < bytes; i++)
        if (pixels[i] != 255)
            return false;
    return true;
}

// Marks the blocks (kHalftoneBlock pixels) of the row that are paper white.
void MarkWhiteBlocks(const uint8_t *pixels, int channels, int width, uint8_t *blocks)
{
    static_assert(kHalftoneBlock == 8);
    const size_t blockBytes = size_t(kHalftoneBlock) * size_t(channels);
    const size_t bytes = size_t(width) * size_t(channels);
    int b = 0;
#if defined(__SSE2__)
    // Two whole blocks a step, without a branch on their pixels: a text's
    // row turns from white to ink and back at every letter.  A byte's 255
    // is a bit of the mask; a block is white where its bits are all set.
    if (channels == 1 || channels == 3) {
        const __m128i white = _mm_set1_epi8(-1);
        auto mask = [&](size_t at) {
            return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + at)), white))));
        };
        const uint64_t block = (uint64_t(1) << blockBytes) - 1;
        for (; size_t(b + 2) * blockBytes <= bytes; b += 2) {
            const size_t at = size_t(b) * blockBytes;
            uint64_t bits = mask(at);
            if (channels == 3)
                bits |= mask(at + 16) << 16 | mask(at + 32) << 32;
            blocks[b] = (bits & block) == block;
            blocks[b + 1] = (bits >> blockBytes & block) == block;
        }
    }
#endif
    for (; b < HalftoneBlocks(width); b++) {
        const size_t at = size_t(b) * blockBytes;
        blocks[b] = IsWhiteRow(pixels + at, std::min(blockBytes, bytes - at));
    }
}

} // namespace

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

void RowBatcher::Reserve(const RasterPlanes &planes, int width, int threads)
{
    // A page left early may still have batches with the halftoner.
    Collect(given_);
    ready_.clear();
    const size_t count = planes.letters.size();
    // Lines of 4-bit pixels come from the halftoner packed; any other
    // width is packed from its levels.
    packed_ = planes.bits == 4
           && std::all_of(planes.levels.begin(), planes.levels.end(), [](int n) { return n <= 16; });
    lineBytes_ = PackedBytes(width, planes.bits);
    // Every row a batch takes writes what is read of it (a white row
    // nothing, and nothing is read of it), so the buffers are only sized:
    // the pages of a job after its first take them as they are.
    size_t rows = kBatchRows;
    for (Batch &batch : batches_) {
        batch.rows = 0;
        batch.lanes.resize(rows * size_t(width) * kMaxGroupPlanes);
        batch.levels.resize(packed_ ? 0 : rows * count * size_t(width));
        batch.packed.resize(rows * count * lineBytes_);
        batch.inked.resize(rows * count);
        batch.white.resize(rows);
        batch.blocks.resize(rows * size_t(HalftoneBlocks(width)));
        batch.source.resize(rows);
    }
    if (threads > 1 && !worker_.joinable())
        worker_ = std::thread([this] { Work(); });
}

void RowBatcher::Begin(const RasterPlanes &planes, DitherMethod dither, int width, int threads)
{
    Reserve(planes, width, threads);
    planes_ = planes;
    width_ = width;
    int count = int(planes.letters.size());
    HalftoneGroupBegin(&group_, dither, planes.levels.data(), count, width);
    group_.packed = packed_;
    for (int i = 0; i < kMaxGroupPlanes; i++)
        scale_[i] = i < count ? HalftoneLaneScale(group_, i) : 0.0f;
    const uint8_t white[3] = {255, 255, 255};
    int16_t whiteLanes[kMaxGroupPlanes];
    SeparateRowLanes(*planes.separation, white, 3, 1, scale_, whiteLanes);
    whiteIsBlank_ = std::all_of(whiteLanes, whiteLanes + kMaxGroupPlanes,
                                [](int16_t lane) { return lane == kHalftoneWhite; });
    blank_.assign(std::max(size_t(width), lineBytes_), 0);
    lastLanes_ = nullptr;
    lastBlocks_ = nullptr;
    lastBatch_ = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        given_ = halftoned_ = collected_ = 0;
    }
}

void RowBatcher::AddRow(const uint8_t *pixels, int channels)
{
    Batch &batch = *BatchAt(given_);
    const size_t bytes = size_t(width_) * size_t(channels);
    bool white = whiteIsBlank_ && IsWhiteRow(pixels, bytes);
    batch.white[size_t(batch.rows)] = white;
    batch.source[size_t(batch.rows)] = batch.rows;
    if (!white) {
        int16_t *lanes = LanesOf(&batch, batch.rows);
        uint8_t *blocks = BlocksOf(&batch, batch.rows);
        // Only a row that is not white writes lanes, and it becomes the
        // last row: the last row's lanes stay as they are until the next.
        if (lastLanes_ != nullptr && lastPixels_.size() == bytes
            && std::memcmp(lastPixels_.data(), pixels, bytes) == 0) {
            if (lastBatch_ == &batch && lastRow_ <= batch.rows) {
                // The last row's lanes are a row of this batch up to this
                // one, which no later row of it writes again (a later row's
                // may still be a batch of long ago's), and the batch goes
                // to the halftoner whole: the row takes them where they are.
                batch.source[size_t(batch.rows)] = lastRow_;
                lanes = LanesOf(&batch, lastRow_);
                blocks = BlocksOf(&batch, lastRow_);
            } else {
                std::memcpy(lanes, lastLanes_, size_t(width_) * kMaxGroupPlanes * sizeof(int16_t));
                std::memcpy(blocks, lastBlocks_, size_t(HalftoneBlocks(width_)));
            }
        } else {
            // Paper-white blocks are neither separated nor halftoned, where
            // the white pixel's lanes are all white (whiteIsBlank_).
            if (whiteIsBlank_)
                MarkWhiteBlocks(pixels, channels, width_, blocks);
            else
                std::memset(blocks, 0, size_t(HalftoneBlocks(width_)));
            SeparateRowLanes(*planes_.separation, pixels, channels, width_, scale_, lanes, blocks);
            lastPixels_.assign(pixels, pixels + bytes);
        }
        lastLanes_ = lanes;
        lastBlocks_ = blocks;
        lastBatch_ = &batch;
        lastRow_ = batch.source[size_t(batch.rows)];
    }
    if (++batch.rows == kBatchRows)
        Submit();
}

int16_t *RowBatcher::LanesOf(Batch *batch, int row) const
{
    return batch->lanes.data() + size_t(row) * size_t(width_) * kMaxGroupPlanes;
}

uint8_t *RowBatcher::BlocksOf(Batch *batch, int row) const
{
    return batch->blocks.data() + size_t(row) * size_t(HalftoneBlocks(width_));
}

void RowBatcher::Finish()
{
    if (BatchAt(given_)->rows > 0)
        Submit();
    Collect(given_);
}

void RowBatcher::Halftone(Batch *batch)
{
    size_t count = planes_.letters.size();
    uint8_t *levels[kMaxGroupPlanes];
    for (int r = 0; r < batch->rows; r++) {
        if (batch->white[size_t(r)]) {
            HalftoneGroupWhiteRow(&group_);
            std::fill_n(batch->inked.begin() + ptrdiff_t(size_t(r) * count), count, 0);
            continue;
        }
        // Packed, the halftoner writes the lines themselves; else a byte a
        // pixel, packed into the lines after.
        uint8_t *packed[kMaxGroupPlanes];
        for (size_t i = 0; i < count; i++) {
            packed[i] = batch->packed.data() + (size_t(r) * count + i) * lineBytes_;
            levels[i] = packed_ ? packed[i] : batch->levels.data() + (size_t(r) * count + i) * size_t(width_);
        }
        const int source = batch->source[size_t(r)];
        HalftoneGroupRowLanes(&group_, LanesOf(batch, source), levels, BlocksOf(batch, source));
        uint8_t *inked = batch->inked.data() + size_t(r) * count;
        for (size_t i = 0; i < count; i++)
            inked[i] = packed_ ? group_.inked[i] : PackPixels(packed[i], levels[i], width_, planes_.bits);
    }
}

void RowBatcher::Submit()
{
    if (!worker_.joinable()) {
        Halftone(BatchAt(given_));
        given_++;
        halftoned_ = given_;
        Collect(given_);
    } else {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            given_++;
        }
        changed_.notify_all();
        // The next batch to separate into is the oldest of the ring: when
        // the halftoner still has it, wait for it and hand its rows on.
        Collect(given_ - collected_ == kQueuedBatches ? collected_ + 1 : 0);
    }
    BatchAt(given_)->rows = 0;
}

void RowBatcher::Collect(uint64_t upTo)
{
    uint64_t done = 0;
    if (worker_.joinable()) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return halftoned_ >= upTo; });
        done = halftoned_;
    } else {
        done = halftoned_;
    }
    for (; collected_ < done; collected_++) {
        const Batch *batch = BatchAt(collected_);
        ready_.push_back({batch, batch->rows});
    }
}

void RowBatcher::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return halftoned_ < given_ || stop_; });
        if (stop_)
            return;
        Batch *batch = BatchAt(halftoned_);
        lock.unlock();
        Halftone(batch);
        lock.lock();
        halftoned_++;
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
    if (batch->white[size_t(row)])
        return blank_.data();
    size_t count = planes_.letters.size();
    return batch->packed.data() + (size_t(row) * count + size_t(plane)) * lineBytes_;
}

bool RowBatcher::Inked(int r, int plane) const
{
    auto [batch, row] = Locate(r);
    return batch->inked[size_t(row) * planes_.letters.size() + size_t(plane)] != 0;
}

const uint8_t *RowBatcher::Levels(int r, int plane)
{
    auto [batch, row] = Locate(r);
    if (batch->white[size_t(row)])
        return blank_.data();
    size_t count = planes_.letters.size();
    if (packed_) {
        unpacked_.resize(count * size_t(width_));
        uint8_t *levels = unpacked_.data() + size_t(plane) * size_t(width_);
        UnpackPixels(levels, Packed(r, plane), width_, planes_.bits);
        return levels;
    }
    return batch->levels.data() + (size_t(row) * count + size_t(plane)) * size_t(width_);
}
