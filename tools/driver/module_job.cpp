// module_job.cpp -- the call sequence of a job, row by row
#include "module_job.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "inkband/output.h"
#include "pixel_pack.h"
#include "separation_table.h"

namespace {

// "OutputFlush answered -108 (out of memory)": an entry point's answer.
std::string Answered(const char *entryPoint, int code)
{
    return std::string(entryPoint) + " answered " + std::to_string(code) + " ("
         + OutputResultName(code) + ")";
}

} // namespace

// A job that sends its stream to sink once opened.
ModuleJob::ModuleJob(StreamSink sink) : sink_(std::move(sink)) {}

// A job left on any way out is released.
ModuleJob::~ModuleJob()
{
    if (preparing_.joinable())
        preparing_.join();
    if (opened_)
        OutputClose(&handle_);
}

// Runs one entry point call, adding its time to the job's.
template <typename Call>
int16_t ModuleJob::Timed(Call call)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    int16_t result = call();
    totals_.moduleSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

// Sends the list that a producing call handed back, then gives the module
// its output blocks back.
template <typename At>
bool ModuleJob::SendAndComplete(void *listHandle, const char *entryPoint, const At &at,
                                std::string *error)
{
    if (listHandle == nullptr) {
        *error = at() + ": " + entryPoint + " answered 0 (success) without an output list";
        return false;
    }
    const OutputList *list = static_cast<const OutputList *>(listHandle);
    for (int i = 0; i < list->segmentCount; i++) {
        const OutputSegment &segment = list->segmentTable[i];
        if (!sink_(segment.blockHandle, segment.length, error)) {
            *error = at() + ": " + *error;
            return false;
        }
        totals_.outBytes += segment.length;
    }
    int16_t result = Timed([&] { return OutputComplete(&handle_); });
    if (result != OUTPUT_OK) {
        *error = at() + ": " + Answered("OutputComplete", result);
        return false;
    }
    return true;
}

// The job's settings record and planes, then its set-up by the module.
bool ModuleJob::Open(const Selection &selection, DitherMethod dither, std::string *error)
{
    selection_ = selection;
    dither_ = dither;
    planes_ = PlanesOf(selection);
    settings_ = SettingsOf(selection);
    int16_t result = Timed([&] { return OutputOpen(&handle_); });
    if (result != OUTPUT_JOB_CREATED) {
        *error = Answered("OutputOpen", result);
        return false;
    }
    opened_ = true;
    result = Timed([&] { return OutputInitTwo(&handle_, &settings_, int32_t(selection.model)); });
    if (result != OUTPUT_OK) {
        *error = Answered("OutputInitTwo", result)
               + (planes_.count == 0 ? "; " + DescribeSelection(selection)
                                           + " has no plane configuration; "
                                           + SelectionsNear(selection)
                                     : " for " + DescribeSelection(selection));
        return false;
    }
    if (planes_.count == 0) {
        *error = "OutputInitTwo accepted " + DescribeSelection(selection)
               + ", which has no plane configuration";
        return false;
    }
    return true;
}

// The next page: its bound, the module's page start and fresh halftoners.
bool ModuleJob::BeginPage(int width, std::string *error)
{
    pageNumber_++;
    row_ = 0;
    width_ = width;
    std::string where = "page " + std::to_string(pageNumber_);
    lineBytes_ = PackedBytes(width, planes_.bits);
    if (lineBytes_ > kMaxLineBytes) {
        *error = where + ": " + std::to_string(width) + " pixels wide; at "
               + std::to_string(planes_.bits) + " bits per pixel a line takes at most "
               + std::to_string(kMaxLineBytes * 8 / size_t(planes_.bits)) + " pixels";
        return false;
    }
    int16_t result = Timed([&] { return OutputInitPart(&handle_, &settings_); });
    if (result != OUTPUT_OK) {
        *error = where + ": " + Answered("OutputInitPart", result);
        return false;
    }
    raster_.Begin(RasterPlanesOf(PageSeparation()), dither_, width, Threads());
    blank_.assign(size_t(width), 0);
    observedRow_ = -1;
    rowsIn_ = 0;
    return true;
}

// Two threads wherever the machine has two cores, even when the job is
// confined to one: the stages then take turns batch by batch, which on
// one core measured faster than one thread doing each batch's steps in
// turn (a JPEG photo 1.15 s against 1.43 s, a photo PDF 1.75 s against
// 2.58 s).
int ModuleJob::Threads() const
{
    if (threads_ > 0)
        return threads_;
    return std::thread::hardware_concurrency() > 1 ? 2 : 1;
}

// The separation of this page's planes, media, colour mode and profile,
// for the raster's rows; why the profile was not used goes to the warning.
std::shared_ptr<const SeparationTable> ModuleJob::PageSeparation()
{
    colourWarning_.clear();
    return SeparationFor(PageSeparationSetup(), &colourWarning_);
}

