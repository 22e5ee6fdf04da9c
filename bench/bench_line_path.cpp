// bench_line_path.cpp -- the line path on the benchmark pages, against memcpy
//
// For every page of the corpus the same plane lines go through each stage
// of the line path on its own, through the whole OutputProduceTwo path, and
// through the coders a driver could use instead: libtiff's PackBits and the
// byte-at-a-time reference coder of the tests.  A memcpy of the same lines
// into a second page, timed in the same run, is the physical limit every
// stage is set against; a second memcpy puts each line into a 4 KB slot of
// a 16-slot band store per plane, the copy the module itself makes.  Rates
// count the raw plane bytes of the page.
//
// The "hot" variants hand each band of 16 lines over while its lines are in
// cache, as a driver core does with lines it has just rendered: the lines
// are read through untimed, then the band is timed by the wall clock.  Each
// band's best time over all iterations counts, which leaves out the moments
// other work on the machine took the processor.  Two jobs on two threads are
// set against one job by the best wall-clock time of a page.
//
//   inkband_bench [--corpus DIR] [--pages A,B] [--streams DIR] [benchmark options]
//
// --pages limits the run to the pages named.
// --streams DIR writes every page's printer stream to DIR/NAME.prn, so that
// the stream can be checked against the checksums kept beside the corpus.
// At the end a table gives the median rate of every stage and its ratio to
// memcpy.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "inkband/output.h"
#include "encode_levels.h"
#include "encode_packbits.h"
#include "page_file.h"
#include "reference_coders.h"
#include "encode_span.h"

namespace {

//===------------------------------------------------------------------===//
// The corpus
//===------------------------------------------------------------------===//

// Pages in the order of the table, with the target of the whole path as a
// ratio to memcpy.
struct PageTarget {
    const char *name;
    const char *what;
    double wholePath;
};
const PageTarget kTargets[] = {
    {"nearblank", "nearly blank, 1 bit", 1.2},
    {"text", "text, 1 bit", 0.25},
    {"art", "colour art, 1 bit", 0.25},
    {"office", "office document, 6 levels", 0.45},
    {"photos", "photographs, 6 levels", 0.25},
    {"random1", "random bytes, 1 bit", 0.5},
    {"random6", "random pixels 0-5, 6 levels", 0.4},
};

std::vector<std::unique_ptr<Page>> gPages;

bool IsPacked(const Page &page) { return page.header.bits == 4; }

//===------------------------------------------------------------------===//
// The stages
//===------------------------------------------------------------------===//

// Every plane line of the page, in the order the module gets them.
template <typename Fn>
inline void ForEachPlaneLine(const Page &page, Fn fn)
{
    const PageHeader &h = page.header;
    for (int y = 0; y < h.height; y++)
        for (int i = 0; i < h.planes; i++)
            fn(page.PlaneLine(y, i), i);
}

void CountBytes(benchmark::State &state, const Page &page)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.Bytes()));
}

// The limit: every plane line copied to its place in a second page, the
// way lz4's fullbench sets a coder against memcpy of its input.
void BM_Memcpy(benchmark::State &state, const Page *page)
{
    std::vector<uint8_t> copy(page->Bytes());
    const size_t lineBytes = size_t(page->header.lineBytes);
    for (auto _ : state) {
        uint8_t *to = copy.data();
        ForEachPlaneLine(*page, [&](const uint8_t *line, int) {
            std::memcpy(to, line, lineBytes);
            to += lineBytes;
            benchmark::ClobberMemory();
        });
    }
    CountBytes(state, *page);
}

constexpr int kBandLines = 16;         // line slots of a band store
constexpr size_t kSlotBytes = 4096;    // bytes of a line slot

// One band store per plane, 16 slots of 4 KB; page line y goes to slot y % 16.
struct BandStores {
    std::vector<uint8_t> bytes;
    explicit BandStores(int planes) : bytes(size_t(planes) * kBandLines * kSlotBytes) {}
    uint8_t *Slot(int plane, int y)
    {
        return bytes.data() + (size_t(plane) * kBandLines + size_t(y % kBandLines)) * kSlotBytes;
    }
};

