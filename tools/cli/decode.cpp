// decode.cpp -- the printer's side: previews, decoded planes and listings
//
// The stream parser is the decoder library's; this file only checks the
// rebuilt lines against the job's planes and writes them out.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cancel.h"
#include "cli_commands.h"
#include "ink_preview.h"
#include "outfile.h"
#include "pixel_pack.h"
#include "png_write.h"
#include "stream.h"

namespace {

// Turns a parsed printer stream back into pictures, or lists what it holds. Both commands start in
// ParseInput, which loads the whole input and has DecodeStream split it into pages. RunDecode then
// passes the pages in turn to one PageDecoder, which checks every rebuilt line before it opens a
// file and then writes preview and planes together, row by row. The files of all pages share one
// DecodeOutputs, so a failure on a late page also removes those of earlier pages. RunInfo needs no
// plane configuration and prints the pages as text or JSON.
std::string InputName(const std::string &path)
{
    return path == "-" ? "standard input" : path;
}

// Every stream opens with its first page's ESC ( I, which carries 1.
constexpr uint8_t kStreamOpening[] = {0x1B, 0x28, 'I', 0x01, 0x00, 0x01};
// Room for any first command, header and the most data its length can
// claim: once this much is in, a wrong opening is the parser's to name.
constexpr size_t kFirstCommandRoom = 5 + 65535;

// A whole stream in memory: room for the most a stream may be, one byte
// more to tell a longer one, reserved as address space at once (the pages
// are the system's until touched, and large where it gives them on asking:
// a fault per 2 MiB rather than per 4 KiB), so that reading never copies.
// Where the system will not map that much, grown with realloc instead.
struct StreamBytes {
    uint8_t *data = nullptr;
    size_t size = 0;
    size_t room = 0;
    bool mapped = false;

    StreamBytes() = default;
    StreamBytes(const StreamBytes &) = delete;
    StreamBytes &operator=(const StreamBytes &) = delete;
    ~StreamBytes()
    {
        if (mapped)
            munmap(data, room);
        else
            std::free(data);
    }

    bool Reserve()
    {
        room = size_t(kStreamMaxBytes) + 1;
        void *at = mmap(nullptr, room, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED) {
            room = 0;
            return false;
        }
        data = static_cast<uint8_t *>(at);
        mapped = true;
        madvise(at, room, MADV_HUGEPAGE);
        return true;
    }

