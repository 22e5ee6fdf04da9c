// bench_line_path.cpp -- the line path on the benchmark pages, against memcpy
//
// For every page of the corpus the same plane lines go through each stage
// of the line path on its own, through the whole OutputProduceTwo path, and
// through the coders a driver could use instead: libtiff's PackBits and the
// byte-at-a-time reference coder of the tests.  A memcpy of the same lines
// into a second page, timed in the same run, is the physical limit every
// stage is set against.  Rates count the raw plane bytes of the page.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    {"nearblank", "nearly blank, 1 bit", 1.0},
    {"text", "text, 1 bit", 0.7},
    {"art", "colour art, 1 bit", 0.3},
    {"office", "office document, 6 levels", 0.3},
    {"photos", "photographs, 6 levels", 0.08},
    {"random1", "random bytes, 1 bit", 0.0},
    {"random6", "random pixels 0-5, 6 levels", 0.2},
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

// One page through the entry points of an open job; false on any failure.
bool PrintPage(void **job, const Page &page, const OutputSettings &settings, Sink *sink)
{
    const PageHeader &h = page.header;
    if (OutputInitPart(job, &settings) != OUTPUT_OK)
        return false;
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    for (int i = 0; i < h.planes; i++)
        line.planeLines[i].width = static_cast<int16_t>(h.width);
    void *list = nullptr;
    for (int y = 0; y < h.height; y++) {
        line.lineNumber = y;
        for (int i = 0; i < h.planes; i++)
            line.planeLines[i].data = page.PlaneLine(y, i);
        if (OutputProduceTwo(job, &line, &list) != OUTPUT_OK)
            return false;
        Consume(static_cast<OutputList *>(list), sink);
        if (OutputComplete(job) != OUTPUT_OK)
            return false;
    }
    if (OutputFlush(job, &list) != OUTPUT_OK)
        return false;
    Consume(static_cast<OutputList *>(list), sink);
    return OutputComplete(job) == OUTPUT_OK;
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

// Pages printed one after the other in one job, each thread a job of its own.
void BM_WholePath(benchmark::State &state, const Page *page)
{
    void *job = OpenJob(page->header);
    if (job == nullptr) {
        state.SkipWithError("the job could not be set up");
        return;
    }
    const OutputSettings settings = SettingsOf(page->header);
    Sink sink;
    for (auto _ : state) {
        if (!PrintPage(&job, *page, settings, &sink)) {
            state.SkipWithError("a call failed");
            break;
        }
    }
    OutputClose(&job);
    CountBytes(state, *page);
    state.counters["stream_bytes"] =
        benchmark::Counter(double(sink.total) / double(std::max<int64_t>(state.iterations(), 1)));
}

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
    const char *title;    // the column's title; none for a stage only the targets use
    void (*fn)(benchmark::State &, const Page *);
    int threads;
    bool wall;            // timed by the wall clock, not by the CPU it takes
    bool packedOnly;
};
const Stage kStages[] = {
    {"memcpy", "memcpy", BM_Memcpy, 1, false, false},
    {"span", "span", BM_Span, 1, false, false},
    {"packbits", "PackBits", BM_PackBits, 1, false, false},
    {"packer", "packer", BM_Packer, 1, false, true},
    {"whole", "whole path", BM_WholePath, 1, false, false},
    {"whole2", "2 jobs", BM_WholePath, 2, true, false},
    {"whole1", nullptr, BM_WholePath, 1, true, false},
    {"libtiff", "libtiff", BM_Libtiff, 1, false, false},
    {"reference", "reference", BM_Reference, 1, false, false},
};

// Keeps the median rate of every benchmark while the console shows the runs.
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;   // "page/stage" -> bytes per second, all jobs together
    std::map<std::string, double> cpu;    // "page/stage" -> CPU time per page of one job

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            auto it = run.counters.find("bytes_per_second");
            if (!median && !single)
                continue;
            // A rate is per thread; two jobs together do twice as much.
            if (it != run.counters.end())
                rate[run.run_name.function_name] = it->second.value * double(run.threads);
            cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
            shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }
};

double Rate(const TableReporter &r, const std::string &page, const char *stage)
{
    auto it = r.rate.find(page + "/" + stage);
    return it == r.rate.end() ? 0.0 : it->second;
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
        const double copy = Rate(r, page->name, "memcpy");
        std::printf("%-10s %7.1f %9.0f", page->name.c_str(), double(page->Bytes()) / 1e6, copy / 1e6);
        for (const Stage &s : kStages) {
            if (s.title == nullptr || std::strcmp(s.key, "memcpy") == 0)
                continue;
            const double v = Rate(r, page->name, s.key);
            if (v == 0.0)
                std::printf(" | %-14s", "-");
            else if (copy == 0.0)
                std::printf(" | %7.0f %6s", v / 1e6, "");
            else
                std::printf(" | %7.0f %5.2fx", v / 1e6, v / copy);
        }
        std::printf("\n");
    }

    std::printf("\nTargets of the whole path:\n\n");
    // Two jobs together against one, both by the wall clock; and the CPU a
    // page costs each of two jobs against one job alone, which shows what
    // they cost each other even when other work shares the machine.
    std::printf("%-28s %8s %8s %10s %12s %9s %9s\n", "page", "x memcpy", "target", "x libtiff",
                "x reference", "2 jobs/1", "CPU 2/1");
    for (const PageTarget &t : kTargets) {
        const double copy = Rate(r, t.name, "memcpy"), whole = Rate(r, t.name, "whole");
        if (copy == 0.0 || whole == 0.0)
            continue;
        const double tiff = Rate(r, t.name, "libtiff"), ref = Rate(r, t.name, "reference");
        const double two = Rate(r, t.name, "whole2"), one = Rate(r, t.name, "whole1");
        const std::string page = t.name;
        const double cpuOne = r.cpu.count(page + "/whole") ? r.cpu.at(page + "/whole") : 0.0;
        const double cpuTwo = r.cpu.count(page + "/whole2") ? r.cpu.at(page + "/whole2") : 0.0;
        const bool met = whole / copy >= t.wholePath && (tiff == 0.0 || whole >= tiff)
                      && (ref == 0.0 || whole >= 3 * ref);
        std::printf("%-28s %8.2f %8.2f %10.2f %12.2f %9.2f %9.2f  %s\n", t.what, whole / copy,
                    t.wholePath, tiff > 0 ? whole / tiff : 0.0, ref > 0 ? whole / ref : 0.0,
                    one > 0 ? two / one : 0.0, cpuOne > 0 ? cpuTwo / cpuOne : 0.0,
                    met ? "met" : "MISSED");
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
            // machine disturbs least; the jobs set against each other by
            // the wall clock.
            b->Unit(benchmark::kMillisecond)->MinTime(0.2);
            if (s.wall)
                b->Threads(s.threads)->UseRealTime();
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