// Lines [y0, y1) of every plane copied into their slots.
void CopyToSlots(const Page &page, int y0, int y1, BandStores *stores)
{
    const size_t lineBytes = size_t(page.header.lineBytes);
    for (int y = y0; y < y1; y++)
        for (int i = 0; i < page.header.planes; i++) {
            std::memcpy(stores->Slot(i, y), page.PlaneLine(y, i), lineBytes);
            benchmark::ClobberMemory();
        }
}

// The copy the module itself makes of a line: into its slot of the band.
void BM_MemcpySlots(benchmark::State &state, const Page *page)
{
    BandStores stores(page->header.planes);
    for (auto _ : state)
        CopyToSlots(*page, 0, page->header.height, &stores);
    CountBytes(state, *page);
}

// The span of every plane line over the whole width.
void BM_Span(benchmark::State &state, const Page *page)
{
    const PageHeader &h = page->header;
    for (auto _ : state) {
        ForEachPlaneLine(*page, [&](const uint8_t *line, int) {
            int16_t first = 0, count = static_cast<int16_t>(h.width);
            EdgeBytes edges;
            benchmark::DoNotOptimize(FindSpanBytes(line, h.bits, &first, &count, &edges));
            benchmark::DoNotOptimize(edges);
        });
    }
    CountBytes(state, *page);
}

// PackBits of every whole plane line, as the peers below code them.
void BM_PackBits(benchmark::State &state, const Page *page)
{
    std::vector<uint8_t> code(size_t(PackBitsBound(page->header.lineBytes)));
    for (auto _ : state) {
        ForEachPlaneLine(*page, [&](const uint8_t *line, int) {
            benchmark::DoNotOptimize(PackBitsEncode(code.data(), line, page->header.lineBytes));
            benchmark::ClobberMemory();
        });
    }
    CountBytes(state, *page);
}

// The span of a plane line as line production hands it to a packer.
struct PackJob {
    const uint8_t *line;
    int32_t start;
    int32_t bytes;
    EdgeBytes edges;
};

// The six-level packer over the span of every plane line with data; the
// spans are found before the clock starts.
void BM_Packer(benchmark::State &state, const Page *page)
{
    const PageHeader &h = page->header;
    std::vector<PackJob> jobs;
    ForEachPlaneLine(*page, [&](const uint8_t *line, int) {
        int16_t first = 0, count = static_cast<int16_t>(h.width);
        EdgeBytes edges;
        if (FindSpanBytes(line, h.bits, &first, &count, &edges) == 0 && edges.first != 0)
            jobs.push_back({line, first, count + 1 + (edges.last != 0 ? 1 : 0), edges});
    });
    std::vector<uint8_t> scratch(32768);
    for (auto _ : state) {
        for (const PackJob &j : jobs) {
            benchmark::DoNotOptimize(PackSixLevel(scratch.data() + 2 * (j.start / 3), j.line + j.start,
                                                  j.bytes, &j.edges, j.start));
            benchmark::ClobberMemory();
        }
    }
    CountBytes(state, *page);
}

// The byte-at-a-time coder that the tests hold the module's coder to.
void BM_Reference(benchmark::State &state, const Page *page)
{
    for (auto _ : state) {
        ForEachPlaneLine(*page, [&](const uint8_t *line, int) {
            Bytes code = ReferencePackBits(line, size_t(page->header.lineBytes));
            benchmark::DoNotOptimize(code.data());
        });
    }
    CountBytes(state, *page);
}

//===------------------------------------------------------------------===//
// libtiff's PackBits
//===------------------------------------------------------------------===//

// A TIFF that goes nowhere: libtiff codes every strip into its own buffer
// and hands the code to this stream, which only counts it.  What remains
// around the coding is libtiff's bookkeeping per strip.
struct NullStream {
    toff_t size = 0;
    toff_t pos = 0;
};

