// app_options.cpp -- IPP attributes to the settings record's fields
#include "app_options.h"

#include <cstring>
#include <memory>

#include "inkband/planes.h"

namespace {

struct IppDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};

// The value of vendor attribute name for the job: its own, else the
// printer's default; empty when neither is there.
std::string VendorValue(pappl_printer_t *printer, const pappl_pr_options_t *options,
                        const char *name)
{
    if (const char *value = cupsGetOption(name, options->num_vendor, options->vendor))
        return value;
    // The pointer deletes the attributes on each way out of the function, which is why the value
    // is copied into a string before returning.
    std::unique_ptr<ipp_t, IppDeleter> attrs(papplPrinterGetDriverAttributes(printer));
    std::string defaultName = std::string(name) + "-default";
    ipp_attribute_t *attr = attrs ? ippFindAttribute(attrs.get(), defaultName.c_str(), IPP_TAG_ZERO)
                                  : nullptr;
    if (attr == nullptr)
        return "";
    // The value is rendered as text whatever its IPP type, so a boolean default arrives as "true"
    // or "false", the words the four-plane check compares with.
    char text[256];
    ippAttributeString(attr, text, sizeof text);
    return text;
}

// "NAME 'VALUE' is not supported (takes A, B)".
std::string Refused(const char *name, const std::string &value, const char *takes)
{
    return std::string(name) + " '" + value + "' is not supported (takes " + takes + ")";
}

// A keyword "PREFIXN" with N from lo to hi.
bool NumberAfter(const std::string &value, const char *prefix, long lo, long hi, int *number)
{
    size_t n = std::strlen(prefix);
    // With prefix "mode-", the value "mode-1" leaves "1" for ParseNumber. A value shorter than the
    // prefix fails the comparison first, so substr never starts past its end.
    return value.compare(0, n, prefix) == 0 && ParseNumber(value.substr(n), lo, hi, number);
}

} // namespace

std::string MediaTypeKeyword(int media)
{
    if (const MediaRow *row = MediaRowOf(media))
        return row->keyword;
    return std::string(kMediaKeywordPrefix) + std::to_string(media);
}

int MediaCodeOfKeyword(int model, const std::string &keyword)
{
    // The keyword is compared with generated ones and not parsed, so "inkband-media-07" matches
    // nothing, and neither does media without a configuration on this model.
    for (int media : MediaCodesOf(model))
        if (keyword == MediaTypeKeyword(media))
            return media;
    // Failure cannot be 0 here, because 0 is the code of plain paper.
    return -1;
}

int ModelOfDriver(const char *driverName)
{
    const ModelRow *row = ModelRowOfDriver(driverName);
    return row != nullptr ? row->code : 0;
}

namespace {

// The index of value among an attribute's supported values, or -1.
int ChoiceOf(const VendorAttribute &attr, const std::string &value)
{
    std::vector<std::string> values = attr.supported();
    for (size_t i = 0; i < values.size(); i++)
        if (values[i] == value)
            return int(i);
    return -1;
}

// "A, B, C": what an attribute takes, for a refusal.
std::string Takes(const std::vector<std::string> &values)
{
    std::string takes;
    for (const std::string &value : values)
        takes += (takes.empty() ? "" : ", ") + value;
    return takes;
}

std::vector<std::string> QualityCodeValues()
{
    std::vector<std::string> values = {kQualityAutoKeyword};
    for (const QualityRow &row : kQualityTable)
        values.push_back(row.keyword);
    return values;
}

// An explicit quality code is taken as it stands (any code-N from 0 to 20,
// 20 standing for every code but 0, 5, 10 and 15); "auto" follows
// print-quality to the nearest code the media has.
bool ApplyQualityCode(const std::string &value, int, AppJobSettings *s)
{
    s->qualityFromPrintQuality = value == kQualityAutoKeyword;
    return s->qualityFromPrintQuality || NumberAfter(value, "code-", 0, 20, &s->selection.quality);
}

} // namespace