    // Room for at least 64 KiB more, up to the most there may be.
    bool Grow()
    {
        if (room - size >= 65536 || room > kStreamMaxBytes)
            return true;
        if (room == 0 && Reserve())
            return true;
        size_t want = std::min<size_t>(std::max<size_t>(room * 2, 1 << 20), kStreamMaxBytes + 1);
        void *grown = std::realloc(data, want);
        if (grown == nullptr)
            return false;
        data = static_cast<uint8_t *>(grown);
        room = want;
        return true;
    }
};

// Reads the whole stream at path ("-": standard input), refusing one past
// kStreamMaxBytes: a regular file by its size before reading, anything else
// once that much has come.  Bytes that cannot open a stream end the reading
// early, as soon as room for a first command is in (the parse then names
// the fault), so that a device of endless zeros is refused at once.
bool ReadStreamInput(const std::string &path, StreamBytes *bytes, std::string *error)
{
    bool useStdin = path == "-";
    int fd = useStdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const std::string limit = std::to_string(kStreamMaxBytes >> 30) + " GiB ("
                            + std::to_string(kStreamMaxBytes) + " bytes), the most a stream may be";
    bool ok = true;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > kStreamMaxBytes) {
        *error = "a stream of " + std::to_string(st.st_size) + " bytes is larger than " + limit;
        ok = false;
    }
    // A pipe's buffer of 1 MiB rather than 64 KiB: a sixteenth of the
    // wake-ups between writer and reader for a large stream (where the
    // system allows it; the default size works as well, only slower).
    if (ok && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    while (ok) {
        if (!bytes->Grow()) {
            *error = "out of memory for the stream after " + std::to_string(bytes->size) + " bytes";
            ok = false;
            break;
        }
        // A read at a time of no more than a pipe holds, so that the
        // opening is looked at before much has come.
        size_t want = std::min<size_t>(bytes->room - bytes->size, 1 << 20);
        ssize_t got = read(fd, bytes->data + bytes->size, want);
        if (got < 0 && errno == EINTR && !CancelRequested())
            continue;
        if (got < 0) {
            *error = std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        bytes->size += size_t(got);
        if (bytes->size > kStreamMaxBytes) {
            *error = "more than " + limit;
            ok = false;
        } else if (bytes->size >= kFirstCommandRoom
                   && std::memcmp(bytes->data, kStreamOpening, sizeof kStreamOpening) != 0) {
            break;
        }
    }
    if (!useStdin)
        close(fd);
    return ok;
}

// Reads and parses the stream; false after printing the failure.
bool ParseInput(const DecodeOptions &options, const StreamSelection &selection,
                StreamBytes *bytes, std::vector<StreamPage> *pages)
{
    std::string error;
    if (!ReadStreamInput(options.input, bytes, &error)) {
        Fail(InputName(options.input) + ": " + error);
        return false;
    }
    if (!DecodeStream(bytes->data, bytes->size, selection, pages, &error)) {
        Fail(InputName(options.input) + ": " + error);
        return false;
    }
    return true;
}

// The preview file of page (1 on): the name given for a one-page stream,
// NAME-page.png for each page of a longer one.
std::string PreviewName(const std::string &output, int page, size_t pages)
{
    // A single page keeps the name exactly as given, without adding an extension. Otherwise a
    // trailing .png moves behind the number: page 2 of 3 turns both "out.png" and "out" into
    // "out-2.png".
    if (pages == 1)
        return output;
    std::string stem = output;
    // The size must exceed 4, so a name that is nothing but ".png" is not cut down to an empty
    // stem.
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0)
        stem.resize(stem.size() - 4);
    return stem + "-" + std::to_string(page) + ".png";
}

// The widest line of a page: where it stands and its bytes.
struct WidestLine {
    size_t bytes = 0;
    int plane = 0;
    int line = 0;
};

WidestLine WidestLineOf(const StreamPage &page)
{
    WidestLine widest;
    for (size_t i = 0; i < page.lineBytes.size(); i++)
        for (size_t y = 0; y < page.lineBytes[i].size(); y++)
            if (page.lineBytes[i][y].size() > widest.bytes)
                widest = {page.lineBytes[i][y].size(), int(i), int(y)};
    return widest;
}

// One PNG being written row by row: a preview or a plane.
struct PngOut {
    // Declared before the writer because the writer works on the file handle opened here: members
    // are destroyed in reverse order, so the writer goes first.
    OutFile file;
    PngWriter writer;
};

// Every file a decode writes.  Each stays under its temporary name until
// the last page is whole, so that a failed or cancelled decode leaves
// nothing of its own behind and every earlier file as it was.
struct DecodeOutputs {
    std::vector<std::unique_ptr<PngOut>> files;

    ~DecodeOutputs()
    {
        for (auto &out : files)
            DiscardOutFile(&out->file);
    }

    // Gives every file its own name; false after printing the failure.
    bool Commit()
    {
        std::string error;
        for (auto &out : files)
            if (!CommitOutFile(&out->file, &error)) {
                Fail(out->file.path + ": " + error);
                return false;
            }
        return true;
    }
};

class PageDecoder {
public:
    PageDecoder(const DecodeOptions &options, const JobPlanes &planes, DecodeOutputs *outputs)
        : options_(options), planes_(planes), outputs_(outputs) {}
    bool Decode(const StreamPage &page, int number, size_t pages);

private:
    bool Open(const std::string &path, int channels, PngOut **out);
    bool CheckLine(const std::vector<uint8_t> &bytes, int plane, int y);
    bool Fail(const std::string &message);