tmsize_t NullRead(thandle_t, void *, tmsize_t) { return 0; }
tmsize_t NullWrite(thandle_t h, void *, tmsize_t n)
{
    auto *s = static_cast<NullStream *>(h);
    s->pos += toff_t(n);
    s->size = std::max(s->size, s->pos);
    return n;
}
toff_t NullSeek(thandle_t h, toff_t off, int whence)
{
    auto *s = static_cast<NullStream *>(h);
    s->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? s->pos + off : s->size + off;
    return s->pos;
}
int NullClose(thandle_t) { return 0; }
toff_t NullSize(thandle_t h) { return static_cast<NullStream *>(h)->size; }
int NullMap(thandle_t, void **, toff_t *) { return 0; }
void NullUnmap(thandle_t, void *, toff_t) {}

// One strip per plane line, each coded by TIFFWriteEncodedStrip: a line of
// lineBytes 8-bit samples, which libtiff codes as one PackBits row.
TIFF *OpenNullTiff(NullStream *stream, const PageHeader &h)
{
    TIFF *tif = TIFFClientOpen("null", "w", stream, NullRead, NullWrite, NullSeek, NullClose,
                               NullSize, NullMap, NullUnmap);
    if (tif == nullptr)
        return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(h.lineBytes));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h.height * h.planes));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    return tif;
}

void BM_Libtiff(benchmark::State &state, const Page *page)
{
    for (auto _ : state) {
        state.PauseTiming();
        NullStream stream;
        TIFF *tif = OpenNullTiff(&stream, page->header);
        if (tif == nullptr) {
            state.SkipWithError("TIFFClientOpen failed");
            break;
        }
        state.ResumeTiming();
        uint32_t strip = 0;
        bool ok = true;
        ForEachPlaneLine(*page, [&](const uint8_t *line, int) {
            ok = ok && TIFFWriteEncodedStrip(tif, strip++, const_cast<uint8_t *>(line),
                                             page->header.lineBytes) >= 0;
        });
        state.PauseTiming();
        TIFFClose(tif);
        if (!ok)
            state.SkipWithError("TIFFWriteEncodedStrip failed");
        state.ResumeTiming();
    }
    CountBytes(state, *page);
}

//===------------------------------------------------------------------===//
// The whole path
//===------------------------------------------------------------------===//

OutputSettings SettingsOf(const PageHeader &h)
{
    OutputSettings s;
    std::memset(&s, 0, sizeof s);
    s.modelCode = uint16_t(h.model);
    s.mediaType = int16_t(h.media);
    s.planeSetFlag = int16_t(h.planeSet);
    s.qualityCode = int16_t(h.quality);
    s.rasterModeSelector = 10;
    return s;
}

// Where the caller's bytes go: a spooler's buffer, written round and round.
struct Sink {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(1) << 20);
    size_t at = 0;
    FILE *file = nullptr;   // also kept here when set
    uint64_t total = 0;
};

// Takes the bytes of an output list, as a driver core sends them.
void Consume(const OutputList *list, Sink *sink)
{
    for (unsigned i = 0; i < list->segmentCount; i++) {
        const OutputSegment &seg = list->segmentTable[i];
        if (sink->at + seg.length > sink->buffer.size())
            sink->at = 0;
        std::memcpy(sink->buffer.data() + sink->at, seg.blockHandle, seg.length);
        sink->at += seg.length;
        sink->total += seg.length;
        if (sink->file != nullptr)
            std::fwrite(seg.blockHandle, 1, seg.length, sink->file);
    }
}

