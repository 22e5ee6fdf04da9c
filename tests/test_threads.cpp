// Jobs on several threads at once: the module keeps each job's state in its
// own blocks and shares only constant tables, so a job prints the same bytes
// whatever runs beside it.  Every job is first run alone for the bytes it
// must print; then all of them run again, eight threads taking jobs from one
// queue, all started together.  Built with ThreadSanitizer this also proves
// that no two jobs touch common memory.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "inkband/planes.h"
#include "job_harness.h"
#include "job_memory.h"

namespace {

constexpr int kThreads = 8;
constexpr int kJobs = 64;

// Selections covering every plane group, the four-plane override and both
// band heights; the alternate sequence is chosen per job.
const Selection kSelections[] = {
    {237, 0, 0, 0},   {237, 0, 0, 10},  {237, 0, 0, 15, 300}, {237, 0, 1, 15},
    {237, 28, 0, 0},  {237, 16, 0, 0},  {237, 26, 0, 0},      {237, 26, 0, 10},
    {237, 29, 0, 0},  {237, 29, 0, 15}, {238, 26, 0, 5},      {237, 0, 0, 0, 0, 0, 1},
};

// What one run of a job gave: the bytes handed back, or what went wrong.
struct JobRun {
    Bytes stream;
    std::string fault;   // empty when every call answered as it should
    long blocksLeft = 0; // blocks of this thread still allocated after the close
};

// A row of random pixels below `levels`, in runs, mostly blank at the edges.
Bytes RandomRow(std::mt19937 &rng, int pixels, int bits, int levels)
{
    Bytes row(static_cast<size_t>((pixels * bits + 7) / 8));
    const int perByte = 8 / bits;
    int value = 0;
    for (int x = 0; x < pixels; x++) {
        if (rng() % 6 == 0)
            value = rng() % 3 == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(levels));
        row[static_cast<size_t>(x / perByte)] |= static_cast<uint8_t>(value << (8 - bits * (x % perByte + 1)));
    }
    return row;
}

// Runs job number `seed` from open to close: its selection, pages and lines
// all follow from the seed, so every run of it hands over the same lines.
JobRun RunJob(unsigned seed)
{
    JobRun run;
    std::ostringstream fault;
    std::mt19937 rng(seed * 7919u + 1);
    Selection sel = kSelections[seed % std::size(kSelections)];
    sel.alternate = static_cast<int16_t>(rng() % 2);
    sel.rasterMode = static_cast<uint16_t>(rng() % 3 == 0 ? 10 : rng() % 3);
    uint32_t formats[8];
    const int planes = OutputPlanesOf(sel.model, sel.mediaType, sel.planeSetFlag, sel.qualityCode,
                                      sel.fourPlane, formats);
    const int bits = PLANE_BITS(formats[0]);

    const long before = MemTestLiveBlocks();
    {
        Job job;
        int16_t r = job.Start(sel);
        if (r != OUTPUT_OK)
            fault << "set-up answered " << r << "; ";
        const int pages = 1 + static_cast<int>(rng() % 3);
        for (int page = 0; page < pages && r == OUTPUT_OK; page++) {
            if ((r = job.Page()) != OUTPUT_OK)
                fault << "page " << page << " start answered " << r << "; ";
            const int width = 8 + static_cast<int>(rng() % 1500);
            int32_t y = static_cast<int32_t>(rng() % 20);
            const int lines = 1 + static_cast<int>(rng() % 50);
            for (int n = 0; n < lines && r == OUTPUT_OK; n++) {
                std::vector<Bytes> rows;
                for (int i = 0; i < planes; i++)
                    rows.push_back(rng() % 4 == 0 ? Bytes{}
                                                  : RandomRow(rng, width, bits, PLANE_LEVELS(formats[i])));
                LineOf line(y, rows, bits);
                job.Line(line, &r);
                if (r != OUTPUT_OK)
                    fault << "line " << y << " answered " << r << "; ";
                y += rng() % 5 == 0 ? 1 + static_cast<int32_t>(rng() % 40) : 1;   // gaps now and then
            }
            job.EndPage(sel.alternate != 0, &r);
            if (r != OUTPUT_OK)
                fault << "page " << page << " end answered " << r << "; ";
        }
        if (sel.alternate != 0 && r == OUTPUT_OK) {
            job.EndPage(false, &r);
            if (r != OUTPUT_OK)
                fault << "job end answered " << r << "; ";
        }
        run.stream = std::move(job.stream);
    }
    run.blocksLeft = MemTestLiveBlocks() - before;
    run.fault = fault.str();
    return run;
}

TEST(Threads, ConcurrentJobsPrintWhatEachPrintsAlone)
{
    MemTestFailAt(0);
    std::vector<JobRun> alone;
    for (unsigned j = 0; j < kJobs; j++) {
        alone.push_back(RunJob(j));
        ASSERT_EQ(alone.back().fault, "") << "job " << j;
        ASSERT_EQ(alone.back().blocksLeft, 0) << "job " << j;
        ASSERT_FALSE(alone.back().stream.empty()) << "job " << j;
    }

    // All threads wait for one signal, so that their jobs overlap from the start.
    std::vector<JobRun> together(kJobs);
    std::atomic<unsigned> next{0};
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                go.wait(lock, [&] { return started; });
            }
            MemTestFailAt(0);
            for (unsigned j; (j = next.fetch_add(1)) < kJobs;)
                together[j] = RunJob(j);
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
    }
    go.notify_all();
    for (std::thread &t : threads)
        t.join();

    for (unsigned j = 0; j < kJobs; j++) {
        EXPECT_EQ(together[j].fault, "") << "job " << j;
        EXPECT_EQ(together[j].blocksLeft, 0) << "job " << j;
        EXPECT_TRUE(together[j].stream == alone[j].stream) << "job " << j << " printed other bytes beside other jobs";
    }
    std::cout << "[ threads  ] " << kJobs << " jobs on " << kThreads << " threads\n";
    RecordProperty("threads", kThreads);
    RecordProperty("jobs", kJobs);
}

}  // namespace