    const DecodeOptions &options_;
    const JobPlanes &planes_;
    DecodeOutputs *outputs_;
    std::string where_;
    int width_ = 0;
    int height_ = 0;
};

// Prefixes the input and page, and returns false so that callers can fail in one statement. It
// hides the global Fail inside the class, hence the :: wherever the global one is meant.
bool PageDecoder::Fail(const std::string &message)
{
    ::Fail(where_ + ": " + message);
    return false;
}

bool PageDecoder::Open(const std::string &path, int channels, PngOut **out)
{
    outputs_->files.push_back(std::make_unique<PngOut>());
    *out = outputs_->files.back().get();
    std::string error;
    OpenResult opened = OpenOutFile(path, &(*out)->file, &error);
    if (opened == OpenResult::kTerminal)
        error = "not writing PNG to a terminal";
    if (opened != OpenResult::kOpened) {
        ::Fail(path + ": " + error);
        return false;
    }
    if (!(*out)->writer.Begin((*out)->file.file, width_, height_, channels, &error)) {
        ::Fail(path + ": " + error);
        return false;
    }
    return true;
}

// A rebuilt line must fit the page and hold only levels its plane prints.
bool PageDecoder::CheckLine(const std::vector<uint8_t> &bytes, int plane, int y)
{
    // Pixels are packed from the high bits down. With 2 bits, a byte holds 4 pixels and the mask
    // is 3: byte 0x1B gives levels 0, 1, 2, 3, the second one from (0x1B >> 4) & 3 = 1.
    const int bits = planes_.bits, perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (size_t i = 0; i < bytes.size(); i++) {
        // Zero bytes carry no ink, so they are accepted even past the page edge. A line padded
        // with zeros beyond the width therefore passes.
        if (bytes[i] == 0)
            continue;
        for (int k = 0; k < perByte; k++) {
            unsigned level = (bytes[i] >> (8 - bits * (k + 1))) & mask;
            if (level == 0)
                continue;
            // With 4 pixels to a byte, the second pixel (k = 1) of byte 2 is x = 2 * 4 + 1 = 9.
            int x = int(i) * perByte + k;
            // Ink beyond a given --width or --height is an error, not cropped: with --width 100,
            // ink at pixel 150 fails the page.
            bool outside = x >= width_ || y >= height_;
            // Levels count from 0, so a plane of 3 levels accepts 0 to 2. Two bits can also encode
            // 3, which is refused here.
            if (!outside && int(level) < planes_.levels[plane])
                continue;
            std::string at = "line " + std::to_string(y) + ", plane " + std::to_string(plane)
                           + " (" + planes_.letters[size_t(plane)] + "), pixel " + std::to_string(x);
            if (outside)
                return Fail(at + ": ink outside the page of " + std::to_string(width_) + " x "
                            + std::to_string(height_) + " pixels");
            return Fail(at + ": level " + std::to_string(level) + " in a plane of "
                        + std::to_string(planes_.levels[plane]) + " levels");
        }
    }
    return true;
}

bool PageDecoder::Decode(const StreamPage &page, int number, size_t pages)
{
    where_ = InputName(options_.input) + ": page " + std::to_string(number);
    if (!page.planeLetters.empty() && page.planeLetters != planes_.letters)
        return Fail("the stream lists the planes " + page.planeLetters + ", but "
                    + DescribeSelection(options_.selection) + " prints " + planes_.letters
                    + "; decode with the selection the stream was printed with");
    // A page no printer of these models takes is refused for its size
    // before a row of it is made: a few bytes of stream can claim a line of
    // 16,384 bytes far down the page.  The parser has held the lines to the
    // longest page, the options both sides.
    WidestLine widest = WidestLineOf(page);
    int64_t covered = int64_t(widest.bytes) * 8 / planes_.bits;
    if (options_.width == 0 && covered > kMaxPageWidth)
        return Fail("line " + std::to_string(widest.line) + " of plane " + std::to_string(widest.plane)
                    + " (" + planes_.letters[size_t(widest.plane)] + ") holds "
                    + std::to_string(widest.bytes) + " bytes, " + std::to_string(covered)
                    + " pixels at " + std::to_string(planes_.bits) + " bit" + (planes_.bits == 1 ? "" : "s")
                    + "; a page is at most " + std::to_string(kMaxPageWidth) + " pixels wide");
    width_ = options_.width > 0 ? options_.width : std::max(1, int(covered));
    height_ = options_.height > 0 ? options_.height : std::max(1, int(page.lines));

    size_t planeCount = size_t(planes_.count);
    const auto &lines = page.lineBytes;
    for (size_t i = 0; i < lines.size() && i < planeCount; i++)
        for (size_t y = 0; y < lines[i].size(); y++)
            if (!CheckLine(lines[i][y], int(i), int(y)))
                return false;

    PngOut *preview = nullptr;
    std::vector<PngOut *> planeOuts(planeCount);
    if (!options_.output.empty()
        && !Open(PreviewName(options_.output, number, pages), 3, &preview))
        return false;
    for (size_t i = 0; i < planeCount && !options_.planesDir.empty(); i++)
        if (!Open(PlaneFileName(options_.planesDir, number, int(i), planes_.letters[i]), 1,
                  &planeOuts[i]))
            return false;

    std::vector<std::vector<uint8_t>> levels(planeCount, std::vector<uint8_t>(size_t(width_)));
    std::vector<const uint8_t *> rows(planeCount);
    std::vector<uint8_t> rgb(size_t(width_) * 3);
    std::vector<uint8_t> padded;
    std::string error;
    for (int y = 0; y < height_; y++) {
        if (CancelRequested())
            return Fail("cancelled");
        for (size_t i = 0; i < planeCount; i++) {
            bool present = i < lines.size() && size_t(y) < lines[i].size()
                        && !lines[i][size_t(y)].empty();
            padded.assign(PackedBytes(width_, planes_.bits), 0);
            if (present)
                std::memcpy(padded.data(), lines[i][size_t(y)].data(),
                            std::min(padded.size(), lines[i][size_t(y)].size()));
            UnpackPixels(levels[i].data(), padded.data(), width_, planes_.bits);
            rows[i] = levels[i].data();
            if (planeOuts[i] && !planeOuts[i]->writer.WriteRow(levels[i].data(), &error))
                return Fail(planeOuts[i]->file.path + ": " + error);
        }
        if (preview) {
            PreviewRow(planes_.letters, planes_.levels, rows.data(), width_, rgb.data());
            if (!preview->writer.WriteRow(rgb.data(), &error))
                return Fail(preview->file.path + ": " + error);
        }
    }
    if (preview)
        planeOuts.push_back(preview);
    for (PngOut *out : planeOuts)
        if (out && (!out->writer.Finish(&error) || !FinishOutFile(&out->file, &error)))
            return Fail(out->file.path + ": " + error);
    if (options_.verbose)
        std::fprintf(stderr, "inkband: %s: %d x %d pixels, planes %s\n", where_.c_str(), width_,
                     height_, page.planeLetters.empty() ? "(no band data)" : page.planeLetters.c_str());
    return true;
}

// ---- info ----------------------------------------------------------------

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            // Holds the six characters of the escape and the terminating zero.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Counts for one page or, through Add, for the whole stream. All fields start at 0, so a page
// without bands adds nothing.
struct StreamTotals {
    unsigned long long bands = 0;       // bands with data
    unsigned long long skipped = 0;     // blank bands skipped
    unsigned long long bandBytes = 0;   // band-data payload

