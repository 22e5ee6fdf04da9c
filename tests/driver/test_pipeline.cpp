// The print loop as a pipeline: pages read on a thread of their own, rows
// separated on the job's thread and halftoned on a second, handed on in
// batches.  Whatever runs on which thread, a job gives the bytes and the
// messages that one thread gives, stops where a hook stops it, and holds a
// few batches whatever the page count.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../peak_memory.h"
#include "print_document.h"
#include "read_ahead.h"
#include "row_batch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where a made-up document fails.
struct Fault {
    int page = 0;                   // from 1; 0: none
    int row = -1;                   // the row that fails; -1: NextPage of page fails
};

// A document of pages made up as they are read: colour fields with white
// margins and white rows, gray where asked, a failure where asked.  It
// counts the rows it has given, for how far a reader runs ahead.
class MadeUpPages : public DocumentPages {
public:
    MadeUpPages(int pages, int width, int height, int channels, Fault fault = {})
        : pages_(pages), width_(width), height_(height), channels_(channels), fault_(fault) {}

    bool NextPage(PageInfo *page, std::string *error) override
    {
        error->clear();
        if (page_ == pages_)
            return false;
        page_++;
        row_ = 0;
        if (fault_.page == page_ && fault_.row < 0) {
            *error = "no page " + std::to_string(page_) + " after all";
            return false;
        }
        *page = {page_, width_, height_, channels_, {}};
        return true;
    }

    bool ReadRow(uint8_t *row, std::string *error) override
    {
        if (fault_.page == page_ && fault_.row == row_) {
            *error = "page " + std::to_string(page_) + ": row " + std::to_string(row_) + " is torn";
            return false;
        }
        const bool white = row_ % 29 < 6 || (page_ + row_ / 50) % 3 == 0;
        for (int x = 0; x < width_; x++)
            for (int c = 0; c < channels_; c++) {
                const bool margin = x < 17 || x >= width_ - 23;
                const double v = 0.5 + 0.45 * std::sin(x * 0.013 * (c + 1) + row_ * 0.05 + page_);
                row[size_t(x) * size_t(channels_) + size_t(c)] =
                    white || margin ? 255 : uint8_t(std::lround(v * 255));
            }
        row_++;
        given_++;
        return true;
    }

    // Rows given so far, of every page.
    long Given() const { return given_.load(); }

private:
    int pages_, width_, height_, channels_;
    Fault fault_;
    int page_ = 0;
    int row_ = 0;
    std::atomic<long> given_{0};
};

// What a job printed: its stream, whether it ended well and its message,
// and the rows the hooks saw.
struct Printed {
    Bytes stream;
    bool ok = false;
    std::string error;
    long rowsSent = 0;
};

// Prints pages as a front does, on threads threads; stopAt (from 1) is the
// row of the whole job at which rowSent stops it.
Printed Print(DocumentPages *pages, int threads, DitherMethod dither, long stopAt = 0,
              const std::function<void(long)> &sent = nullptr)
{
    Printed printed;
    ModuleJob job([&](const uint8_t *data, size_t size, std::string *) {
        printed.stream.insert(printed.stream.end(), data, data + size);
        return true;
    });
    job.SetThreads(threads);
    std::string error;
    if (!job.Open(Selection{}, dither, &error)) {
        printed.error = error;
        return printed;
    }
    PrintHooks hooks;
    hooks.rowSent = [&](int, int, std::string *why) {
        printed.rowsSent++;
        if (sent)
            sent(printed.rowsSent);
        if (printed.rowsSent == stopAt) {
            *why = "cancelled";
            return false;
        }
        return true;
    };
    printed.ok = PrintPages(&job, pages, "made-up", hooks, nullptr, &printed.error)
              && job.EndJob(&printed.error);
    return printed;
}

struct Case {
    const char *name;
    int pages, width, height, channels;
    DitherMethod dither;
    Fault fault;
    std::string error;              // the message; empty: the job ends well
};

const Case kCases[] = {
    {"one page, RGB", 1, 1203, 3 * kBatchRows + 5, 3, DitherMethod::kErrorDiffusion, {}, ""},
    {"three pages, RGB", 3, 1203, 2 * kBatchRows + 1, 3, DitherMethod::kErrorDiffusion, {}, ""},
    {"seven pages, gray, ordered", 7, 641, kBatchRows, 1, DitherMethod::kOrdered, {}, ""},
    {"a page shorter than a batch", 2, 900, 7, 3, DitherMethod::kErrorDiffusion, {}, ""},
    {"a row torn inside a batch", 3, 800, 4 * kBatchRows, 3, DitherMethod::kErrorDiffusion,
     {2, kBatchRows + 5}, "made-up: page 2: row " + std::to_string(kBatchRows + 5) + " is torn"},
    {"a row torn at a batch's start", 2, 800, 3 * kBatchRows, 3, DitherMethod::kErrorDiffusion,
     {2, 2 * kBatchRows}, "made-up: page 2: row " + std::to_string(2 * kBatchRows) + " is torn"},
    {"the first row torn", 2, 800, 3 * kBatchRows, 1, DitherMethod::kErrorDiffusion,
     {1, 0}, "made-up: page 1: row 0 is torn"},
    {"a page that does not start", 4, 800, 2 * kBatchRows, 3, DitherMethod::kErrorDiffusion,
     {3, -1}, "made-up: no page 3 after all (page 3)"},
};

} // namespace

