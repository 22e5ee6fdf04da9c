// selection_table.h -- the selections a job can ask for, and their names
//
// One table per field of the selection that has choices: the printer
// models, the quality codes, the print qualities that stand for quality
// codes, and the media classes.  Every front derives its options from these
// rows: the tool's --model and --list-configs, the CUPS filter's option
// values (and the checked-in PPD, which a test holds against these rows),
// and the printer application's drivers, media types and quality keywords.
// Which selections have planes is the module's knowledge (inkband/planes.h);
// these rows only name the codes.
#ifndef INKBAND_SELECTION_TABLE_H
#define INKBAND_SELECTION_TABLE_H

#include <cstddef>
#include <string_view>

#include "inkband/planes.h"

// True when text is prefix and then the decimal digits of code: the rows'
// names are checked against their codes when this header compiles.
constexpr bool NamesCode(std::string_view text, std::string_view prefix, int code)
{
    if (text.substr(0, prefix.size()) != prefix || text.size() == prefix.size())
        return false;
    int value = 0;
    for (char c : text.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value == code;
}

// ---- printer models --------------------------------------------------------

struct ModelRow {
    int code;                  // the settings record's model code
    const char *driverName;    // the printer application's driver
    const char *label;         // the application's make and model, "Inkband N"
    const char *deviceId;      // IEEE 1284 device ID that the driver answers
    const char *ppdLabel;      // the PPD's InkbandModel choice text
};

constexpr ModelRow kModelTable[] = {
    /* code  driver         label          IEEE 1284 device ID                  PPD label */
    {237, "inkband_237", "Inkband 237", "MFG:Inkband;MDL:237;CMD:INKBAND;", "Model 237"},
    {238, "inkband_238", "Inkband 238", "MFG:Inkband;MDL:238;CMD:INKBAND;", "Model 238"},
};
constexpr int kModelCount = int(std::size(kModelTable));

// The photo printer: plain media at quality 0 gives six planes.
constexpr int kDefaultModel = 238;

// The plane map knows the models in this order (model index 0, 1).
static_assert(kModelCount == int(std::size(kPlaneGroupMap)));
static_assert([] {
    for (int i = 0; i < kModelCount; i++) {
        const ModelRow &row = kModelTable[i];
        if (row.code != 237 + i || !NamesCode(row.driverName, "inkband_", row.code)
            || !NamesCode(row.label, "Inkband ", row.code) || !NamesCode(row.ppdLabel, "Model ", row.code))
            return false;
    }
    return true;
}());

// ---- quality codes ---------------------------------------------------------

// The quality codes with configurations of their own, by quality index; the
// last stands for every code but 0, 5, 10 and 15.
struct QualityRow {
    int code;
    const char *ppdChoice;     // the PPD's InkbandQuality choice
    const char *keyword;       // the application's inkband-quality-code keyword
    const char *label;         // the PPD's choice text
};

constexpr QualityRow kQualityTable[] = {
    /* index    code  PPD    keyword     label */
    /* 0 */ {0,  "0",  "code-0",  "Quality Code 0"},
    /* 1 */ {5,  "5",  "code-5",  "Quality Code 5"},
    /* 2 */ {10, "10", "code-10", "Quality Code 10"},
    /* 3 */ {15, "15", "code-15", "Quality Code 15"},
    /* 4 */ {20, "20", "code-20", "Quality Code 20"},
};
constexpr int kQualityCount = int(std::size(kQualityTable));

static_assert([] {
    for (int i = 0; i < kQualityCount; i++) {
        const QualityRow &row = kQualityTable[i];
        if (OutputQualityIndexOf(row.code) != i || !NamesCode(row.ppdChoice, "", row.code)
            || !NamesCode(row.keyword, "code-", row.code) || !NamesCode(row.label, "Quality Code ", row.code))
            return false;
    }
    return true;
}());

// "Auto" in the PPD, "auto" in the application: the print quality decides.
constexpr const char *kQualityAutoPpdChoice = "Auto";
constexpr const char *kQualityAutoPpdLabel = "From Print Quality";
constexpr const char *kQualityAutoKeyword = "auto";

// ---- print qualities -------------------------------------------------------

// The print qualities a person asks for (IPP print-quality, PPD
// cupsPrintQuality).  Quality codes have no names of their own: each print
// quality stands for a nominal code, and a media without that code takes
// the nearest code it has (QualityCodeFor).
enum class PrintQuality { kDraft, kNormal, kHigh };

struct PrintQualityRow {
    PrintQuality quality;
    int nominalCode;
    const char *ppdChoice;     // cupsPrintQuality choice and its text
};

constexpr PrintQualityRow kPrintQualityTable[] = {
    /* quality               code  PPD */
    {PrintQuality::kDraft,  15, "Draft"},    // the fewest levels where a media has it
    {PrintQuality::kNormal, 0,  "Normal"},
    {PrintQuality::kHigh,   10, "High"},
};
constexpr PrintQuality kDefaultPrintQuality = PrintQuality::kNormal;

// ---- media classes ---------------------------------------------------------

// Every media class of the plane map, by class; class 0 is plain paper and
// every media code the map does not list.
struct MediaRow {
    int code;                  // the settings record's media type code
    const char *ppdChoice;     // the PPD's MediaType choice
    const char *keyword;       // IPP media-type, as the application offers it
    const char *label;         // the PPD's choice text
};

constexpr MediaRow kMediaTable[] = {
    /* class   code  PPD              IPP media-type       label */
    /*  0 */ {0,   "Plain",        "stationery",        "Plain Paper"},
    /*  1 */ {28,  "MediaType28",  "inkband-media-28",  "Media Type 28"},
    /*  2 */ {16,  "MediaType16",  "inkband-media-16",  "Media Type 16"},
    /*  3 */ {26,  "MediaType26",  "inkband-media-26",  "Media Type 26"},
    /*  4 */ {29,  "MediaType29",  "inkband-media-29",  "Media Type 29"},
    /*  5 */ {22,  "MediaType22",  "inkband-media-22",  "Media Type 22"},
    /*  6 */ {7,   "MediaType7",   "inkband-media-7",   "Media Type 7"},
    /*  7 */ {27,  "MediaType27",  "inkband-media-27",  "Media Type 27"},
    /*  8 */ {18,  "MediaType18",  "inkband-media-18",  "Media Type 18"},
    /*  9 */ {1,   "MediaType1",   "inkband-media-1",   "Media Type 1"},
    /* 10 */ {8,   "MediaType8",   "inkband-media-8",   "Media Type 8"},
    /* 11 */ {31,  "MediaType31",  "inkband-media-31",  "Media Type 31"},
    /* 12 */ {32,  "MediaType32",  "inkband-media-32",  "Media Type 32"},
    /* 13 */ {33,  "MediaType33",  "inkband-media-33",  "Media Type 33"},
    /* 14 */ {103, "MediaType103", "inkband-media-103", "Media Type 103"},
    /* 15 */ {36,  "MediaType36",  "inkband-media-36",  "Media Type 36"},
    /* 16 */ {37,  "MediaType37",  "inkband-media-37",  "Media Type 37"},
    /* 17 */ {40,  "MediaType40",  "inkband-media-40",  "Media Type 40"},
};
constexpr int kMediaClassCount = int(std::size(kMediaTable));

// The PPD's MediaType choices and the IPP keywords of media other than plain
// paper: the prefix and the code.  The filter also takes these for media
// codes the table does not list.
constexpr std::string_view kMediaPpdPrefix = "MediaType";
constexpr std::string_view kMediaKeywordPrefix = "inkband-media-";

static_assert(kMediaClassCount == int(std::size(kMediaTypeOfClass)));
static_assert([] {
    for (int c = 1; c < kMediaClassCount; c++) {
        const MediaRow &row = kMediaTable[c];
        if (row.code != kMediaTypeOfClass[c] || OutputMediaClassOf(row.code) != c
            || !NamesCode(row.ppdChoice, kMediaPpdPrefix, row.code)
            || !NamesCode(row.keyword, kMediaKeywordPrefix, row.code)
            || !NamesCode(row.label, "Media Type ", row.code))
            return false;
    }
    return OutputMediaClassOf(kMediaTable[0].code) == 0;
}());

#endif