const VendorAttribute kVendorAttributes[6] = {
    {kQualityCodeAttr, VendorSyntax::kKeyword, kQualityAutoKeyword, QualityCodeValues,
     ApplyQualityCode},
    {kPlaneSetAttr, VendorSyntax::kKeyword, "set-0",
     [] { return std::vector<std::string>{"set-0", "set-1"}; },
     [](const std::string &, int choice, AppJobSettings *s) {
         s->selection.planeSet = choice == 1;
         return choice >= 0;
     }},
    {kFourPlaneAttr, VendorSyntax::kBoolean, "false",
     [] { return std::vector<std::string>{"true", "false"}; },
     [](const std::string &, int choice, AppJobSettings *s) {
         s->selection.fourPlane = choice == 0;
         return choice >= 0;
     }},
    {kBandHeightAttr, VendorSyntax::kInteger, "16",
     [] { return std::vector<std::string>{"16", "8"}; },
     [](const std::string &, int choice, AppJobSettings *s) {
         s->selection.bands = choice == 1 ? 8 : 16;
         return choice >= 0;
     }},
    {kCallSequenceAttr, VendorSyntax::kKeyword, "normal",
     [] { return std::vector<std::string>{"normal", "alternate"}; },
     [](const std::string &, int choice, AppJobSettings *s) {
         s->selection.alternate = choice == 1;
         return choice >= 0;
     }},
    // The settings record's selector; none leaves it at 10, no command.
    {kRasterModeAttr, VendorSyntax::kKeyword, "none",
     [] { return std::vector<std::string>{"none", "mode-0", "mode-1", "mode-2"}; },
     [](const std::string &v, int choice, AppJobSettings *s) {
         if (choice != 0)
             return NumberAfter(v, "mode-", 0, 2, &s->selection.rasterMode);
         s->selection.rasterMode = 10;
         return true;
     }},
};

bool AppSettingsOf(pappl_printer_t *printer, const pappl_pr_options_t *options,
                   AppJobSettings *settings, std::string *error)
{
    Selection &s = settings->selection;
    s.model = ModelOfDriver(papplPrinterGetDriverName(printer));
    if (s.model == 0) {
        *error = std::string("driver '") + papplPrinterGetDriverName(printer) + "' is not inkband's";
        return false;
    }

    std::string type = options->media.type[0] ? options->media.type : kMediaTable[0].keyword;
    s.media = MediaCodeOfKeyword(s.model, type);
    if (s.media < 0) {
        std::string takes;
        for (int media : MediaCodesOf(s.model))
            takes += (takes.empty() ? "" : ", ") + MediaTypeKeyword(media);
        *error = Refused("media-type", type, takes.c_str());
        return false;
    }

    // Each vendor attribute: the job's value, else the printer's default,
    // else the attribute's own.
    for (const VendorAttribute &attr : kVendorAttributes) {
        std::string value = VendorValue(printer, options, attr.name);
        std::string text = value.empty() ? attr.defaultValue : value;
        if (!attr.apply(text, ChoiceOf(attr, text), settings)) {
            *error = Refused(attr.name, value, Takes(attr.supported()).c_str());
            return false;
        }
    }

    // The quality code last: the print quality's code depends on the
    // media and plane set.  A selection without planes is refused.
    if (settings->qualityFromPrintQuality) {
        PrintQuality quality = options->print_quality == IPP_QUALITY_DRAFT  ? PrintQuality::kDraft
                             : options->print_quality == IPP_QUALITY_HIGH   ? PrintQuality::kHigh
                                                                            : PrintQuality::kNormal;
        s.quality = QualityCodeFor(s.model, s.media, s.planeSet, quality);
        if (s.quality < 0) {
            *error = DescribeSelection(s) + " has no plane configuration; " + SelectionsNear(s);
            return false;
        }
    }
    if (PlanesOf(s).count == 0) {
        *error = DescribeSelection(s) + " has no plane configuration; " + SelectionsNear(s);
        return false;
    }

    settings->dither = options->print_content_optimize == PAPPL_CONTENT_TEXT
                     ? DitherMethod::kOrdered : DitherMethod::kErrorDiffusion;
    return true;
}
