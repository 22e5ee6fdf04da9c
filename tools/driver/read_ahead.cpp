// read_ahead.cpp -- the reader's thread and the batches it hands over
#include "read_ahead.h"

#include <cstring>

#include "row_batch.h"

// Runs the DocumentPages it is given on a reader thread and passes its pages and rows to the
// caller through a queue. Read makes a page item, then row items of up to kBatchRows rows, and
// Push queues them; Pop takes them off, and NextPage and NextRow unpack the one held in current_.
// The mutex guards the queue, the spare buffers and the flags, while current_ and the counts
// beside it belong to the caller's thread alone.
ReadAheadPages::ReadAheadPages(DocumentPages *pages, std::shared_ptr<std::atomic<bool>> stopping)
    : pages_(pages), stopping_(std::move(stopping))
{
    // Called before the thread exists, so pages_ is never used from two threads at once.
    pages_->ReadAhead();
    reader_ = std::thread([this] {
        Read();
        // Set under the lock, so that a Pop about to wait cannot miss it.
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    });
}

ReadAheadPages::~ReadAheadPages()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // stop_ is seen only in Push; a reader held up inside pages_ can notice just this flag, so it
    // is set before the join.
    if (stopping_)
        stopping_->store(true);
    changed_.notify_all();
    reader_.join();
}

void ReadAheadPages::Read()
{
    for (;;) {
        Item page;
        page.page = true;
        page.more = pages_->NextPage(&page.info, &page.error);
        const bool more = page.more;
        // Copied because the item is moved away by Push before its sizes are needed.
        const PageInfo info = page.info;
        if (!Push(std::move(page)) || !more)
            return;
        const size_t rowBytes = size_t(info.width) * size_t(info.channels);
        for (int y = 0; y < info.height;) {
            Item rows;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!spare_.empty()) {
                    rows.pixels = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            rows.pixels.resize(rowBytes * kBatchRows);
            for (; rows.rows < kBatchRows && y < info.height; rows.rows++, y++) {
                // A failure keeps the good rows before it: failing on the fourth row hands over
                // rows = 3 with failed set.
                if (!pages_->ReadRow(rows.pixels.data() + size_t(rows.rows) * rowBytes,
                                     &rows.error)) {
                    rows.failed = true;
                    break;
                }
            }
            const bool failed = rows.failed;
            if (!Push(std::move(rows)) || failed)
                return;
        }
    }
}

bool ReadAheadPages::Push(Item item)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Page items skip the wait and the count; only row items hold pixels.
    if (!item.page)
        changed_.wait(lock, [this] { return stop_ || rowItems_ < kReadAheadBatches; });
    if (stop_)
        return false;
    rowItems_ += item.page ? 0 : 1;
    queue_.push_back(std::move(item));
    changed_.notify_all();
    return true;
}

ReadAheadPages::Item ReadAheadPages::Pop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The buffer goes back before the wait, so rows got from NextRow are invalid once the next
    // item is popped.
    if (!current_.pixels.empty())
        spare_.push_back(std::move(current_.pixels));
    changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
    if (queue_.empty()) {
        Item end;
        end.page = true;
        // Carrying the error over makes repeated calls after the end report the same message.
        end.error = current_.error;
        return end;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    rowItems_ -= item.page ? 0 : 1;
    changed_.notify_all();
    return item;
}

bool ReadAheadPages::NextPage(PageInfo *page, std::string *error)
{
    // Rows of the page before that were not taken are passed over, as the
    // reader read them all.
    do
        current_ = Pop();
    while (!current_.page);
    taken_ = 0;
    *error = current_.error;
    if (!current_.more)
        return false;
    page_ = *page = current_.info;
    pageRows_ = 0;
    rowBytes_ = size_t(page->width) * size_t(page->channels);
    return true;
}

const uint8_t *ReadAheadPages::NextRow(uint8_t *, std::string *error)
{
    if (pageRows_ == page_.height) {
        *error = "page " + std::to_string(page_.number) + ": no more rows";
        return nullptr;
    }
    // A failed item is kept once its rows are used up, so asking again gives its error again.
    if (current_.page || (taken_ == current_.rows && !current_.failed)) {
        current_ = Pop();
        taken_ = 0;
    }
    if (current_.page || taken_ == current_.rows) {
        *error = current_.error;
        return nullptr;
    }
    const uint8_t *row = current_.pixels.data() + size_t(taken_) * rowBytes_;
    taken_++;
    pageRows_++;
    return row;
}

bool ReadAheadPages::ReadRow(uint8_t *row, std::string *error)
{
    const uint8_t *pixels = NextRow(nullptr, error);
    if (pixels != nullptr)
        std::memcpy(row, pixels, rowBytes_);
    return pixels != nullptr;
}
