// job_fuzzer.cpp -- a driver core whose every call the input chooses
//
// The input is a program: each step calls one entry point with arguments it
// takes from the input (settings fields, model codes, line numbers with gaps
// and reversals, widths and skips of every plane, null pointers, calls out of
// sequence) or arms an allocation failure.  Beside the job runs a model of
// what a driver core knows: the call-sequence tables, the plane
// configuration, and the page as the printer should print it.  Every call
// must answer exactly the code the model predicts (a line may be refused
// only when its code could outgrow a slot); every page that ends without a
// failure must decode, and decode to the pixels handed over; and once the job
// is closed no block may be left.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "inkband/output.h"
#include "inkband/planes.h"
#include "job_memory.h"
#include "stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// With INKBAND_FUZZ_TRACE set, every call and what the model expects of it
// goes to stderr: the way to read a crasher.
void Trace(const char *format, ...)
{
    static const bool on = std::getenv("INKBAND_FUZZ_TRACE") != nullptr;
    if (!on)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// The call-sequence tables as the entry points use them: op, from, to.
struct Row {
    uint16_t op, from, to;
};
constexpr Row kNormalRows[] = {{1, 1, 2}, {3, 2, 3}, {4, 3, 4}, {5, 4, 3}, {5, 5, 6},
                               {5, 7, 2}, {6, 3, 7}, {6, 6, 7}};
constexpr Row kAlternateRows[] = {{1, 9, 10},  {3, 10, 11}, {4, 11, 12}, {5, 12, 11},
                                  {5, 13, 14}, {5, 15, 10}, {5, 17, 18}, {5, 16, 19},
                                  {6, 10, 16}, {6, 18, 16}, {8, 11, 15}, {8, 14, 15}};
constexpr uint16_t kOpInitTwo = 1, kOpInitPart = 3, kOpProduce = 4, kOpComplete = 5, kOpFlush = 6,
                   kOpFormFeed = 8;

// Pages whose lines lie further down are checked for structure only: the
// decoder would keep a record for every line.
constexpr int64_t kRebuildLines = 4096;

// One plane of a line as the module must see it.
struct PlaneIn {
    std::unique_ptr<uint8_t[]> bytes;   // exactly the bytes of the range
    bool hasData = false;               // a non-zero pixel in a range the module takes
    bool mayOverflow = false;           // its slot code could pass the limit
    Bytes printed;                      // what the printer should rebuild, trailing zeros cut
};

struct Model {
    void *job = nullptr;
    uint16_t state = 1;
    bool alternate = false;
    bool setUp = false;
    int planes = 0, bits = 0, bandHeight = 0;
    int packing[8] = {};
    uint32_t formats[8] = {};
    // The page.
    uint16_t rasterMode = 10;
    bool tainted = false;            // a call of this page ran out of memory
    bool bandLeftOver = false;       // a failed page end left lines in the band
    bool firstLinePending = true;
    int32_t lastPrinted = 0;
    int64_t nextPosition = 0;        // printed line that the next line with data takes
    std::map<int64_t, std::vector<Bytes>> printed;   // printed line -> plane bytes
    Bytes pageBytes;
    // Allocation failure.
    long armedAt = 0;
    bool fired = false;
};

// The to-state of op in the job's state, or -1 when the table refuses it.
int Next(const Model &m, uint16_t op)
{
    const Row *rows = m.alternate ? kAlternateRows : kNormalRows;
    const size_t n = m.alternate ? std::size(kAlternateRows) : std::size(kNormalRows);
    for (size_t i = 0; i < n; i++)
        if (rows[i].op == op && rows[i].from == m.state)
            return rows[i].to;
    return -1;
}

// Runs one call and notes whether the armed allocation failed inside it.
template <typename Call>
int16_t Run(Model &m, Call &&call)
{
    const long before = MemTestAllocations();
    const int16_t r = call();
    const long after = MemTestAllocations();
    m.fired = m.armedAt > 0 && before < m.armedAt && after >= m.armedAt;
    if (m.fired) {
        m.armedAt = 0;
        MemTestFailAt(0);
    }
    return r;
}

unsigned PixelOf(const uint8_t *line, int bits, int32_t x)
{
    const int perByte = 8 / bits;
    return (line[x / perByte] >> (8 - bits * (x % perByte + 1))) & ((1u << bits) - 1);
}

void Trim(Bytes *b)
{
    while (!b->empty() && b->back() == 0)
        b->pop_back();
}

// Takes one plane of a raster line from the input into pl and *plane.
void TakePlane(FuzzInput &in, const Model &m, int index, PlaneLine *pl, PlaneIn *plane)
{
    const int bits = m.bits > 0 ? m.bits : 1;
    const int perByte = 8 / bits;
    const uint8_t kind = in.Byte();
    const uint8_t widthKind = in.Byte();
    // Mostly lines of a page's width; now and then up to the 32,767 pixels
    // a line may have, or any 16-bit value.
    pl->width = static_cast<int16_t>(widthKind < 240 ? 1 + in.U16() % 2400
                                     : widthKind < 254 ? in.U16() % 32768 : in.U16());
    const uint8_t skipKind = in.Byte();
    pl->leftSkip = static_cast<int16_t>(skipKind < 200 ? 0 : skipKind < 240 ? in.Byte() % 64 : in.U16());
    pl->rightSkip = static_cast<int16_t>(skipKind < 200 ? 0 : skipKind < 240 ? in.Byte() % 64 : in.U16());
    const int16_t first = pl->leftSkip;
    const int16_t count = static_cast<int16_t>(pl->width - pl->rightSkip - pl->leftSkip);
    const bool blank = kind % 8 < 2 || pl->width == pl->leftSkip;
    const bool taken = !blank && first >= 0 && count >= 0 && first + count <= 32767;
    const size_t bytes = taken ? static_cast<size_t>((first + count + perByte - 1) / perByte) : 0;

    // Pixels in runs from a short pattern; packed planes mostly in range.
    const int levels = index < m.planes && m.packing[index] != 0 ? PLANE_LEVELS(m.formats[index]) : 0;
    const bool wild = in.Byte() % 8 == 0;
    const size_t run = 1 + in.Byte() % 24;
    size_t got = 0;
    const uint8_t *pattern = in.Take(1 + in.Byte() % 16, &got);
    plane->bytes.reset(new uint8_t[bytes == 0 ? 1 : bytes]);
    for (size_t i = 0; i < (bytes == 0 ? 1 : bytes); i++) {
        uint8_t v = got == 0 ? 0 : pattern[(i / run) % got];
        if (levels != 0 && !wild)
            v = static_cast<uint8_t>((v >> 4) % levels << 4 | (v & 15) % levels);
        plane->bytes[i] = v;
    }
    pl->data = kind % 8 < 2 ? nullptr : plane->bytes.get();
    if (!taken || index >= m.planes)
        return;

    int32_t lo = -1, hi = -1;
    for (int32_t x = first; x < first + count; x++)
        if (PixelOf(plane->bytes.get(), bits, x) != 0) {
            if (lo < 0)
                lo = x;
            hi = x;
        }
    if (lo < 0)
        return;
    plane->hasData = true;
    plane->printed.assign(bytes, 0);
    for (int32_t x = first; x < first + count; x++) {
        unsigned v = PixelOf(plane->bytes.get(), bits, x);
        if (levels != 0 && v >= static_cast<unsigned>(levels))
            v = 0;   // outside the packed format: prints blank
        plane->printed[static_cast<size_t>(x / perByte)] |= static_cast<uint8_t>(v << (8 - bits * (x % perByte + 1)));
    }
    Trim(&plane->printed);
    // The longest code the span can have: zero run, edges, PackBits of the rest.
    const int32_t s = lo / perByte, span = hi / perByte - s + 1;
    const auto zeroRun = [](int32_t n) { return 2 * ((n + 127) / 128); };
    const auto packBits = [](int32_t n) { return n + 1 + n / 126; };
    int32_t bound;
    if (m.packing[index] == 0) {
        bound = zeroRun(s) + 2 + packBits(span) + 2;
    } else {
        const int32_t groups = (s % 3 + span + 2) / 3;
        bound = zeroRun((s / 3) * 2) + packBits(2 * groups);
    }
    plane->mayOverflow = bound > OUTPUT_SLOT_CODE_LIMIT;
}

// The page as decoded against the lines handed over.
void CheckPage(const Model &m)
{
    Trace("page of %zu bytes:", m.pageBytes.size());
    for (size_t i = 0; i < m.pageBytes.size(); i++)
        Trace("%s%02X", i % 32 == 0 ? "\n  " : " ", m.pageBytes[i]);
    Trace("\n");
    if (m.pageBytes.empty()) {
        FUZZ_CHECK(m.printed.empty(), "lines with data and no page preamble");
        return;
    }
    const int64_t lastLine = m.printed.empty() ? 0 : m.printed.rbegin()->first;
    // A band reaching past line 2^31 - 1 is not something the decoder takes.
    if (lastLine + m.bandHeight > 2147483647)
        return;
    const bool rebuild = lastLine < kRebuildLines;
    StreamSelection selection;
    if (rebuild) {
        selection.planeCount = m.planes;
        for (int i = 0; i < m.planes; i++)
            selection.packing[i] = m.packing[i];
    }
    std::vector<StreamPage> pages;
    std::string error;
    FUZZ_CHECK(DecodeStream(m.pageBytes.data(), m.pageBytes.size(), selection, &pages, &error),
               "page of %zu bytes does not decode: %s", m.pageBytes.size(), error.c_str());
    FUZZ_CHECK(pages.size() == 1, "one page decodes to %zu", pages.size());
    const StreamPage &page = pages[0];
    FUZZ_CHECK(page.bandHeight == m.bandHeight, "band height %d, want %d", page.bandHeight, m.bandHeight);
    const int mode = m.rasterMode == 10 ? -1 : m.rasterMode == 1 ? 1 : m.rasterMode == 2 ? 3 : 0;
    FUZZ_CHECK(page.rasterMode == mode, "raster mode %d, want %d", page.rasterMode, mode);
    if (!rebuild)
        return;
    size_t inked = 0;
    for (int i = 0; i < m.planes; i++) {
        for (int32_t y = 0; y < page.lines; y++) {
            Bytes got = page.lineBytes[static_cast<size_t>(i)][static_cast<size_t>(y)];
            Trim(&got);
            auto it = m.printed.find(y);
            const Bytes none;
            const Bytes &want = it == m.printed.end() ? none : it->second[static_cast<size_t>(i)];
            FUZZ_CHECK(got == want, "plane %d line %d: %zu bytes printed, %zu handed over", i, y, got.size(),
                       want.size());
            inked += want.empty() ? 0 : 1;
        }
    }
    size_t handed = 0;
    for (const auto &line : m.printed)
        for (const Bytes &b : line.second)
            handed += b.empty() ? 0 : 1;
    FUZZ_CHECK(inked == handed, "%zu plane lines with ink handed over, %zu printed", handed, inked);
}

// A job whose handle the model holds is closed; nothing may be left.
void Close(Model &m)
{
    const int16_t r = OutputClose(&m.job);
    FUZZ_CHECK(r == OUTPUT_OK && m.job == nullptr, "close answered %d", r);
    const long armed = m.armedAt;
    m = Model{};
    m.armedAt = armed;
}

void OpenJob(FuzzInput &in, Model &m)
{
    if (in.Byte() % 16 == 0) {
        FUZZ_CHECK(OutputOpen(nullptr) == OUTPUT_JOB_NOT_CREATED, "open without a variable");
        return;
    }
    if (m.job != nullptr)
        Close(m);
    const int16_t r = Run(m, [&] { return OutputOpen(&m.job); });
    Trace("OutputOpen -> %d%s\n", r, m.fired ? " (allocation failed)" : "");
    if (m.fired)
        FUZZ_CHECK(r == OUTPUT_JOB_NOT_CREATED && m.job == nullptr, "open out of memory answered %d", r);
    else
        FUZZ_CHECK(r == OUTPUT_JOB_CREATED && m.job != nullptr, "open answered %d", r);
}

void SetUp(FuzzInput &in, Model &m)
{
    OutputSettings s;
    std::memset(&s, 0, sizeof s);
    const uint8_t wild = in.Byte();
    auto pick = [&](int16_t usual) { return wild % 4 == 0 ? static_cast<int16_t>(in.U16()) : usual; };
    s.mediaType = pick(kMediaTypeOfClass[in.Byte() % 18]);
    if (s.mediaType == -1)
        s.mediaType = 0;
    s.planeSetFlag = pick(static_cast<int16_t>(in.Byte() % 2));
    static const int16_t kQuality[] = {0, 5, 10, 15, 1, 20};
    s.qualityCode = pick(kQuality[in.Byte() % 6]);
    s.bandKey = pick(in.Byte() % 2 ? 300 : 0);
    s.alternateSequenceFlag = pick(static_cast<int16_t>(in.Byte() % 2));
    s.fourPlaneFlag = pick(static_cast<int16_t>(in.Byte() % 4 == 0));
    s.rasterModeSelector = in.U16();
    const uint8_t modelKind = in.Byte();
    const int32_t model = modelKind % 8 < 4 ? 237 : modelKind % 8 < 7 ? 238 : static_cast<int32_t>(in.U32());
    const bool nullSettings = wild == 0xFF;

    const int16_t r = Run(m, [&] { return OutputInitTwo(&m.job, nullSettings ? nullptr : &s, model); });
    Trace("OutputInitTwo model %d media %d plane set %d quality %d band key %d alternate %d four %d -> %d%s\n",
          model, s.mediaType, s.planeSetFlag, s.qualityCode, s.bandKey, s.alternateSequenceFlag,
          s.fourPlaneFlag, r, m.fired ? " (allocation failed)" : "");
    if (m.job == nullptr || nullSettings || m.state != 1) {
        FUZZ_CHECK(r == OUTPUT_REFUSED, "set-up that must be refused answered %d", r);
        return;
    }
    if (s.alternateSequenceFlag == 1) {
        m.alternate = true;
        m.state = 9;
    }
    const uint16_t code = static_cast<uint16_t>(model);
    uint32_t formats[8];
    const int planes = code == 237 || code == 238
        ? OutputPlanesOf(code, s.mediaType, s.planeSetFlag, s.qualityCode, s.fourPlaneFlag, formats) : 0;
    if (planes == 0 || m.fired) {
        FUZZ_CHECK(r == OUTPUT_REFUSED, "set-up of model %d media %d with %d planes%s answered %d", model,
                   s.mediaType, planes, m.fired ? ", out of memory," : "", r);
        return;
    }
    FUZZ_CHECK(r == OUTPUT_OK, "set-up of model %d media %d quality %d answered %d", model, s.mediaType,
               s.qualityCode, r);
    m.state = static_cast<uint16_t>(Next(m, kOpInitTwo));
    m.setUp = true;
    m.planes = planes;
    m.bits = PLANE_BITS(formats[0]);
    m.bandHeight = s.alternateSequenceFlag == 1 || s.bandKey == 300 ? 8 : 16;
    for (int i = 0; i < 8; i++) {
        m.formats[i] = formats[i];
        m.packing[i] = i < planes && PLANE_PACKED(formats[i]) ? (PLANE_LEVELS(formats[i]) == 5 ? 1 : 2) : 0;
    }
}

void StartPage(FuzzInput &in, Model &m)
{
    OutputSettings s;
    std::memset(&s, 0, sizeof s);
    const uint8_t kind = in.Byte();
    // Fields the page start must not take: the job keeps its set-up.
    s.modelCode = in.U16();
    s.bandKey = static_cast<int16_t>(in.U16());
    s.alternateSequenceFlag = static_cast<int16_t>(in.Byte() % 2);
    static const uint16_t kModes[] = {1, 2, 10, 10, 0, 3};
    s.rasterModeSelector = kind % 8 == 7 ? in.U16() : kModes[kind % 6];
    const bool nullSettings = kind == 0xFF;
    const int16_t r = OutputInitPart(&m.job, nullSettings ? nullptr : &s);
    Trace("OutputInitPart raster mode %u -> %d\n", s.rasterModeSelector, r);
    const int next = m.job == nullptr || nullSettings ? -1 : Next(m, kOpInitPart);
    if (next < 0) {
        FUZZ_CHECK(r == OUTPUT_REFUSED, "page start out of sequence answered %d", r);
        return;
    }
    FUZZ_CHECK(r == OUTPUT_OK, "page start answered %d", r);
    m.state = static_cast<uint16_t>(next);
    m.rasterMode = s.rasterModeSelector;
    m.tainted = false;
    m.firstLinePending = true;
    m.lastPrinted = 0;
    m.nextPosition = 0;
    m.printed.clear();
    m.pageBytes.clear();
}

void ProduceLine(FuzzInput &in, Model &m, int32_t *lineNumber)
{
    const uint8_t kind = in.Byte();
    switch (kind % 8) {
    case 4: *lineNumber += 1 + in.Byte(); break;
    case 5: *lineNumber += static_cast<int32_t>(in.U32() % 300000); break;
    case 6: *lineNumber -= in.Byte() % 24; break;
    case 7: *lineNumber = in.Byte() % 4 == 0 ? static_cast<int32_t>(in.U32()) : *lineNumber; break;
    default: *lineNumber += 1; break;
    }
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    line.lineNumber = *lineNumber;
    PlaneIn planes[8];
    const int filled = in.Byte() % 9;
    for (int i = 0; i < filled; i++)
        TakePlane(in, m, i, &line.planeLines[i], &planes[i]);
    const bool nullLine = kind >= 0xF8, nullOut = kind >= 0xF0 && kind < 0xF8;

    void *list = reinterpret_cast<void *>(0x5);
    const int16_t r = Run(m, [&] {
        return OutputProduceTwo(&m.job, nullLine ? nullptr : &line, nullOut ? nullptr : &list);
    });
    Trace("OutputProduceTwo line %d%s -> %d%s\n", *lineNumber, nullLine ? " (no line)" : nullOut ? " (no list)" : "",
          r, m.fired ? " (allocation failed)" : "");
    for (int i = 0; i < filled; i++)
        Trace("  plane %d: %s width %d skips %d %d%s, %zu bytes to print\n", i,
              line.planeLines[i].data == nullptr ? "no data," : "", line.planeLines[i].width,
              line.planeLines[i].leftSkip, line.planeLines[i].rightSkip, planes[i].hasData ? ", ink" : "",
              planes[i].printed.size());
    const int next = m.job == nullptr || nullLine || nullOut ? -1 : Next(m, kOpProduce);
    if (next < 0) {
        FUZZ_CHECK(r == OUTPUT_REFUSED && list == reinterpret_cast<void *>(0x5),
                   "line out of sequence answered %d", r);
        return;
    }
    bool mayOverflow = false, hasData = false;
    for (int i = 0; i < m.planes; i++) {
        mayOverflow = mayOverflow || planes[i].mayOverflow;
        hasData = hasData || planes[i].hasData;
    }
    if (r == OUTPUT_REFUSED) {
        FUZZ_CHECK(mayOverflow, "line %d refused, yet every plane's code fits its slot", *lineNumber);
        FUZZ_CHECK(list == reinterpret_cast<void *>(0x5), "a refused line wrote the list variable");
        return;
    }
    if (m.fired) {
        FUZZ_CHECK(r == OUTPUT_NO_MEMORY && list == reinterpret_cast<void *>(0x5),
                   "line %d out of memory answered %d", *lineNumber, r);
        // A line that ran out of memory has no effect: the page goes on, and
        // must print as if the line had never been handed over.
        return;
    }
    FUZZ_CHECK(r == OUTPUT_OK, "line %d answered %d", *lineNumber, r);
    const OutputList *l = static_cast<const OutputList *>(list);
    for (unsigned i = 0; i < l->segmentCount; i++) {
        const OutputSegment &seg = l->segmentTable[i];
        FUZZ_CHECK(seg.length > 0 && seg.length <= 32767, "segment %u of %u bytes", i, seg.length);
        m.pageBytes.insert(m.pageBytes.end(), seg.blockHandle, seg.blockHandle + seg.length);
    }
    m.state = static_cast<uint16_t>(next);
    if (!hasData)
        return;
    // Where the line prints.  Each plane with ink settles the gap from the
    // last line with data as the module does: a gap of g lines leaves g - 1
    // blank lines, a line not below it takes the next line; the planes
    // after the first normally find a gap of 0.
    for (int i = 0; i < m.planes; i++) {
        if (!planes[i].hasData)
            continue;
        int32_t g = static_cast<int32_t>(static_cast<uint32_t>(*lineNumber) - static_cast<uint32_t>(m.lastPrinted));
        if (m.firstLinePending) {
            g = static_cast<int32_t>(static_cast<uint32_t>(g) + 1);
            m.firstLinePending = false;
        }
        if (g == 0)
            continue;
        if (g >= 2)
            m.nextPosition += g - 1;
        m.lastPrinted = *lineNumber;
    }
    const int64_t at = m.nextPosition++;
    Trace("  prints at line %lld of the page\n", static_cast<long long>(at));
    std::vector<Bytes> &rows = m.printed[at];
    for (int i = 0; i < m.planes; i++)
        rows.push_back(planes[i].printed);
}

void EndPage(FuzzInput &in, Model &m, uint16_t op)
{
    const bool nullOut = in.Byte() % 32 == 0;
    void *out = reinterpret_cast<void *>(0x7);
    const int16_t r = Run(m, [&] {
        return op == kOpFlush ? OutputFlush(&m.job, nullOut ? nullptr : &out)
                              : OutputFormFeed(&m.job, nullOut ? nullptr : &out);
    });
    Trace("%s -> %d%s\n", op == kOpFlush ? "OutputFlush" : "OutputFormFeed", r, m.fired ? " (allocation failed)" : "");
    const int next = m.job == nullptr || nullOut ? -1 : Next(m, op);
    if (next < 0) {
        FUZZ_CHECK(r == OUTPUT_REFUSED && out == reinterpret_cast<void *>(0x7),
                   "page end out of sequence answered %d", r);
        return;
    }
    FUZZ_CHECK(r == (m.fired ? OUTPUT_NO_MEMORY : OUTPUT_OK), "page end answered %d", r);
    FUZZ_CHECK(out != reinterpret_cast<void *>(0x7) && out != nullptr, "page end wrote no out-value");
    const bool jobEnd = m.alternate && op == kOpFlush;
    const OutputList *l = static_cast<const OutputList *>(out);
    if (op == kOpFormFeed) {
        const OutputReply *reply = static_cast<const OutputReply *>(out);
        FUZZ_CHECK(reply->listAddr == reply->listHandle, "the reply names another list");
        l = reply->listAddr;
    }
    m.state = static_cast<uint16_t>(next);
    if (m.fired) {
        FUZZ_CHECK(l->segmentCount == 0, "a failed page end lists %u segments", l->segmentCount);
        m.tainted = m.bandLeftOver = true;
        return;
    }
    for (unsigned i = 0; i < l->segmentCount; i++) {
        const OutputSegment &seg = l->segmentTable[i];
        m.pageBytes.insert(m.pageBytes.end(), seg.blockHandle, seg.blockHandle + seg.length);
    }
    if (jobEnd) {
        FUZZ_CHECK(l->segmentCount == 0 || m.bandLeftOver, "the job end printed %u segments", l->segmentCount);
        return;
    }
    if (!m.tainted)
        CheckPage(m);
    m.bandLeftOver = false;
}

void Complete(Model &m)
{
    const int16_t r = OutputComplete(&m.job);
    Trace("OutputComplete -> %d\n", r);
    const int next = m.job == nullptr ? -1 : Next(m, kOpComplete);
    FUZZ_CHECK(r == (next < 0 ? OUTPUT_REFUSED : OUTPUT_OK), "complete answered %d", r);
    if (next >= 0)
        m.state = static_cast<uint16_t>(next);
}

void Produce(Model &m)
{
    const int16_t r = OutputProduce(&m.job);
    const int next = m.job == nullptr ? -1 : Next(m, kOpProduce);
    FUZZ_CHECK(r == (m.job == nullptr ? OUTPUT_REFUSED : next < 0 ? OUTPUT_SEQUENCE_REFUSED : OUTPUT_OK),
               "produce answered %d", r);
    if (next >= 0)
        m.state = static_cast<uint16_t>(next);
}

// Every entry point given no job-handle variable, or one that holds null.
void WithoutJob(FuzzInput &in)
{
    void *none = nullptr;
    void **var = in.Byte() % 2 ? nullptr : &none;
    void *out = nullptr;
    OutputSettings s;
    std::memset(&s, 0, sizeof s);
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    int16_t r = 0, want = OUTPUT_REFUSED;
    switch (in.Byte() % 8) {
    case 0: r = OutputInitTwo(var, &s, 237); break;
    case 1: r = OutputInitPart(var, &s); break;
    case 2: r = OutputProduce(var); break;
    case 3: r = OutputProduceTwo(var, &line, &out); break;
    case 4: r = OutputComplete(var); break;
    case 5: r = OutputFlush(var, &out); break;
    case 6: r = OutputFormFeed(var, &out); break;
    case 7: r = OutputClose(var); want = OUTPUT_OK; break;
    }
    FUZZ_CHECK(r == want && out == nullptr && none == nullptr, "a call without a job answered %d", r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in{data, size};
    MemTestFailAt(0);
    const long base = MemTestLiveBlocks();
    Model m;
    int32_t lineNumber = -1;
    for (int steps = 0; !in.Empty() && steps < 400; steps++) {
        switch (in.Byte() % 16) {
        case 0: OpenJob(in, m); break;
        case 1: if (in.Byte() % 4 == 0) Close(m); break;
        case 2: FUZZ_CHECK(OutputInit() == OUTPUT_REFUSED, "OutputInit accepted"); break;
        case 3: SetUp(in, m); break;
        case 4: StartPage(in, m); lineNumber = -1; break;
        case 5: Produce(m); break;
        case 6: case 7: case 8: ProduceLine(in, m, &lineNumber); break;
        case 9: case 10: Complete(m); break;
        case 11: EndPage(in, m, kOpFlush); break;
        case 12: EndPage(in, m, kOpFormFeed); break;
        case 13:
            m.armedAt = 1 + in.Byte() % 64;
            MemTestFailAt(m.armedAt);
            Trace("allocation %ld from now fails\n", m.armedAt);
            break;
        case 14: WithoutJob(in); break;
        case 15: lineNumber = static_cast<int32_t>(in.U32() % 64); break;
        }
    }
    if (m.job != nullptr)
        Close(m);
    MemTestFailAt(0);
    FUZZ_CHECK(MemTestLiveBlocks() == base, "%ld blocks left after the close", MemTestLiveBlocks() - base);
    return 0;
}
