// job_options.cpp -- option keywords, their values and the PPD's defaults
#include "job_options.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <strings.h>

namespace {

// One of two words, in any case: first gives true, second false.
bool WordOf(const std::string &text, const char *first, const char *second, bool *value)
{
    if (strcasecmp(text.c_str(), first) != 0 && strcasecmp(text.c_str(), second) != 0)
        return false;
    *value = strcasecmp(text.c_str(), first) == 0;
    return true;
}

// A PPD Boolean as CUPS writes it (True, False; "noName" on the command
// line gives false), and the yes/no words lp users type.
bool BooleanOf(const std::string &text, bool *value)
{
    return WordOf(text, "true", "false", value) || WordOf(text, "yes", "no", value)
        || WordOf(text, "on", "off", value);
}

// A media type as the PPD names it (Plain, MediaType28: choice names that
// IPP clients see as the keywords stationery and media-type-28), as those
// keywords (IPP media-type, which the scheduler passes on as it comes) or as
// its code, which lp users type.
bool MediaCodeOf(const std::string &text, int *media)
{
    const MediaRow &plain = kMediaTable[0];
    if (strcasecmp(text.c_str(), plain.ppdChoice) == 0 || strcasecmp(text.c_str(), plain.keyword) == 0) {
        *media = plain.code;
        return true;
    }
    std::string code = text;
    for (std::string_view prefix : {kMediaPpdPrefix, std::string_view("media-type-")})
        if (text.size() > prefix.size() && strncasecmp(text.c_str(), prefix.data(), prefix.size()) == 0)
            code = text.substr(prefix.size());
    return ParseNumber(code, -32768, 32767, media);
}

// A model code of the selection table.
bool ModelOf(const std::string &text, int *model)
{
    int code = 0;
    if (!ParseNumber(text, 0, 65535, &code) || ModelRowOf(code) == nullptr)
        return false;
    *model = code;
    return true;
}

// One option: its keyword, what it takes (for messages), how a value goes
// into the settings and how the settings show in it.
struct OptionField {
    const char *keyword;
    const char *takes;
    const char *ippKeyword;     // the job attribute that asks for the same, or null
    bool (*apply)(const std::string &value, FilterSettings *settings);
    std::string (*show)(const FilterSettings &settings);
};

// A Boolean as the PPD writes it.
std::string Flag(bool on)
{
    return on ? "True" : "False";
}

const std::string kModelTakes = ModelChoices(" or ");

// The settings record holds media, quality and raster mode as 16-bit fields.
const OptionField kFields[] = {
    {"InkbandModel", kModelTakes.c_str(), nullptr,
     [](const std::string &v, FilterSettings *s) { return ModelOf(v, &s->selection.model); },
     [](const FilterSettings &s) { return std::to_string(s.selection.model); }},
    {"MediaType", "Plain, MediaTypeN or a media type code N from -32768 to 32767 (0: plain paper)", "media-type",
     [](const std::string &v, FilterSettings *s) { return MediaCodeOf(v, &s->selection.media); },
     [](const FilterSettings &s) { return std::to_string(s.selection.media); }},
    {"InkbandPlaneSet", "True or False", nullptr,
     [](const std::string &v, FilterSettings *s) { return BooleanOf(v, &s->selection.planeSet); },
     [](const FilterSettings &s) { return Flag(s.selection.planeSet); }},
    {"InkbandFourPlane", "True or False", nullptr,
     [](const std::string &v, FilterSettings *s) { return BooleanOf(v, &s->selection.fourPlane); },
     [](const FilterSettings &s) { return Flag(s.selection.fourPlane); }},
    {"InkbandBands", "16 or 8", nullptr,
     [](const std::string &v, FilterSettings *s) {
         bool eight = false;
         if (!WordOf(v, "8", "16", &eight))
             return false;
         s->selection.bands = eight ? 8 : 16;
         return true;
     },
     [](const FilterSettings &s) { return std::to_string(s.selection.bands); }},
    {"InkbandSequence", "Normal or Alternate", nullptr,
     [](const std::string &v, FilterSettings *s) { return WordOf(v, "alternate", "normal", &s->selection.alternate); },
     [](const FilterSettings &s) { return std::string(s.selection.alternate ? "Alternate" : "Normal"); }},
    {"InkbandRasterMode", "a raster mode selector from 0 to 65535 (10: none)", nullptr,
     [](const std::string &v, FilterSettings *s) { return ParseNumber(v, 0, 65535, &s->selection.rasterMode); },
     [](const FilterSettings &s) { return std::to_string(s.selection.rasterMode); }},
    {"InkbandDither", "Diffusion or Ordered", nullptr,
     [](const std::string &v, FilterSettings *s) {
         bool ordered = false;
         if (!WordOf(v, "ordered", "diffusion", &ordered))
             return false;
         s->dither = ordered ? DitherMethod::kOrdered : DitherMethod::kErrorDiffusion;
         return true;
     },
     [](const FilterSettings &s) {
         return std::string(s.dither == DitherMethod::kOrdered ? "Ordered" : "Diffusion");
     }},
};

} // namespace

