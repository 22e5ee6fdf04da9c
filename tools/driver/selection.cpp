// selection.cpp -- selections, settings records and the configuration list
#include "selection.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "inkband/planes.h"
#include "separation_table.h"

namespace {

// Appends value to a list of numbers, after sep when the list has some.
void AppendNumber(std::string *list, const char *sep, int value)
{
    if (!list->empty())
        *list += sep;
    *list += std::to_string(value);
}

// A media class is a row index into kMediaTable. It is not checked here; ListConfigs keeps it in
// range by counting up to kMediaClassCount.
int MediaCodeOfClass(int mediaClass)
{
    return kMediaTable[mediaClass].code;
}

// Turns the plane formats of one configuration into the job's terms. A count of 0 means that the
// codes have no configuration; callers test it before using the other members.
JobPlanes PlanesOfCodes(int model, int media, bool planeSet, int quality, bool fourPlane)
{
    JobPlanes planes;
    uint32_t formats[8];
    planes.count = OutputPlanesOf(model, media, planeSet ? 1 : 0, quality, fourPlane ? 1 : 0,
                                  formats);
    planes.group = OutputPlaneGroupOf(model, media, planeSet ? 1 : 0, quality);
    // With no planes there is no formats[0] to read, so this return has to come before the bits
    // are taken.
    if (planes.count == 0)
        return planes;
    // The first plane's bits stand for the whole job, while levels and packing are kept for each
    // plane.
    planes.bits = PLANE_BITS(formats[0]);
    planes.letters = PlaneLettersOf(planes.count);
    for (int i = 0; i < planes.count; i++) {
        planes.levels[i] = PLANE_LEVELS(formats[i]);
        bool packed = PLANE_PACKED(formats[i]) && PLANE_BITS(formats[i]) == 4;
        // Only planes packed at 4 bits get a packing code: 5 levels give 1, 6 levels give 2, and
        // any other number, such as 16, gives 0.
        planes.packing[i] = !packed ? 0 : planes.levels[i] == 5 ? 1 : planes.levels[i] == 6 ? 2 : 0;
    }
    return planes;
}

} // namespace

// Points into kModelTable, so the caller does not own the row; null for a code that is not in the
// table.
const ModelRow *ModelRowOf(int model)
{
    for (const ModelRow &row : kModelTable)
        if (row.code == model)
            return &row;
    return nullptr;
}

// The name must match exactly, case included. A null name is accepted and finds nothing, as an
// unknown one does.
const ModelRow *ModelRowOfDriver(const char *driverName)
{
    if (driverName != nullptr)
        for (const ModelRow &row : kModelTable)
            if (std::strcmp(row.driverName, driverName) == 0)
                return &row;
    return nullptr;
}

std::string ModelChoices(const char *sep)
{
    std::string choices;
    for (const ModelRow &row : kModelTable)
        AppendNumber(&choices, sep, row.code);
    return choices;
}

const MediaRow *MediaRowOf(int media)
{
    for (const MediaRow &row : kMediaTable)
        if (row.code == media)
            return &row;
    return nullptr;
}

// True as soon as either plane set has a plane group at one of the table's quality codes. The
// four-plane flag plays no part.
bool MediaHasPlanes(int model, int media)
{
    for (int set = 0; set < 2; set++)
        for (const QualityRow &q : kQualityTable)
            if (OutputPlaneGroupOf(model, media, set, q.code) != 0)
                return true;
    return false;
}

std::vector<int> MediaCodesOf(int model)
{
    std::vector<int> codes;
    for (const MediaRow &row : kMediaTable)
        if (MediaHasPlanes(model, row.code))
            codes.push_back(row.code);
    return codes;
}

// Returns a reference, so a quality without a row has to get one too: the table's first.
const PrintQualityRow &PrintQualityRowOf(PrintQuality quality)
{
    for (const PrintQualityRow &row : kPrintQualityTable)
        if (row.quality == quality)
            return row;
    return kPrintQualityTable[0];
}

JobPlanes PlanesOf(const Selection &s)
{
    return PlanesOfCodes(s.model, s.media, s.planeSet, s.quality, s.fourPlane);
}

OutputSettings SettingsOf(const Selection &s)
{
    OutputSettings settings;
    // Clears the whole record, padding included, so whatever is not assigned below is 0.
    std::memset(&settings, 0, sizeof settings);
    settings.modelCode = uint16_t(s.model);
    settings.mediaType = int16_t(s.media);
    settings.planeSetFlag = s.planeSet ? 1 : 0;
    // Only 8 bands give the key 300; any other value of bands leaves it 0.
    settings.bandKey = s.bands == 8 ? 300 : 0;
    settings.alternateSequenceFlag = s.alternate ? 1 : 0;
    settings.qualityCode = int16_t(s.quality);
    settings.fourPlaneFlag = s.fourPlane ? 1 : 0;
    settings.rasterModeSelector = uint16_t(s.rasterMode);
    return settings;
}

std::string DescribeSelection(const Selection &s)
{
    return "model " + std::to_string(s.model) + ", media " + std::to_string(s.media)
         + ", plane set " + (s.planeSet ? "1" : "0") + ", quality " + std::to_string(s.quality);
}