// Lines [y0, y1) of the page through the entry points of an open job; the
// page starts at line 0 and ends behind its last line.  False on any failure.
bool PrintLines(void **job, const Page &page, const OutputSettings &settings, Sink *sink, int y0,
                int y1)
{
    const PageHeader &h = page.header;
    if (y0 == 0 && OutputInitPart(job, &settings) != OUTPUT_OK)
        return false;
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    for (int i = 0; i < h.planes; i++)
        line.planeLines[i].width = static_cast<int16_t>(h.width);
    void *list = nullptr;
    for (int y = y0; y < y1; y++) {
        line.lineNumber = y;
        for (int i = 0; i < h.planes; i++)
            line.planeLines[i].data = page.PlaneLine(y, i);
        if (OutputProduceTwo(job, &line, &list) != OUTPUT_OK)
            return false;
        Consume(static_cast<OutputList *>(list), sink);
        if (OutputComplete(job) != OUTPUT_OK)
            return false;
    }
    if (y1 < h.height)
        return true;
    if (OutputFlush(job, &list) != OUTPUT_OK)
        return false;
    Consume(static_cast<OutputList *>(list), sink);
    return OutputComplete(job) == OUTPUT_OK;
}

bool PrintPage(void **job, const Page &page, const OutputSettings &settings, Sink *sink)
{
    return PrintLines(job, page, settings, sink, 0, page.header.height);
}

// A job set up for the page's selection, or null.
void *OpenJob(const PageHeader &h)
{
    void *job = nullptr;
    const OutputSettings settings = SettingsOf(h);
    if (OutputOpen(&job) != OUTPUT_JOB_CREATED)
        return nullptr;
    if (OutputInitTwo(&job, &settings, h.model) != OUTPUT_OK) {
        OutputClose(&job);
        return nullptr;
    }
    return job;
}

// Runs print(&job, settings, &sink) with a job set up for the page, then
// ends the job.
template <typename Print>
void InJob(benchmark::State &state, const Page &page, Print print)
{
    void *job = OpenJob(page.header);
    if (job == nullptr) {
        state.SkipWithError("the job could not be set up");
        return;
    }
    Sink sink;
    print(&job, SettingsOf(page.header), &sink);
    OutputClose(&job);
}

// Pages printed one after the other in one job.
void BM_WholePath(benchmark::State &state, const Page *page)
{
    InJob(state, *page, [&](void **job, const OutputSettings &settings, Sink *sink) {
        for (auto _ : state) {
            if (!PrintPage(job, *page, settings, sink)) {
                state.SkipWithError("a call failed");
                break;
            }
        }
        state.counters["stream_bytes"] =
            benchmark::Counter(double(sink->total) / double(std::max<int64_t>(state.iterations(), 1)));
    });
    CountBytes(state, *page);
}

//===------------------------------------------------------------------===//
// Lines in cache, and two jobs
//===------------------------------------------------------------------===//

// The wall clock in seconds.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What one reading of the clock adds to a timed stretch: the least of many
// back-to-back readings.
double ClockCost()
{
    double least = 1.0;
    for (int i = 0; i < 1000; i++) {
        const double t0 = Now();
        least = std::min(least, Now() - t0);
    }
    return least;
}

// CPU seconds the calling thread has used.
double ThreadCpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Reads every cache line of the plane lines of [y0, y1).
void WarmLines(const Page &page, int y0, int y1)
{
    const int32_t lineBytes = page.header.lineBytes;
    uint8_t sum = 0;
    for (int y = y0; y < y1; y++)
        for (int i = 0; i < page.header.planes; i++) {
            const uint8_t *line = page.PlaneLine(y, i);
            for (int32_t k = 0; k < lineBytes; k += 64)
                sum ^= line[k];
            sum ^= line[lineBytes - 1];
        }
    benchmark::DoNotOptimize(sum);
}

