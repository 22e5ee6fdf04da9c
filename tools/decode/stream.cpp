// stream.cpp -- the printer's side: parse a command stream and rebuild its pages
//
// One pass over the input, command by command.  Where a command may stand is
// decided by a small state per page (what the printer has seen since the
// page's ESC ( I); what a command carries is checked against the layouts the
// module writes.  Every check compares counts against the bytes that remain,
// never pointers against the end, so no input can make the parser read past
// it.
#include "stream.h"

#include "inkband/planes.h"
#include "packbits_decode.h"

#include <cstdint>
#include <cstdio>

namespace {

// ---------------------------------------------------------------- layout

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kOpen = 0x28;         // "(" behind ESC in every command
constexpr size_t kHeaderSize = 5;       // ESC, "(", letter, 16-bit length
constexpr int32_t kMaxSkip = 32767;     // a longer run of blank bands is split
constexpr int64_t kMaxLines32 = 2147483647;  // line numbers are signed 32-bit
constexpr size_t kNoBandStart = SIZE_MAX;     // no skip or list yet for the coming band
// Room for every group a decoded slot holds, two bytes unpacking to three;
// cut after its last pixel, an unpacked line must still be no wider than
// the module codes.
constexpr int32_t kUnpackBytes = (kStreamMaxLineBytes + 1) / 2 * 3;

// The plane counts the plane configurations yield; each has its one list of
// ink letters.
constexpr bool IsPlaneCount(int count) {
    return count == 1 || count == 4 || count == 6 || count == 7 || count == 8;
}

// Where the parser stands within the current page: which commands may come
// next.
enum ParseState {
    kBeforePage,     // nothing yet: only ESC ( I
    kAfterInit,      // ESC ( I seen: only ESC ( J
    kAfterHeight,    // preamble up to J: r, e, L, a new page or the end
    kBetweenBands,   // after a preamble or a whole band: e, L, F, a new page or the end
    kAfterSkip,      // after ESC ( e: band data must follow (or L, or a further skip)
    kAfterList,      // after ESC ( L: the band's first data
    kInBand,         // some planes of a band given: the next plane's data
};

// One command as it stands in the input; data points into the input.
struct Command {
    size_t offset;          // of the ESC
    uint8_t letter;
    uint16_t length;
    const uint8_t *data;
    size_t dataOffset;
};

// Everything the parse carries from one command to the next.
struct Parser {
    const uint8_t *data = nullptr;
    size_t size = 0;
    const StreamSelection *selection = nullptr;
    std::vector<StreamPage> *pages = nullptr;
    std::string *error = nullptr;

    ParseState state = kBeforePage;
    int planeCount = 0;               // of the current page's plane list, 0 before it
    int planesDone = 0;               // band data commands of the current band so far
    int64_t nextBand = 0;             // band index that the next band data takes
    int64_t pendingSkip = 0;          // blank bands announced since the last band
    int32_t lastSkip = 0;             // count of the skip just read
    size_t bandStart = kNoBandStart;  // offset of the first command of the coming band
    int64_t rebuiltLines = 0;         // lines of the finished pages, when rebuilding

