// read_ahead.h -- a document's rows read on a thread of their own
//
// Reading a page (Ghostscript's pipe, or an image's decoding and
// resampling) is the first stage of the print loop.  On a thread of its
// own it goes on while the rows before it are separated, halftoned and
// sent, so a page costs about its slowest stage rather than their sum.
// The rows are handed over a batch of kBatchRows at a time, and at most
// kReadAheadBatches of them are read and not yet taken, so what is held
// stays a few batches whatever the pages.
//
// What the reader gives comes out as the pages gave it: the same pages,
// rows and messages, in the same order, an error at the row where it
// happened.  Only the reader's thread touches the pages it reads, and only
// while this object lives.
#ifndef INKBAND_READ_AHEAD_H
#define INKBAND_READ_AHEAD_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document.h"

// Batches of rows read ahead of the job: enough to ride over a page whose
// rows come unevenly and over the time slices the renderer and the job's
// two threads take of two cores (512 rows; fewer measured slower), few
// enough to stay a few megabytes (8 MB of a Letter page's RGB rows).
constexpr int kReadAheadBatches = 64;

class ReadAheadPages : public DocumentPages {
public:
    // Starts reading pages on a second thread.  stopping, when given, is
    // set when this object ends (a reader waiting on a renderer looks at it:
    // setup.stop in PrintDocument), so a job left early never waits for the
    // rest of a page.
    ReadAheadPages(DocumentPages *pages, std::shared_ptr<std::atomic<bool>> stopping);
    // Stops the reader and waits for it: within a row, or within the
    // renderer's look at stopping.
    ~ReadAheadPages() override;
    ReadAheadPages(const ReadAheadPages &) = delete;
    ReadAheadPages &operator=(const ReadAheadPages &) = delete;

    bool NextPage(PageInfo *page, std::string *error) override;
    bool ReadRow(uint8_t *row, std::string *error) override;
    // The row in the batch it was read into: not copied.
    const uint8_t *NextRow(uint8_t *scratch, std::string *error) override;

private:
    // What the reader hands on: a page's start (or the end of the pages),
    // or rows of the page, the last of them perhaps followed by an error.
    struct Item {
        bool page = false;
        bool more = false;          // a page: NextPage's answer
        PageInfo info;
        int rows = 0;               // rows: how many
        bool failed = false;        // after them, ReadRow failed with error
        std::string error;
        std::vector<uint8_t> pixels;
    };

    void Read();
    // Hands item on, first waiting for room when it holds rows; false when
    // the reader is to stop.
    bool Push(Item item);
    // The next item; waits for the reader.  Once the reader has ended and
    // given all, the end of the pages with the error it ended on.
    Item Pop();

    DocumentPages *pages_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    int rowItems_ = 0;              // items of rows in queue_
    bool stop_ = false;
    bool ended_ = false;            // the reader has returned

    // The caller's side: the page and the rows item being taken.
    PageInfo page_;
    int pageRows_ = 0;              // rows of the page taken
    Item current_;
    int taken_ = 0;                 // its rows taken
    size_t rowBytes_ = 0;
    std::vector<std::vector<uint8_t>> spare_;   // pixels of items taken, for the reader
};

#endif
