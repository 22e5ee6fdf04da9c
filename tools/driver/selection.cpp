// selection.cpp -- selections, settings records and the configuration list
#include "selection.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "inkband/planes.h"
#include "separate.h"

namespace {

// Translates a job's selection into the module's terms and searches for selections that exist.
// PlanesOf and SettingsOf turn a selection into its plane layout and its settings record. The
// searches try the codes of kQualityCodes and take a non-zero answer of OutputPlaneGroupOf as
// proof that a configuration exists; NearestSelection and QualityCodeFor pick one through
// NearestQualityCode, while SelectionsNear and ListConfigs describe what there is as text.
constexpr int kModels[2] = {237, 238};

// Appends value to a list of numbers, after sep when the list has some.
void AppendNumber(std::string *list, const char *sep, int value)
{
    if (!list->empty())
        *list += sep;
    *list += std::to_string(value);
}
// A quality code for each quality index; the last stands for every code
// but 0, 5, 10 and 15.
constexpr int kQualityCodes[5] = {0, 5, 10, 15, 20};

// A media code for each media class; class 0 is plain paper and every code
// that the table does not list.
int MediaCodeOfClass(int mediaClass)
{
    return mediaClass == 0 ? 0 : kMediaTypeOfClass[mediaClass];
}

JobPlanes PlanesOfCodes(int model, int media, bool planeSet, int quality, bool fourPlane)
{
    JobPlanes planes;
    uint32_t formats[8];
    planes.count = OutputPlanesOf(model, media, planeSet ? 1 : 0, quality, fourPlane ? 1 : 0,
                                  formats);
    planes.group = OutputPlaneGroupOf(model, media, planeSet ? 1 : 0, quality);
    // Without a configuration formats holds nothing to read, so the caller gets count 0 and must
    // check it before using the other fields.
    if (planes.count == 0)
        return planes;
    planes.bits = PLANE_BITS(formats[0]);
    planes.letters = PlaneLettersOf(planes.count);
    for (int i = 0; i < planes.count; i++) {
        planes.levels[i] = PLANE_LEVELS(formats[i]);
        bool packed = PLANE_PACKED(formats[i]) && PLANE_BITS(formats[i]) == 4;
        // A packed 4-bit plane of 5 levels gets packing 1 and one of 6 levels gets 2; every other
        // plane gets 0.
        planes.packing[i] = !packed ? 0 : planes.levels[i] == 5 ? 1 : planes.levels[i] == 6 ? 2 : 0;
    }
    return planes;
}

} // namespace

JobPlanes PlanesOf(const Selection &s)
{
    return PlanesOfCodes(s.model, s.media, s.planeSet, s.quality, s.fourPlane);
}

OutputSettings SettingsOf(const Selection &s)
{
    OutputSettings settings;
    // Clears the padding and any field not set below, so no stray bytes go into the record.
    std::memset(&settings, 0, sizeof settings);
    settings.modelCode = uint16_t(s.model);
    settings.mediaType = int16_t(s.media);
    settings.planeSetFlag = s.planeSet ? 1 : 0;
    // Only a bands value of exactly 8 gives the key 300; any other gives 0.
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

// Looks close by first: the qualities of the same model and media, under both plane sets. Only
// when there are none does it list the media codes for which the model has some configuration. The
// four-plane flag plays no part.
std::string SelectionsNear(const Selection &s)
{
    std::string near;
    for (int set = 0; set < 2; set++) {
        std::string qualities;
        for (int q : kQualityCodes)
            if (OutputPlaneGroupOf(s.model, s.media, set, q) != 0)
                AppendNumber(&qualities, ", ", q);
        if (!qualities.empty())
            near += std::string(near.empty() ? "" : "; ") + "plane set " + std::to_string(set)
                  + " quality " + qualities;
    }
    if (!near.empty())
        return "media " + std::to_string(s.media) + " of model " + std::to_string(s.model)
             + " has " + near + " (quality 20: any code but 0, 5, 10, 15)";
    std::string media;
    for (int c = 0; c < 18; c++) {
        bool any = false;
        for (int set = 0; set < 2; set++)
            for (int q : kQualityCodes)
                any = any || OutputPlaneGroupOf(s.model, MediaCodeOfClass(c), set, q) != 0;
        if (any)
            AppendNumber(&media, " ", MediaCodeOfClass(c));
    }
    return "model " + std::to_string(s.model) + " has configurations for media " + media;
}

namespace {

// The configured quality code nearest to code (ties go to the lower code),
// or -1.  Code 20 stands for every code but 0, 5, 10 and 15.
int NearestQualityCode(int model, int media, int planeSet, int code)
{
    // The codes are tried in rising order and only a strictly smaller distance replaces the best,
    // which is what gives ties to the lower code: for 15 with just 10 and 20 configured, both are
    // 5 away and 10 stays.
    int best = -1;
    for (int q : kQualityCodes)
        if (OutputPlaneGroupOf(model, media, planeSet, q) != 0
            && (best < 0 || std::abs(q - code) < std::abs(best - code)))
            best = q;
    return best;
}

} // namespace

// The nominal code is only a starting point: draft asks for 15 but gets 10 where 0 and 10 are all
// there is. The result is -1 when this media and plane set have no quality at all, so check it
// before use.
int QualityCodeFor(int model, int media, bool planeSet, PrintQuality quality)
{
    int nominal = quality == PrintQuality::kDraft ? 15 : quality == PrintQuality::kHigh ? 10 : 0;
    return NearestQualityCode(model, media, planeSet ? 1 : 0, nominal);
}

// Gives up the plane set before the media: it tries the wanted media with the wanted set, then
// with the other set, and only then plain paper in the same order. The first pair with any quality
// wins, however far that quality is from the wanted one. The model never changes, and found is
// written only on success.
bool NearestSelection(const Selection &wanted, Selection *found)
{
    const int media[2] = {wanted.media, 0};
    const bool sets[2] = {wanted.planeSet, !wanted.planeSet};
    for (int m : media)
        for (bool set : sets) {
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

// The whole text must be the number: from_chars skips no spaces and takes no plus sign, and a
// value too large for long is reported in ec. lo and hi must lie within int for the cast to keep
// the value. On failure *value is left alone.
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
    std::fprintf(out, "%-5s %5s %9s %7s %10s %5s %6s %-8s %-15s %4s\n", "model", "media",
                 "plane-set", "quality", "four-plane", "group", "planes", "letters", "levels",
                 "bits");
    for (int model : kModels)
        for (int c = 0; c < 18; c++)
            for (int set = 0; set < 2; set++)
                for (int q : kQualityCodes)
                    for (int four = 0; four < 2; four++) {
                        int media = MediaCodeOfClass(c);
                        // Most combinations have no configuration and come back with count 0,
                        // which the check below drops.
                        JobPlanes planes = PlanesOfCodes(model, media, set == 1, q, four == 1);
                        // The four-plane row only where the flag changes something.
                        if (planes.count == 0 || (four == 1 && (c != 0 || q != 0)))
                            continue;
                        std::string levels;
                        for (int i = 0; i < planes.count; i++)
                            AppendNumber(&levels, ",", planes.levels[i]);
                        // The column widths match those of the heading above, so change both
                        // together.
                        std::fprintf(out, "%-5d %5d %9d %7d %10s %5d %6d %-8s %-15s %4d\n", model,
                                     media, set, q, four ? "yes" : "-", planes.group,
                                     planes.count, planes.letters.c_str(), levels.c_str(),
                                     planes.bits);
                    }
}