    std::vector<uint8_t> slotBytes;   // one slot decoded
    std::vector<uint8_t> pixelBytes;  // one packed slot unpacked
};

// ---------------------------------------------------------------- helpers

// Every length field of the stream is little-endian.
uint16_t ReadLe16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The blank-band count of ESC ( e is the one field sent high byte first.
uint16_t ReadSkipCountBe16(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// A byte as the messages show it, 0x0C.
std::string Hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// "1 byte", "2 bytes".
std::string Count(int64_t n, const char *unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// A command as the messages name it, ESC ( F.
std::string CommandName(uint8_t letter) {
    if (letter >= 0x21 && letter < 0x7F)
        return std::string("ESC ( ") + static_cast<char>(letter);
    return "ESC ( " + Hex(letter);
}

// A plane of the current page with its ink letter, plane 2 (Y).
std::string PlaneName(const Parser &ps, int plane) {
    const StreamPage &page = ps.pages->back();
    std::string name = "plane " + std::to_string(plane);
    if (plane < static_cast<int>(page.planeLetters.size()))
        name += std::string(" (") + page.planeLetters[plane] + ")";
    return name;
}

// Records the fault in the one form every error takes; always false.
bool Fail(Parser &ps, size_t offset, const std::string &expected, const std::string &found) {
    *ps.error = "offset " + std::to_string(offset) + ": expected " + expected + ", found " + found;
    return false;
}

// Pixels are rebuilt only when the caller says how the planes are coded.
bool Rebuilding(const Parser &ps) {
    return ps.selection->planeCount > 0;
}

// What may stand at the current point, for the message of a misplaced command.
std::string ExpectedHere(const Parser &ps) {
    // Until the page's plane list, a band starts with it; afterwards with data.
    const char *bandOpener = ps.planeCount > 0 ? "ESC ( F" : "ESC ( L";
    switch (ps.state) {
    case kBeforePage:
        return "ESC ( I";
    case kAfterInit:
        return "ESC ( J";
    case kAfterHeight:
        return "ESC ( r, ESC ( e, ESC ( L, ESC ( I or end of stream";
    case kBetweenBands:
        return std::string("ESC ( e, ") + bandOpener + ", ESC ( I or end of stream";
    case kAfterSkip:
        if (ps.lastSkip == kMaxSkip)
            return std::string("ESC ( e or ") + bandOpener;
        return std::string(bandOpener) + " after a skip of " + std::to_string(ps.lastSkip) +
               " bands (only a skip of 32767 goes on in a further skip)";
    case kAfterList:
        return "ESC ( F directly behind the plane list";
    case kInBand:
        return "ESC ( F of " + PlaneName(ps, ps.planesDone) + ", " +
               std::to_string(ps.planesDone + 1) + " of " + std::to_string(ps.planeCount) +
               " in the band";
    }
    return "";
}

// ---------------------------------------------------------------- commands

// Reads the command at offset pos: its five-byte header, a known letter and
// data that lies inside the input.
bool ReadCommand(Parser &ps, size_t pos, Command *cmd) {
    size_t left = ps.size - pos;
    if (left < kHeaderSize)
        return Fail(ps, pos, "a command header of 5 bytes", Count(static_cast<int64_t>(left), "byte"));
    const uint8_t *p = ps.data + pos;
    if (p[0] != kEsc)
        return Fail(ps, pos, "0x1B (ESC) opening a command", Hex(p[0]));
    if (p[1] != kOpen)
        return Fail(ps, pos + 1, "0x28 (\"(\") behind ESC", Hex(p[1]));
    switch (p[2]) {
    case 'I': case 'J': case 'r': case 'L': case 'e': case 'F':
        break;
    default:
        return Fail(ps, pos + 2, "a command letter I, J, r, L, e or F", Hex(p[2]));
    }
    cmd->offset = pos;
    cmd->letter = p[2];
    cmd->length = ReadLe16(p + 3);
    cmd->data = p + kHeaderSize;
    cmd->dataOffset = pos + kHeaderSize;
    if (cmd->length > left - kHeaderSize)
        return Fail(ps, cmd->dataOffset,
                    std::to_string(cmd->length) + " bytes of " + CommandName(cmd->letter) + " data",
                    Count(static_cast<int64_t>(left - kHeaderSize), "byte") + " before the end of stream");
    return true;
}

// The fixed-length commands carry exactly their length.
bool CheckLength(Parser &ps, const Command &cmd, uint16_t want) {
    if (cmd.length == want)
        return true;
    return Fail(ps, cmd.offset + 3, "length " + std::to_string(want) + " for " + CommandName(cmd.letter),
                "length " + std::to_string(cmd.length));
}

// Reports data byte index of the command unless it is as expected (ok).
bool CheckByte(Parser &ps, const Command &cmd, size_t index, const std::string &expected,
               bool ok) {
    if (ok)
        return true;
    return Fail(ps, cmd.dataOffset + index, expected, Hex(cmd.data[index]));
}

// Sizes the finished page's rebuilt planes and counts its lines against the
// stream's budget.
void FinishPage(Parser &ps) {
    if (ps.pages->empty())
        return;
    StreamPage &page = ps.pages->back();
    if (!page.bands.empty())
        page.lines = (page.bands.back().band + 1) * page.bandHeight;
    if (Rebuilding(ps)) {
        page.lineBytes.resize(ps.selection->planeCount);
        for (auto &plane : page.lineBytes)
            plane.resize(page.lines);
        ps.rebuiltLines += page.lines;
    }
}

// ESC ( I: closes the page before and opens a new one.
bool PageInit(Parser &ps, const Command &cmd) {
    if (!CheckLength(ps, cmd, 1) || !CheckByte(ps, cmd, 0, "0x01 in ESC ( I", cmd.data[0] == 0x01))
        return false;
    FinishPage(ps);
    StreamPage page;
    page.offset = cmd.offset;
    ps.pages->push_back(std::move(page));
    ps.planeCount = 0;
    ps.planesDone = 0;
    ps.nextBand = 0;
    ps.pendingSkip = 0;
    ps.bandStart = kNoBandStart;
    ps.state = kAfterInit;
    return true;
}

// ESC ( J: the lines of every band of the page.
bool BandHeight(Parser &ps, const Command &cmd) {
    if (!CheckLength(ps, cmd, 1) ||
        !CheckByte(ps, cmd, 0, "band height 0x08 or 0x10", cmd.data[0] == 8 || cmd.data[0] == 16))
        return false;
    ps.pages->back().bandHeight = cmd.data[0];
    ps.state = kAfterHeight;
    return true;
}

// ESC ( r: 0x62 and one of the raster modes the module selects.
bool RasterMode(Parser &ps, const Command &cmd) {
    uint8_t mode = cmd.length == 2 ? cmd.data[1] : 0;
    if (!CheckLength(ps, cmd, 2) || !CheckByte(ps, cmd, 0, "0x62 in ESC ( r", cmd.data[0] == 0x62) ||
        !CheckByte(ps, cmd, 1, "raster mode 0x00, 0x01 or 0x03", mode == 0 || mode == 1 || mode == 3))
        return false;
    ps.pages->back().rasterMode = mode;
    ps.state = kBetweenBands;
    return true;
}

// ESC ( e: blank bands in front of the next band with data.
bool Skip(Parser &ps, const Command &cmd) {
    if (!CheckLength(ps, cmd, 2))
        return false;
    uint16_t count = ReadSkipCountBe16(cmd.data);
    if (count < 1 || count > kMaxSkip)
        return Fail(ps, cmd.dataOffset, "a skip of 1 to 32767 bands (high byte first)",
                    std::to_string(count));
    if (ps.bandStart == kNoBandStart)
        ps.bandStart = cmd.offset;
    ps.pendingSkip += count;
    ps.lastSkip = count;
    ps.state = kAfterSkip;
    return true;
}

// ESC ( L: the page's planes, in the order their band data follows.
bool PlaneList(Parser &ps, const Command &cmd) {
    int count = cmd.length;
    if (!IsPlaneCount(count))
        return Fail(ps, cmd.offset + 3, "a plane list of 1, 4, 6, 7 or 8 planes",
                    "length " + std::to_string(count));
    std::string letters(OutputPlaneLetters(count), static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        if (cmd.data[i] != static_cast<uint8_t>(letters[i]))
            return Fail(ps, cmd.dataOffset + i,
                        std::string("plane letter '") + letters[i] + "' of the " +
                            std::to_string(count) + "-plane list " + letters,
                        Hex(cmd.data[i]));
    }
    if (Rebuilding(ps) && count != ps.selection->planeCount)
        return Fail(ps, cmd.offset + 3,
                    "a plane list of the selection's " + std::to_string(ps.selection->planeCount) +
                        " planes",
                    "one of " + std::to_string(count));
    if (ps.bandStart == kNoBandStart)
        ps.bandStart = cmd.offset;
    ps.pages->back().planeLetters = letters;
    ps.planeCount = count;
    ps.state = kAfterList;
    return true;
}

// ---------------------------------------------------------------- band data

// Opens the band that a first band-data command starts: takes the band index
// behind the skips and keeps the page within the line limits.
bool BeginBand(Parser &ps, const Command &cmd) {
    StreamPage &page = ps.pages->back();
    int64_t band = ps.nextBand + ps.pendingSkip;
    int64_t lines = (band + 1) * page.bandHeight;
    if (lines > kMaxLines32)
        return Fail(ps, cmd.offset, "band data within line 2147483647 of the page",
                    "band " + std::to_string(band) + " of " + std::to_string(page.bandHeight) + " lines");
    if (Rebuilding(ps)) {
        if (lines > kStreamMaxPageLines)
            return Fail(ps, cmd.offset,
                        "a page of at most " + LongestPageText() + " to rebuild",
                        "band data ending at line " + std::to_string(lines));
        if (ps.rebuiltLines + lines > kStreamMaxRebuiltLines)
            return Fail(ps, cmd.offset,
                        "at most " + std::to_string(kStreamMaxRebuiltLines) +
                            " lines to rebuild in the stream",
                        std::to_string(ps.rebuiltLines + lines) + " with this band");
        page.lineBytes.resize(ps.selection->planeCount);
        for (auto &plane : page.lineBytes)
            plane.resize(static_cast<size_t>(lines));
    }
    StreamBand info;
    info.offset = ps.bandStart != kNoBandStart ? ps.bandStart : cmd.offset;
    info.band = static_cast<int32_t>(band);
    info.skipBefore = static_cast<int32_t>(ps.pendingSkip);
    page.bands.push_back(std::move(info));
    ps.nextBand = band + 1;
    ps.pendingSkip = 0;
    ps.bandStart = kNoBandStart;
    ps.planesDone = 0;
    return true;
}

// Stores one decoded slot as line `line` of the plane, unpacked when the
// selection says the plane travels packed.
bool StoreLine(Parser &ps, int plane, int32_t line, int32_t count, size_t slotOffset, int slot) {
    std::vector<uint8_t> &dst = ps.pages->back().lineBytes[plane][line];
    int packing = ps.selection->packing[plane];
    if (packing == 0) {
        dst.assign(ps.slotBytes.begin(), ps.slotBytes.begin() + count);
        return true;
    }
    const char *why = nullptr;
    int32_t n = packing == 1
        ? UnpackFiveLevel(ps.pixelBytes.data(), kUnpackBytes, ps.slotBytes.data(), count, &why)
        : UnpackSixLevel(ps.pixelBytes.data(), kUnpackBytes, ps.slotBytes.data(), count, &why);
    if (n < 0 || n > kUnpackBytes)
        return Fail(ps, slotOffset,
                    std::string(packing == 1 ? "five" : "six") + "-level packed groups in slot " +
                        std::to_string(slot) + " of " + PlaneName(ps, plane),
                    why != nullptr ? why : "a group that does not unpack");
    while (n > 0 && ps.pixelBytes[n - 1] == 0)
        n--;
    if (n > kStreamMaxLineBytes)
        return Fail(ps, slotOffset,
                    "slot " + std::to_string(slot) + " of " + PlaneName(ps, plane) + " unpacking to at most " +
                        std::to_string(kStreamMaxLineBytes) + " bytes, the widest line the module codes",
                    std::to_string(n) + " bytes");
    dst.assign(ps.pixelBytes.begin(), ps.pixelBytes.begin() + n);
    return true;
}

// Walks one plane's payload: bandHeight slots of PackBits units, each ended by
// 0x80, filling the payload exactly.
bool BandPayload(Parser &ps, const Command &cmd, int plane) {
    const StreamPage &page = ps.pages->back();
    int32_t length = cmd.length;
    int32_t pos = 0;
    if (length == 0)
        return true;  // every slot of the plane is empty
    int32_t firstLine = page.bands.back().band * page.bandHeight;
    for (int slot = 0; slot < page.bandHeight; slot++) {
        int32_t consumed = 0;
        int32_t faultAt = 0;
        const char *why = nullptr;
        int32_t n = PackBitsDecodeSlot(ps.slotBytes.data(), kStreamMaxLineBytes, cmd.data + pos,
                                       length - pos, &consumed, &why, &faultAt);
        if (n < 0) {
            if (faultAt < 0 || faultAt > length - pos)
                faultAt = 0;
            return Fail(ps, cmd.dataOffset + pos + faultAt,
                        "slot " + std::to_string(slot) + " of " + PlaneName(ps, plane) +
                            " as PackBits units ending in 0x80 within its " +
                            std::to_string(length) + "-byte band data, decoding to at most " +
                            std::to_string(kStreamMaxLineBytes) + " bytes",
                        why != nullptr ? why : "a slot that does not decode");
        }
        // The slot's units and end mark lie in the payload; the walk relies
        // on that rather than on the decoder alone to stay inside it.
        if (consumed < 1 || consumed > length - pos || n > kStreamMaxLineBytes)
            return Fail(ps, cmd.dataOffset + pos, "slot " + std::to_string(slot) + " within the band data",
                        Count(consumed, "byte") + " taken by its decoder");
        if (Rebuilding(ps) && n > 0 &&
            !StoreLine(ps, plane, firstLine + slot, n, cmd.dataOffset + pos, slot))
            return false;
        pos += consumed;
    }
    if (pos != length)
        return Fail(ps, cmd.dataOffset + pos,
                    "the end of the band data after " + std::to_string(page.bandHeight) + " slots",
                    Count(length - pos, "further byte"));
    return true;
}

// ESC ( F: one plane's share of a band; the first plane's opens the band.
bool BandData(Parser &ps, const Command &cmd) {
    if (ps.state != kInBand && !BeginBand(ps, cmd))
        return false;
    StreamBand &band = ps.pages->back().bands.back();
    band.planeBytes.push_back(cmd.length);
    band.planeOffsets.push_back(cmd.offset);
    if (!BandPayload(ps, cmd, ps.planesDone))
        return false;
    ps.planesDone++;
    ps.state = ps.planesDone == ps.planeCount ? kBetweenBands : kInBand;
    return true;
}

// ---------------------------------------------------------------- order

// Decides whether the command may stand here and, if so, takes it in.
bool Dispatch(Parser &ps, const Command &cmd) {
    ParseState s = ps.state;
    bool pageOpen = s != kBeforePage && s != kAfterInit;
    switch (cmd.letter) {
    case 'I':
        if (s == kBeforePage || s == kAfterHeight || s == kBetweenBands)
            return PageInit(ps, cmd);
        break;
    case 'J':
        if (s == kAfterInit)
            return BandHeight(ps, cmd);
        break;
    case 'r':
        if (s == kAfterHeight)
            return RasterMode(ps, cmd);
        break;
    case 'e':
        if (s == kAfterHeight || s == kBetweenBands || (s == kAfterSkip && ps.lastSkip == kMaxSkip))
            return Skip(ps, cmd);
        break;
    case 'L':
        if (s == kInBand)
            break;
        if (pageOpen && ps.planeCount > 0)
            return Fail(ps, cmd.offset, "one ESC ( L per page", "a second ESC ( L");
        if (s == kAfterHeight || s == kBetweenBands || s == kAfterSkip)
            return PlaneList(ps, cmd);
        break;
    case 'F':
        if (pageOpen && ps.planeCount == 0)
            return Fail(ps, cmd.offset, "ESC ( L before the page's first band data", "ESC ( F");
        if (pageOpen)
            return BandData(ps, cmd);
        break;
    }
    return Fail(ps, cmd.offset, ExpectedHere(ps), CommandName(cmd.letter));
}

// The stream may end between pages or between bands, never inside a band, a
// preamble or behind a skip.
bool CheckEnd(Parser &ps) {
    ParseState s = ps.state;
    if (s == kBeforePage || s == kAfterHeight || s == kBetweenBands)
        return true;
    return Fail(ps, ps.size, ExpectedHere(ps), "end of stream");
}

// A selection must describe planes that some job has.
bool CheckSelection(const StreamSelection &selection, std::string *error) {
    if (selection.planeCount < 0 || selection.planeCount > 8) {
        *error = "selection: expected 0 to 8 planes, found " + std::to_string(selection.planeCount);
        return false;
    }
    for (int p = 0; p < selection.planeCount; p++) {
        if (selection.packing[p] < 0 || selection.packing[p] > 2) {
            *error = "selection: expected packing 0, 1 or 2 for plane " + std::to_string(p) +
                     ", found " + std::to_string(selection.packing[p]);
            return false;
        }
    }
    return true;
}

}  // namespace

// Parses the stream command by command and closes its last page.
bool DecodeStream(const uint8_t *data, size_t size, const StreamSelection &selection,
                  std::vector<StreamPage> *pages, std::string *error) {
    if (pages == nullptr || error == nullptr)
        return false;
    pages->clear();
    error->clear();
    if (!CheckSelection(selection, error))
        return false;
    if (data == nullptr && size > 0) {
        *error = "offset 0: expected stream bytes, found none";
        return false;
    }
    Parser ps;
    ps.data = data;
    ps.size = size;
    ps.selection = &selection;
    ps.pages = pages;
    ps.error = error;
    ps.slotBytes.resize(kStreamMaxLineBytes);
    if (Rebuilding(ps))
        ps.pixelBytes.resize(kUnpackBytes);
    size_t pos = 0;
    bool ok = true;
    while (ok && pos < size) {
        Command cmd{};
        ok = ReadCommand(ps, pos, &cmd) && Dispatch(ps, cmd);
        pos = cmd.dataOffset + cmd.length;
    }
    ok = ok && CheckEnd(ps);
    FinishPage(ps);  // also a page cut short by a fault, with the bands read before it
    return ok;
}