// Builds the hint for a selection without planes. It first lists what the same model and media do
// have, by plane set, and names other media only when that list is empty.
std::string SelectionsNear(const Selection &s)
{
    std::string near;
    for (int set = 0; set < 2; set++) {
        std::string qualities;
        for (const QualityRow &q : kQualityTable)
            if (OutputPlaneGroupOf(s.model, s.media, set, q.code) != 0)
                AppendNumber(&qualities, ", ", q.code);
        // A plane set without qualities is left out, and the separator is written only once
        // something stands before it.
        if (!qualities.empty())
            near += std::string(near.empty() ? "" : "; ") + "plane set " + std::to_string(set)
                  + " quality " + qualities;
    }
    if (!near.empty())
        return "media " + std::to_string(s.media) + " of model " + std::to_string(s.model)
             + " has " + near + " (quality 20: any code but 0, 5, 10, 15)";
    // Reached when this media has no configuration in either plane set, so the media listed here
    // are other ones.
    std::string media;
    for (int code : MediaCodesOf(s.model))
        AppendNumber(&media, " ", code);
    return "model " + std::to_string(s.model) + " has configurations for media " + media;
}

namespace {

// The configured quality code nearest to code (ties go to the lower code),
// or -1.  Code 20 stands for every code but 0, 5, 10 and 15.
int NearestQualityCode(int model, int media, int planeSet, int code)
{
    // Below 0 means none found yet, so the first configured code is taken whatever its distance.
    // The strict comparison then keeps the earlier row on a tie: for code 10 with 5 and 15
    // configured, both are 5 away and the one first in the table stays. Ties go to the lower code
    // only while kQualityTable is in ascending order.
    int best = -1;
    for (const QualityRow &row : kQualityTable)
        if (int q = row.code; OutputPlaneGroupOf(model, media, planeSet, q) != 0
            && (best < 0 || std::abs(q - code) < std::abs(best - code)))
            best = q;
    return best;
}

} // namespace

// Goes from the print quality to its nominal code, then to the nearest code configured for this
// media and plane set; -1 when there is none.
int QualityCodeFor(int model, int media, bool planeSet, PrintQuality quality)
{
    return NearestQualityCode(model, media, planeSet ? 1 : 0,
                              PrintQualityRowOf(quality).nominalCode);
}

// Tries the wanted media with the wanted plane set, then with the other set, then media 0 in the
// same order. The first pair with any configured quality wins, so media and plane set are kept in
// preference to an exact quality. The model is never changed, and found is written only on
// success.
bool NearestSelection(const Selection &wanted, Selection *found)
{
    const int media[2] = {wanted.media, 0};
    const bool sets[2] = {wanted.planeSet, !wanted.planeSet};
    for (int m : media)
        for (bool set : sets) {
            // Wanted quality 30 finds 20 where that is the nearest configured code, and is then
            // kept as 30 below.
            int q = NearestQualityCode(wanted.model, m, set ? 1 : 0, wanted.quality);
            if (q < 0)
                continue;
            *found = wanted;
            found->media = m;
            found->planeSet = set;
            // A code that is not 0, 5, 10 or 15 already stands for "20".
            found->quality = OutputQualityIndexOf(q) == OutputQualityIndexOf(wanted.quality)
                           ? wanted.quality : q;
            return true;
        }
    return false;
}

// The whole text must be a number within lo and hi: "12x" fails because parsing stops at the x,
// and empty text, a leading space or a plus sign fail too. On failure value is left as it was. lo
// and hi must fit an int, since the result is narrowed to one.
bool ParseNumber(const std::string &text, long lo, long hi, int *value)
{
    long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        return false;
    *value = int(v);
    return true;
}

void ListConfigs(FILE *out)
{
    std::fputs("# Every selection that has a plane configuration.  Media 0 stands for every\n"
               "# media code not listed, quality 20 for every quality code but 0, 5, 10, 15.\n"
               "# Rows with four-plane \"yes\" are the selection with --four-plane.\n",
               out);
    // The column widths repeat those of the row format below; change both together.
    std::fprintf(out, "%-5s %5s %9s %7s %10s %5s %6s %-8s %-15s %4s\n", "model", "media",
                 "plane-set", "quality", "four-plane", "group", "planes", "letters", "levels",
                 "bits");
    // Walks every combination of the tables, so the rows come out grouped by model, then media,
    // plane set and quality.
    for (const ModelRow &modelRow : kModelTable)
        for (int c = 0; c < kMediaClassCount; c++)
            for (int set = 0; set < 2; set++)
                for (const QualityRow &qualityRow : kQualityTable)
                    for (int four = 0; four < 2; four++) {
                        int model = modelRow.code, media = MediaCodeOfClass(c), q = qualityRow.code;
                        // Many combinations have no planes and are dropped by their count. A
                        // four-plane row is printed only for media class 0 with quality code 0; c
                        // is the class index, not the media code.
                        JobPlanes planes = PlanesOfCodes(model, media, set == 1, q, four == 1);
                        // The four-plane row only where the flag changes something.
                        if (planes.count == 0 || (four == 1 && (c != 0 || q != 0)))
                            continue;
                        std::string levels;
                        for (int i = 0; i < planes.count; i++)
                            AppendNumber(&levels, ",", planes.levels[i]);
                        std::fprintf(out, "%-5d %5d %9d %7d %10s %5d %6d %-8s %-15s %4d\n", model,
                                     media, set, q, four ? "yes" : "-", planes.group,
                                     planes.count, planes.letters.c_str(), levels.c_str(),
                                     planes.bits);
                    }
}
