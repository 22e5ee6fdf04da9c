// job_options.cpp -- option keywords, their values and the PPD's defaults
#include "job_options.h"

#include <fstream>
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

// One option: its keyword, what it takes (for messages), how a value goes
// into the settings and how the settings show in it.
struct OptionField {
    const char *keyword;
    const char *takes;
    bool (*apply)(const std::string &value, FilterSettings *settings);
    std::string (*show)(const FilterSettings &settings);
};

// A Boolean as the PPD writes it.
std::string Flag(bool on)
{
    return on ? "True" : "False";
}

// The settings record holds media, quality and raster mode as 16-bit fields.
constexpr OptionField kFields[] = {
    {"InkbandModel", "237 or 238",
     [](const std::string &v, FilterSettings *s) { return ParseNumber(v, 237, 238, &s->selection.model); },
     [](const FilterSettings &s) { return std::to_string(s.selection.model); }},
    {"MediaType", "a media type code from -32768 to 32767 (0: plain paper)",
     [](const std::string &v, FilterSettings *s) { return ParseNumber(v, -32768, 32767, &s->selection.media); },
     [](const FilterSettings &s) { return std::to_string(s.selection.media); }},
    {"InkbandQuality", "a quality code from -32768 to 32767",
     [](const std::string &v, FilterSettings *s) { return ParseNumber(v, -32768, 32767, &s->selection.quality); },
     [](const FilterSettings &s) { return std::to_string(s.selection.quality); }},
    {"InkbandPlaneSet", "True or False",
     [](const std::string &v, FilterSettings *s) { return BooleanOf(v, &s->selection.planeSet); },
     [](const FilterSettings &s) { return Flag(s.selection.planeSet); }},
    {"InkbandFourPlane", "True or False",
     [](const std::string &v, FilterSettings *s) { return BooleanOf(v, &s->selection.fourPlane); },
     [](const FilterSettings &s) { return Flag(s.selection.fourPlane); }},
    {"InkbandBands", "16 or 8",
     [](const std::string &v, FilterSettings *s) {
         bool eight = false;
         if (!WordOf(v, "8", "16", &eight))
             return false;
         s->selection.bands = eight ? 8 : 16;
         return true;
     },
     [](const FilterSettings &s) { return std::to_string(s.selection.bands); }},
    {"InkbandSequence", "Normal or Alternate",
     [](const std::string &v, FilterSettings *s) { return WordOf(v, "alternate", "normal", &s->selection.alternate); },
     [](const FilterSettings &s) { return std::string(s.selection.alternate ? "Alternate" : "Normal"); }},
    {"InkbandRasterMode", "a raster mode selector from 0 to 65535 (10: none)",
     [](const std::string &v, FilterSettings *s) { return ParseNumber(v, 0, 65535, &s->selection.rasterMode); },
     [](const FilterSettings &s) { return std::to_string(s.selection.rasterMode); }},
    {"InkbandDither", "Diffusion or Ordered",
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

// Each field from the job's option, else the PPD's default, else as built in.
bool SettingsOfOptions(int optionCount, cups_option_t *options, const PpdDefaults &defaults,
                       FilterSettings *settings, std::string *error)
{
    FilterSettings s;
    for (const OptionField &field : kFields) {
        std::string value;
        const char *from = "option";
        if (const char *given = cupsGetOption(field.keyword, optionCount, options)) {
            value = given;
        } else if (auto it = defaults.find(field.keyword); it != defaults.end()) {
            value = it->second;
            from = "PPD default";
        } else {
            continue;
        }
        if (!field.apply(value, &s)) {
            *error = std::string(from) + " " + field.keyword + "=" + value + ": " + field.keyword
                   + " takes " + field.takes;
            return false;
        }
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
    return text;
}