    void Add(const StreamTotals &page)
    {
        bands += page.bands;
        skipped += page.skipped;
        bandBytes += page.bandBytes;
    }
};

StreamTotals TotalsOf(const StreamPage &page)
{
    StreamTotals t;
    for (const StreamBand &band : page.bands) {
        t.bands++;
        // Blank bands have no entry of their own; they are known only from the skip count stored
        // with the band that follows them.
        t.skipped += static_cast<unsigned long long>(band.skipBefore);
        for (uint32_t bytes : band.planeBytes)
            t.bandBytes += bytes;
    }
    return t;
}

void PrintInfoText(const std::string &name, size_t size, const std::vector<StreamPage> &pages)
{
    StreamTotals all;
    std::printf("%s: %zu bytes, %zu page%s\n", name.c_str(), size, pages.size(),
                pages.size() == 1 ? "" : "s");
    for (size_t p = 0; p < pages.size(); p++) {
        const StreamPage &page = pages[p];
        // A negative mode means the page sets none; the JSON listing writes null for it.
        std::string mode = page.rasterMode < 0 ? "none" : std::to_string(page.rasterMode);
        std::printf("\npage %zu at byte %zu: bands of %d lines, raster mode %s, planes %s, "
                    "%d lines\n", p + 1, page.offset, page.bandHeight, mode.c_str(),
                    page.planeLetters.empty() ? "(none)" : page.planeLetters.c_str(),
                    int(page.lines));
        if (!page.bands.empty()) {
            std::printf("  %6s  %-13s %10s %6s", "band", "lines", "at byte", "skip");
            // One column per plane letter, each 8 characters wide like the byte counts printed
            // below it.
            for (char letter : page.planeLetters)
                std::printf(" %7c", letter);
            std::printf("\n");
        }
        for (const StreamBand &band : page.bands) {
            // The span is inclusive: band 3 of 16 lines starts at 48 and is shown as 48-63.
            int32_t first = band.band * page.bandHeight;
            std::string span = std::to_string(first) + "-" + std::to_string(first + page.bandHeight - 1);
            std::printf("  %6d  %-13s %10zu %6d", int(band.band), span.c_str(), band.offset,
                        int(band.skipBefore));
            for (uint32_t bytes : band.planeBytes)
                std::printf(" %7u", bytes);
            std::printf("\n");
        }
        StreamTotals t = TotalsOf(page);
        std::printf("  page %zu: %llu bands with data, %llu blank bands skipped, %llu bytes of "
                    "band data\n", p + 1, t.bands, t.skipped, t.bandBytes);
        all.Add(t);
    }
    std::printf("\ntotal: %zu page%s, %llu bands with data, %llu blank bands skipped, "
                "%llu bytes of band data in %zu bytes of stream\n", pages.size(),
                pages.size() == 1 ? "" : "s", all.bands, all.skipped, all.bandBytes, size);
}

void PrintInfoJson(const std::string &name, size_t size, const std::vector<StreamPage> &pages)
{
    StreamTotals all;
    std::printf("{\"file\":%s,\"bytes\":%zu,\"pages\":[", JsonString(name).c_str(), size);
    for (size_t p = 0; p < pages.size(); p++) {
        const StreamPage &page = pages[p];
        std::string mode = page.rasterMode < 0 ? "null" : std::to_string(page.rasterMode);
        // The comma goes in front of every page but the first, since JSON allows none after the
        // last; bands and byte counts do the same. The mode is inserted unquoted, as a number or
        // null.
        std::printf("%s\n{\"page\":%zu,\"offset\":%zu,\"bandHeight\":%d,\"rasterMode\":%s,"
                    "\"planes\":%s,\"lines\":%d,\"bands\":[", p ? "," : "", p + 1, page.offset,
                    page.bandHeight, mode.c_str(), JsonString(page.planeLetters).c_str(),
                    int(page.lines));
        for (size_t b = 0; b < page.bands.size(); b++) {
            const StreamBand &band = page.bands[b];
            std::printf("%s\n {\"band\":%d,\"firstLine\":%d,\"offset\":%zu,\"skipBefore\":%d,"
                        "\"planeBytes\":[", b ? "," : "", int(band.band),
                        int(band.band * page.bandHeight), band.offset, int(band.skipBefore));
            for (size_t i = 0; i < band.planeBytes.size(); i++)
                std::printf("%s%u", i ? "," : "", band.planeBytes[i]);
            std::printf("]}");
        }
        StreamTotals t = TotalsOf(page);
        std::printf("],\"bandsWithData\":%llu,\"skippedBands\":%llu,\"bandDataBytes\":%llu}",
                    t.bands, t.skipped, t.bandBytes);
        all.Add(t);
    }
    std::printf("],\n\"summary\":{\"pages\":%zu,\"bandsWithData\":%llu,\"skippedBands\":%llu,"
                "\"bandDataBytes\":%llu}}\n", pages.size(), all.bands, all.skipped, all.bandBytes);
}

} // namespace