SeparationSetup ModuleJob::PageSeparationSetup() const
{
    SeparationSetup setup;
    setup.letters = planes_.letters;
    setup.levels.assign(planes_.levels, planes_.levels + planes_.count);
    setup.media = selection_.media;
    setup.monochrome = monochrome_;
    setup.inputProfile = inputProfile_;
    return setup;
}

void ModuleJob::PrepareSeparation()
{
    if (preparing_.joinable())
        preparing_.join();
    SeparationSetup setup = PageSeparationSetup();
    setup.inputProfile.clear();
    // SeparationFor keeps what it makes: the page's own call finds it
    // there, or waits for it to be made.
    preparing_ = std::thread([setup] {
        std::string warning;
        SeparationFor(setup, &warning);
    });
}

void ModuleJob::PreparePage(int width)
{
    if (PackedBytes(width, planes_.bits) > kMaxLineBytes)
        return;   // BeginPage says why
    raster_.Reserve(RasterPlanesOf(nullptr), width, Threads());
}

RasterPlanes ModuleJob::RasterPlanesOf(std::shared_ptr<const SeparationTable> separation) const
{
    return {planes_.letters, std::vector<int>(planes_.levels, planes_.levels + planes_.count),
            planes_.bits, std::move(separation)};
}

// A row of pixels into the batch being filled; the lines a finished batch
// holds go to the module.
bool ModuleJob::SendRow(const uint8_t *pixels, int channels, std::string *error)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    raster_.AddRow(pixels, channels);
    totals_.rasterSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    rowsIn_++;
    return SendReady(error);
}

bool ModuleJob::SendReady(std::string *error)
{
    int ready = raster_.ReadyRows();
    for (int r = 0; r < ready; r++) {
        RasterLine line;
        std::memset(&line, 0, sizeof line);
        for (int i = 0; i < planes_.count; i++) {
            // A plane without ink in this line goes as null: the module then
            // has nothing to search.
            line.planeLines[i].data =
                raster_.Inked(r, i) ? const_cast<uint8_t *>(raster_.Packed(r, i)) : nullptr;
            line.planeLines[i].width = int16_t(width_);
        }
        line.lineNumber = row_;
        auto at = [this] { return "page " + std::to_string(pageNumber_) + ", line " + std::to_string(row_); };
        void *listHandle = nullptr;
        int16_t result = Timed([&] { return OutputProduceTwo(&handle_, &line, &listHandle); });
        if (result != OUTPUT_OK) {
            *error = at() + ": " + Answered("OutputProduceTwo", result);
            return false;
        }
        if (!SendAndComplete(listHandle, "OutputProduceTwo", at, error))
            return false;
        observedRow_ = r;
        bool observed = !observer_ || observer_(row_, error);
        observedRow_ = -1;
        if (!observed) {
            *error = at() + ": " + *error;
            return false;
        }
        row_++;
        totals_.lines++;
        totals_.planeBytes += lineBytes_ * size_t(planes_.count);
    }
    raster_.Taken();
    return true;
}

const uint8_t *ModuleJob::LevelsRow(int plane)
{
    return observedRow_ < 0 ? blank_.data() : raster_.Levels(observedRow_, plane);
}

// Ends a page in the job's call sequence: OutputFlush in the normal one,
// OutputFormFeed (whose reply holds the list) in the alternate one.
bool ModuleJob::EndPage(std::string *error)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    raster_.Finish();
    totals_.rasterSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!SendReady(error))
        return false;
    std::string at = "page " + std::to_string(pageNumber_) + ", page end";
    void *handle = nullptr;
    const char *entryPoint = selection_.alternate ? "OutputFormFeed" : "OutputFlush";
    int16_t result = Timed([&] {
        return selection_.alternate ? OutputFormFeed(&handle_, &handle)
                                    : OutputFlush(&handle_, &handle);
    });
    if (result != OUTPUT_OK) {
        *error = at + ": " + Answered(entryPoint, result);
        return false;
    }
    if (selection_.alternate && handle != nullptr)
        handle = static_cast<OutputReply *>(handle)->listAddr;
    if (!SendAndComplete(handle, entryPoint, [&] { return at; }, error))
        return false;
    totals_.pages++;
    return true;
}

// The alternate sequence's closing flush, and the job released.
bool ModuleJob::EndJob(std::string *error)
{
    if (selection_.alternate) {
        void *handle = nullptr;
        int16_t result = Timed([&] { return OutputFlush(&handle_, &handle); });
        if (result != OUTPUT_OK) {
            *error = "end of job: " + Answered("OutputFlush", result);
            return false;
        }
        if (!SendAndComplete(handle, "OutputFlush", [] { return std::string("end of job"); }, error))
            return false;
    }
    Timed([&] { return OutputClose(&handle_); });
    opened_ = false;
    return true;
}