// Runs work(y0, y1) over the page band by band, each band's lines warmed
// first and only the work timed.  The rate counted is the page's bytes over
// the sum of every band's best time.
template <typename Work>
void RunHot(benchmark::State &state, const Page &page, Work work)
{
    const int height = page.header.height;
    const int bands = (height + kBandLines - 1) / kBandLines;
    std::vector<double> best(size_t(bands), 1e30);
    const double clockCost = ClockCost();
    for (auto _ : state) {
        double total = 0.0;
        for (int b = 0; b < bands; b++) {
            const int y0 = b * kBandLines, y1 = std::min(y0 + kBandLines, height);
            WarmLines(page, y0, y1);
            const double t0 = Now();
            const bool ok = work(y0, y1);
            const double t = std::max(0.0, Now() - t0 - clockCost);
            if (!ok) {
                state.SkipWithError("a call failed");
                return;
            }
            best[size_t(b)] = std::min(best[size_t(b)], t);
            total += t;
        }
        state.SetIterationTime(total);
    }
    double sum = 0.0;
    for (double t : best)
        sum += t;
    CountBytes(state, page);
    state.counters["best_rate"] = double(page.Bytes()) / sum;
}

void BM_HotSlots(benchmark::State &state, const Page *page)
{
    BandStores stores(page->header.planes);
    RunHot(state, *page, [&](int y0, int y1) {
        CopyToSlots(*page, y0, y1, &stores);
        return true;
    });
}

void BM_HotWhole(benchmark::State &state, const Page *page)
{
    InJob(state, *page, [&](void **job, const OutputSettings &settings, Sink *sink) {
        RunHot(state, *page, [&](int y0, int y1) { return PrintLines(job, *page, settings, sink, y0, y1); });
    });
}

// `jobs` jobs on as many threads print the page once each per iteration,
// timed by the wall clock from their common start to the end of the last.
// The rate counted is from the best iteration; each job's CPU time per page
// is kept too, which shows what the jobs cost each other.
void RunJobs(benchmark::State &state, const Page *page, int jobs)
{
    const OutputSettings settings = SettingsOf(page->header);
    std::vector<void *> handles(size_t(jobs), nullptr);
    std::vector<Sink> sinks(static_cast<size_t>(jobs));
    std::vector<double> cpu(size_t(jobs), 0.0);
    bool opened = true;
    for (void *&job : handles)
        opened = opened && (job = OpenJob(page->header)) != nullptr;
    std::atomic<bool> failed{!opened}, stop{false};
    auto printOne = [&](int k) {
        const double c0 = ThreadCpu();
        if (!failed && !PrintPage(&handles[size_t(k)], *page, settings, &sinks[size_t(k)]))
            failed = true;
        cpu[size_t(k)] += ThreadCpu() - c0;
    };

    std::barrier sync(jobs);
    std::vector<std::thread> others;
    for (int k = 1; k < jobs; k++)
        others.emplace_back([&, k] {
            for (;;) {
                sync.arrive_and_wait();
                if (stop)
                    return;
                printOne(k);
                sync.arrive_and_wait();
            }
        });
    double best = 1e30;
    for (auto _ : state) {
        const double t0 = Now();
        sync.arrive_and_wait();
        printOne(0);
        sync.arrive_and_wait();
        const double t = Now() - t0;
        state.SetIterationTime(t);
        best = std::min(best, t);
    }
    stop = true;
    sync.arrive_and_wait();
    for (std::thread &t : others)
        t.join();
    for (void *&job : handles)
        if (job != nullptr)
            OutputClose(&job);
    if (failed) {
        state.SkipWithError("a job failed");
        return;
    }
    const double pages = double(state.iterations()) * jobs;
    state.SetBytesProcessed(int64_t(pages) * int64_t(page->Bytes()));
    state.counters["best_rate"] = double(jobs) * double(page->Bytes()) / best;
    double cpuAll = 0.0;
    for (double c : cpu)
        cpuAll += c;
    state.counters["cpu_per_page"] = cpuAll / pages;
}

void BM_OneJob(benchmark::State &state, const Page *page) { RunJobs(state, page, 1); }
void BM_TwoJobs(benchmark::State &state, const Page *page) { RunJobs(state, page, 2); }