// Refuses a decode whose preview or plane files would name the stream it
// reads; false after printing why.
bool OutputsSpareInput(const DecodeOptions &options, const JobPlanes &planes, size_t pages)
{
    std::vector<std::string> names;
    for (size_t p = 1; p <= pages; p++) {
        if (!options.output.empty())
            names.push_back(PreviewName(options.output, int(p), pages));
        for (int i = 0; i < planes.count && !options.planesDir.empty(); i++)
            names.push_back(PlaneFileName(options.planesDir, int(p), i, planes.letters[size_t(i)]));
    }
    for (const std::string &name : names) {
        std::string refused = OutputIsInput(name, {options.input});
        if (!refused.empty()) {
            Fail(refused);
            return false;
        }
    }
    return true;
}

int RunDecode(const DecodeOptions &options)
{
    signal(SIGPIPE, SIG_IGN);
    std::string refused = OutputIsInput(options.output, {options.input});
    if (!refused.empty())
        return Fail(refused);
    InstallCancelHandlers();
    JobPlanes planes = PlanesOf(options.selection);
    if (planes.count == 0) {
        std::fprintf(stderr, "inkband: %s has no plane configuration; %s\n",
                     DescribeSelection(options.selection).c_str(),
                     SelectionsNear(options.selection).c_str());
        return kExitUsage;
    }
    if (!options.planesDir.empty() && mkdir(options.planesDir.c_str(), 0777) != 0
        && errno != EEXIST)
        return Fail(options.planesDir + ": " + std::strerror(errno));

    StreamSelection selection;
    selection.planeCount = planes.count;
    for (int i = 0; i < planes.count; i++)
        selection.packing[i] = planes.packing[i];
    StreamBytes bytes;
    std::vector<StreamPage> pages;
    if (!ParseInput(options, selection, &bytes, &pages))
        return kExitFailure;
    if (pages.empty())
        return Fail(InputName(options.input) + ": the stream holds no page");
    if (options.output == "-" && pages.size() > 1) {
        std::fprintf(stderr, "inkband: %s holds %zu pages; standard output takes one preview\n",
                     InputName(options.input).c_str(), pages.size());
        return kExitUsage;
    }

    if (!OutputsSpareInput(options, planes, pages.size()))
        return kExitFailure;

    DecodeOutputs outputs;
    PageDecoder decoder(options, planes, &outputs);
    for (size_t p = 0; p < pages.size(); p++)
        if (!decoder.Decode(pages[p], int(p) + 1, pages.size()))
            return kExitFailure;
    if (CancelRequested())
        return Fail("cancelled");
    return outputs.Commit() ? kExitOk : kExitFailure;
}

int RunInfo(const DecodeOptions &options)
{
    StreamBytes bytes;
    std::vector<StreamPage> pages;
    if (!ParseInput(options, StreamSelection(), &bytes, &pages))
        return kExitFailure;
    if (options.json)
        PrintInfoJson(InputName(options.input), bytes.size, pages);
    else
        PrintInfoText(InputName(options.input), bytes.size, pages);
    if (std::fflush(stdout) != 0)
        return Fail(std::string("standard output: ") + std::strerror(errno));
    return kExitOk;
}