// Every "*DefaultKeyword: choice" line of the PPD.
PpdDefaults ReadPpdDefaults(const char *path)
{
    PpdDefaults defaults;
    if (path == nullptr)
        return defaults;
    std::ifstream in(path);
    std::string line;
    const std::string prefix = "*Default";
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (line.compare(0, prefix.size(), prefix) != 0 || colon == std::string::npos)
            continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        size_t end = line.find_last_not_of(" \t\r");
        if (start == std::string::npos)
            continue;
        defaults[line.substr(prefix.size(), colon - prefix.size())] = line.substr(start, end - start + 1);
    }
    return defaults;
}

namespace {

// Where a value comes from: the job's options beat the PPD's defaults.
struct Given {
    std::string value;
    const char *from = nullptr;     // "option", "PPD default", or null: not given
    const char *keyword = nullptr;  // as given
};

Given Lookup(const char *keyword, int optionCount, cups_option_t *options,
             const PpdDefaults &defaults, const char *ippKeyword = nullptr)
{
    if (const char *given = cupsGetOption(keyword, optionCount, options))
        return {given, "option", keyword};
    if (const char *given = ippKeyword ? cupsGetOption(ippKeyword, optionCount, options) : nullptr)
        return {given, "option", ippKeyword};
    if (auto it = defaults.find(keyword); it != defaults.end())
        return {it->second, "PPD default", keyword};
    return {};
}

std::string Refusal(const Given &given, const char *keyword, const char *takes)
{
    return std::string(given.from) + " " + given.keyword + "=" + given.value + ": " + keyword
         + " takes " + takes;
}

const std::string kQualityTakes =
    std::string(kQualityAutoPpdChoice) + " or a quality code from -32768 to 32767";
// "Draft, Normal or High".
const std::string kPrintQualityTakes = [] {
    std::string takes;
    size_t n = std::size(kPrintQualityTable);
    for (size_t i = 0; i < n; i++)
        takes += std::string(i == 0 ? "" : i + 1 < n ? ", " : " or ") + kPrintQualityTable[i].ppdChoice;
    return takes;
}();

// The quality code asked for, or nothing (Auto: the print quality decides).
bool QualityCodeOf(const Given &given, std::optional<int> *code)
{
    int value = 0;
    if (strcasecmp(given.value.c_str(), kQualityAutoPpdChoice) == 0) {
        code->reset();
        return true;
    }
    if (!ParseNumber(given.value, -32768, 32767, &value))
        return false;
    *code = value;
    return true;
}

bool PrintQualityOf(const std::string &text, PrintQuality *quality)
{
    for (const PrintQualityRow &row : kPrintQualityTable)
        if (strcasecmp(text.c_str(), row.ppdChoice) == 0) {
            *quality = row.quality;
            return true;
        }
    return false;
}

} // namespace

// Each field from the job's option, else the PPD's default, else as built
// in.  The quality code last, since the print quality's code depends on the
// model, media and plane set.
bool SettingsOfOptions(int optionCount, cups_option_t *options, const PpdDefaults &defaults,
                       FilterSettings *settings, std::string *error)
{
    FilterSettings s;
    for (const OptionField &field : kFields) {
        Given given = Lookup(field.keyword, optionCount, options, defaults, field.ippKeyword);
        if (given.from != nullptr && !field.apply(given.value, &s)) {
            *error = Refusal(given, field.keyword, field.takes);
            return false;
        }
    }

    // A quality code and a print quality (draft, normal, high: what IPP
    // clients ask for) may both be given: the job's own choice beats the
    // queue's, and of two choices of the same rank the exact code wins.
    Given code = Lookup("InkbandQuality", optionCount, options, defaults);
    Given print = Lookup("cupsPrintQuality", optionCount, options, defaults);
    std::optional<int> codeAsked;
    PrintQuality printAsked = kDefaultPrintQuality;
    if (code.from != nullptr && !QualityCodeOf(code, &codeAsked)) {
        *error = Refusal(code, "InkbandQuality", kQualityTakes.c_str());
        return false;
    }
    if (print.from != nullptr && !PrintQualityOf(print.value, &printAsked)) {
        *error = Refusal(print, "cupsPrintQuality", kPrintQualityTakes.c_str());
        return false;
    }
    bool codeFirst = codeAsked && (print.from == nullptr || std::strcmp(code.from, "option") == 0
                                   || std::strcmp(print.from, "option") != 0);
    if (codeFirst) {
        s.selection.quality = *codeAsked;
        s.qualityFrom = std::string("InkbandQuality ") + code.from;
    } else {
        int found = QualityCodeFor(s.selection.model, s.selection.media, s.selection.planeSet,
                                   printAsked);
        // A media without inks keeps the normal code; the job then falls
        // back to the nearest selection that prints.
        s.selection.quality = found >= 0 ? found : 0;
        s.qualityFrom = std::string("print quality ") + PrintQualityRowOf(printAsked).ppdChoice
                      + (print.from != nullptr ? std::string(" ") + print.from : " built in");
    }
    *settings = s;
    return true;
}

// Every option with the value the job prints with.
std::string DescribeSettings(const FilterSettings &settings)
{
    std::string text;
    for (const OptionField &field : kFields)
        text += (text.empty() ? "" : " ") + std::string(field.keyword) + "=" + field.show(settings);
    return text + " InkbandQuality=" + std::to_string(settings.selection.quality);
}