// Writes every page's printer stream to dir/NAME.prn.
bool WriteStreams(const std::string &dir)
{
    for (const auto &page : gPages) {
        const std::string path = dir + "/" + page->name + ".prn";
        Sink sink;
        sink.file = std::fopen(path.c_str(), "wb");
        void *job = OpenJob(page->header);
        const bool ok = sink.file != nullptr && job != nullptr
                     && PrintPage(&job, *page, SettingsOf(page->header), &sink);
        if (job != nullptr)
            OutputClose(&job);
        if (sink.file != nullptr && std::fclose(sink.file) != 0)
            return false;
        if (!ok) {
            std::fprintf(stderr, "inkband_bench: cannot print %s to %s\n", page->name.c_str(),
                         path.c_str());
            return false;
        }
    }
    return true;
}

//===------------------------------------------------------------------===//
// The table
//===------------------------------------------------------------------===//

// Stages in the order of the table's columns.
struct Stage {
    const char *key;
    const char *title;    // the column's title; none for the stages of the second table
    void (*fn)(benchmark::State &, const Page *);
    bool wall;            // timed by the wall clock, as the stage reports it, not by the CPU
    bool packedOnly;
};
const Stage kStages[] = {
    {"memcpy", "memcpy", BM_Memcpy, false, false},
    {"slots", "memcpy slots", BM_MemcpySlots, false, false},
    {"span", "span", BM_Span, false, false},
    {"packbits", "PackBits", BM_PackBits, false, false},
    {"packer", "packer", BM_Packer, false, true},
    {"whole", "whole path", BM_WholePath, false, false},
    {"libtiff", "libtiff", BM_Libtiff, false, false},
    {"reference", "reference", BM_Reference, false, false},
    {"hotslots", nullptr, BM_HotSlots, true, false},
    {"hotwhole", nullptr, BM_HotWhole, true, false},
    {"jobs1", nullptr, BM_OneJob, true, false},
    {"jobs2", nullptr, BM_TwoJobs, true, false},
};

// Keeps the median of every counter of every benchmark while the console
// shows the runs.
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> value;   // "page/stage/counter" -> median

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single)
                continue;
            for (const auto &[name, counter] : run.counters)
                value[run.run_name.function_name + "/" + name] = counter.value;
            shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }
};

double Value(const TableReporter &r, const std::string &page, const char *stage,
             const char *counter = "bytes_per_second")
{
    auto it = r.value.find(page + "/" + stage + "/" + counter);
    return it == r.value.end() ? 0.0 : it->second;
}

// "  1234 0.56x", or "-" when there is no rate.
void PrintRate(double v, double base)
{
    if (v == 0.0)
        std::printf(" | %-14s", "-");
    else if (base == 0.0)
        std::printf(" | %7.0f %6s", v / 1e6, "");
    else
        std::printf(" | %7.0f %5.2fx", v / 1e6, v / base);
}