// The same bytes, the same message and the same rows seen by the hooks on
// one thread and on three, for every case.
TEST(Threads, PipelinedJobsGiveTheBytesAndMessagesOfOneThread)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        MadeUpPages onePages(c.pages, c.width, c.height, c.channels, c.fault);
        MadeUpPages twoPages(c.pages, c.width, c.height, c.channels, c.fault);
        Printed one = Print(&onePages, 1, c.dither);
        Printed two = Print(&twoPages, 2, c.dither);
        EXPECT_EQ(one.ok, c.error.empty());
        EXPECT_EQ(one.error, c.error);
        EXPECT_EQ(two.ok, one.ok);
        EXPECT_EQ(two.error, one.error);
        EXPECT_EQ(two.rowsSent, one.rowsSent);
        // A failed job's stream is cut wherever its lines had got to, which
        // is further behind with a halftoner of its own; the front drops it.
        if (one.ok) {
            EXPECT_GT(one.stream.size(), 0u);
            EXPECT_TRUE(two.stream == one.stream);
        }
    }
}

// A hook that stops the job inside a batch ends it there: its message as it
// gave it, no row sent after it, and the reader no more than its batches
// ahead of it.
TEST(Threads, AHookStopsTheJobWithinABatch)
{
    const long stops[] = {1, kBatchRows / 2 + 3, 5 * kBatchRows + 1};
    for (long stopAt : stops) {
        SCOPED_TRACE(stopAt);
        MadeUpPages pages(3, 700, 4 * kBatchRows, 3);
        long givenAtStop = 0;
        Printed printed = Print(&pages, 2, DitherMethod::kErrorDiffusion, stopAt,
                                [&](long) { givenAtStop = pages.Given(); });
        EXPECT_FALSE(printed.ok);
        EXPECT_EQ(printed.error, "cancelled");
        EXPECT_EQ(printed.rowsSent, stopAt);
        // Rows reach the hook up to the halftoner's ring behind the reader,
        // which is at most its own batches and the one it fills ahead.
        const long ahead = long(kQueuedBatches + kReadAheadBatches + 2) * kBatchRows;
        EXPECT_LE(givenAtStop, stopAt + ahead);
        EXPECT_LE(pages.Given(), stopAt + ahead + kBatchRows);
    }
}

// What a job holds does not grow with its pages: twenty pages take what one
// takes, within what the allocator's rounding leaves.  The page is taller
// than the rows every stage may hold, so that one page already fills them.
TEST(Threads, TwentyPagesHoldWhatOneHolds)
{
    if (kAddressSanitized)
        GTEST_SKIP() << "the quarantine keeps each page's freed memory resident";
    constexpr int kHeight = (kReadAheadBatches + kQueuedBatches + 3) * kBatchRows;
    auto peak = [](int pageCount) {
        return PeakGrowthBytes([pageCount] {
            MadeUpPages pages(pageCount, 2400, kHeight, 3);
            Printed printed;
            ModuleJob job([](const uint8_t *, size_t, std::string *) { return true; });
            job.SetThreads(2);
            std::string error;
            if (job.Open(Selection{}, DitherMethod::kErrorDiffusion, &error))
                PrintPages(&job, &pages, "made-up", PrintHooks{}, nullptr, &error);
        });
    };
    const int64_t one = peak(1), twenty = peak(20);
    ASSERT_GT(one, 0);
    ASSERT_GT(twenty, 0);
    EXPECT_LE(double(twenty), 1.2 * double(one) + 1024.0 * 1024.0) << one << " " << twenty;
}

// A job that ends while Ghostscript is still rendering the next page (one
// that never finishes) does not wait for it: the reader, stopped, leaves
// the renderer at its next look, and the job ends with its own message.
TEST(Threads, AJobEndedEarlyDoesNotWaitForTheRenderer)
{
    if (std::system("command -v gs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Ghostscript is not installed";
    const std::string path = ::testing::TempDir() + "inkband-endless.ps";
    {
        std::ofstream out(path);
        out << "%!PS\n<< /PageSize [72 72] >> setpagedevice\n"
            << "10 10 moveto 50 0 rlineto 0 50 rlineto closepath fill showpage\n"
            << "{ } loop\n";
    }
    Paper square;
    square.widthInches = square.heightInches = 1;
    PageSetup setup;
    setup.page = GeometryOf(square, kJobDpi);
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        ModuleJob job([](const uint8_t *, size_t, std::string *) { return true; });
        job.SetThreads(threads);
        std::string error;
        ASSERT_TRUE(job.Open(Selection{}, DitherMethod::kErrorDiffusion, &error)) << error;
        PrintHooks hooks;
        hooks.pageEnded = [](const PageInfo &, std::string *why) {
            *why = "the output is full";
            return false;
        };
        EXPECT_FALSE(PrintDocument(&job, path, "endless.ps", setup, hooks, nullptr, &error));
        EXPECT_EQ(error, "the output is full");
    }
}