void PrintTable(const TableReporter &r)
{
    double load[1] = {0.0};
    getloadavg(load, 1);
    std::printf("\nMedian MB/s of raw plane input, and the ratio to memcpy of the same lines"
                " (load average %.1f on %ld cores):\n\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-10s %7s %9s", "page", "MB", "memcpy");
    for (const Stage &s : kStages)
        if (s.title != nullptr && std::strcmp(s.key, "memcpy") != 0)
            std::printf(" | %-14s", s.title);
    std::printf("\n");
    for (const auto &page : gPages) {
        const double copy = Value(r, page->name, "memcpy");
        std::printf("%-10s %7.1f %9.0f", page->name.c_str(), double(page->Bytes()) / 1e6, copy / 1e6);
        for (const Stage &s : kStages)
            if (s.title != nullptr && std::strcmp(s.key, "memcpy") != 0)
                PrintRate(Value(r, page->name, s.key), copy);
        std::printf("\n");
    }

    // Each band's lines in cache when it is handed over, by the best wall
    // time of every band; two jobs against one by the best wall time of a
    // page, and the CPU a page costs each of two jobs against one job alone,
    // which shows what they cost each other even when other work shares the
    // machine.
    std::printf("\nLines in cache (MB/s, and the whole path against the copy into slots), two jobs"
                " against one:\n\n");
    std::printf("%-10s | %-14s | %-14s | %9s %9s\n", "page", "memcpy slots", "whole path", "2 jobs/1",
                "CPU 2/1");
    for (const auto &page : gPages) {
        const double slots = Value(r, page->name, "hotslots", "best_rate");
        const double one = Value(r, page->name, "jobs1", "best_rate");
        const double two = Value(r, page->name, "jobs2", "best_rate");
        const double cpuOne = Value(r, page->name, "jobs1", "cpu_per_page");
        const double cpuTwo = Value(r, page->name, "jobs2", "cpu_per_page");
        std::printf("%-10s", page->name.c_str());
        PrintRate(slots, 0.0);
        PrintRate(Value(r, page->name, "hotwhole", "best_rate"), slots);
        std::printf(" | %9.2f %9.2f\n", one > 0 ? two / one : 0.0, cpuOne > 0 ? cpuTwo / cpuOne : 0.0);
    }

    std::printf("\nTargets of the whole path (and at least libtiff, 4x the reference, two jobs"
                " 1.8x one):\n\n");
    std::printf("%-28s %8s %8s %8s %10s %12s %9s\n", "page", "x memcpy", "target", "x slots",
                "x libtiff", "x reference", "2 jobs/1");
    for (const PageTarget &t : kTargets) {
        const double copy = Value(r, t.name, "memcpy"), whole = Value(r, t.name, "whole");
        if (copy == 0.0 || whole == 0.0)
            continue;
        const double slots = Value(r, t.name, "slots");
        const double tiff = Value(r, t.name, "libtiff"), ref = Value(r, t.name, "reference");
        const double one = Value(r, t.name, "jobs1", "best_rate");
        const double two = Value(r, t.name, "jobs2", "best_rate");
        const double jobs = one > 0 ? two / one : 0.0;
        const bool met = whole / copy >= t.wholePath && (tiff == 0.0 || whole >= tiff)
                      && (ref == 0.0 || whole >= 4 * ref) && (one == 0.0 || jobs >= 1.8);
        std::printf("%-28s %8.2f %8.2f %8.2f %10.2f %12.2f %9.2f  %s\n", t.what, whole / copy,
                    t.wholePath, slots > 0 ? whole / slots : 0.0, tiff > 0 ? whole / tiff : 0.0,
                    ref > 0 ? whole / ref : 0.0, jobs, met ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::string corpus = "bench/corpus", streams, only;
    std::vector<char *> rest = {argv[0]};
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else if (a == "--pages" && i + 1 < argc)
            only = "," + std::string(argv[++i]) + ",";
        else if (a == "--streams" && i + 1 < argc)
            streams = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    for (const PageTarget &t : kTargets) {
        if (!only.empty() && only.find("," + std::string(t.name) + ",") == std::string::npos)
            continue;
        auto page = std::make_unique<Page>();
        page->name = t.name;
        if (!ReadPage(corpus + "/" + t.name + ".page", page.get())) {
            std::fprintf(stderr, "inkband_bench: no page %s/%s.page (make bench-corpus)\n",
                         corpus.c_str(), t.name);
            return 1;
        }
        gPages.push_back(std::move(page));
    }
    if (!streams.empty())
        return WriteStreams(streams) ? 0 : 1;

    for (const auto &page : gPages) {
        for (const Stage &s : kStages) {
            if (s.packedOnly && !IsPacked(*page))
                continue;
            auto *b = benchmark::RegisterBenchmark((page->name + "/" + s.key).c_str(), s.fn, page.get());
            // A stage is timed by the CPU it takes, which other work on the
            // machine disturbs least; lines in cache and the jobs set
            // against each other by the wall clock, which they keep.
            b->Unit(benchmark::kMillisecond)->MinTime(0.2);
            if (s.wall)
                b->UseManualTime();
        }
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    return 0;
}
