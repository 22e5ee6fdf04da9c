// app_options.cpp -- IPP attributes to the settings record's fields
#include "app_options.h"

#include <cstring>
#include <memory>

#include "inkband/planes.h"

namespace {

// The refusal text for the quality code attribute in AppSettingsOf spells out the same five codes,
// so a change here has to be made there too.
constexpr int kQualityCodes[5] = {0, 5, 10, 15, 20};

// True when media has a configuration on model at some quality and plane set.
bool HasConfiguration(int model, int media)
{
    // One nonzero group among the ten combinations is enough, so media passing here may still lack
    // planes for a particular plane set or quality. AppSettingsOf checks the chosen combination
    // itself at its end.
    for (int set = 0; set < 2; set++)
        for (int q : kQualityCodes)
            if (OutputPlaneGroupOf(model, media, set, q) != 0)
                return true;
    return false;
}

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

std::vector<int> MediaCodesOf(int model)
{
    std::vector<int> codes;
    for (int c = 0; c < 18; c++) {
        // Class 0 does not read the table: its media code is fixed at 0, the one MediaTypeKeyword
        // calls "stationery".
        int media = c == 0 ? 0 : kMediaTypeOfClass[c];
        if (HasConfiguration(model, media))
            codes.push_back(media);
    }
    return codes;
}

std::string MediaTypeKeyword(int media)
{
    return media == 0 ? "stationery" : "inkband-media-" + std::to_string(media);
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
    if (driverName == nullptr)
        return 0;
    if (std::strcmp(driverName, "inkband_237") == 0)
        return 237;
    if (std::strcmp(driverName, "inkband_238") == 0)
        return 238;
    return 0;
}

bool AppSettingsOf(pappl_printer_t *printer, const pappl_pr_options_t *options,
                   AppJobSettings *settings, std::string *error)
{
    // The fields are filled in order of need: the media lookup takes the model, and the quality
    // lookup takes model, media and plane set. A refusal leaves the settings partly filled, so
    // they count only after a true return.
    Selection &s = settings->selection;
    s.model = ModelOfDriver(papplPrinterGetDriverName(printer));
    if (s.model == 0) {
        *error = std::string("driver '") + papplPrinterGetDriverName(printer) + "' is not inkband's";
        return false;
    }

    std::string type = options->media.type[0] ? options->media.type : "stationery";
    s.media = MediaCodeOfKeyword(s.model, type);
    if (s.media < 0) {
        std::string takes;
        for (int media : MediaCodesOf(s.model))
            takes += (takes.empty() ? "" : ", ") + MediaTypeKeyword(media);
        *error = Refused("media-type", type, takes.c_str());
        return false;
    }

    std::string value = VendorValue(printer, options, kPlaneSetAttr);
    // An empty value passes this test but differs from "set-1", so it selects set 0. The
    // attributes below fall back the same way: four-plane off, bands 16, the normal sequence and
    // no raster mode.
    if (value.empty() || value == "set-0" || value == "set-1")
        s.planeSet = value == "set-1";
    else {
        *error = Refused(kPlaneSetAttr, value, "set-0, set-1");
        return false;
    }

    value = VendorValue(printer, options, kFourPlaneAttr);
    if (value.empty() || value == "false" || value == "true")
        s.fourPlane = value == "true";
    else {
        *error = Refused(kFourPlaneAttr, value, "true, false");
        return false;
    }

    value = VendorValue(printer, options, kBandHeightAttr);
    if (value.empty() || value == "16" || value == "8")
        s.bands = value == "8" ? 8 : 16;
    else {
        *error = Refused(kBandHeightAttr, value, "16, 8");
        return false;
    }

    value = VendorValue(printer, options, kCallSequenceAttr);
    if (value.empty() || value == "normal" || value == "alternate")
        s.alternate = value == "alternate";
    else {
        *error = Refused(kCallSequenceAttr, value, "normal, alternate");
        return false;
    }

    value = VendorValue(printer, options, kRasterModeAttr);
    // The value for no raster mode lies outside the 0 to 2 that "mode-N" can give, so the two
    // cannot be confused.
    if (value.empty() || value == "none")
        s.rasterMode = 10;
    else if (!NumberAfter(value, "mode-", 0, 2, &s.rasterMode)) {
        *error = Refused(kRasterModeAttr, value, "none, mode-0, mode-1, mode-2");
        return false;
    }

    // An explicit quality code is taken as it stands, and a selection
    // without planes is refused; "auto" follows print-quality to the
    // nearest code this media has.
    value = VendorValue(printer, options, kQualityCodeAttr);
    if (value.empty() || value == "auto") {
        // Any print quality other than draft or high counts as normal, an unset one included.
        PrintQuality quality = options->print_quality == IPP_QUALITY_DRAFT  ? PrintQuality::kDraft
                             : options->print_quality == IPP_QUALITY_HIGH   ? PrintQuality::kHigh
                                                                            : PrintQuality::kNormal;
        s.quality = QualityCodeFor(s.model, s.media, s.planeSet, quality);
        if (s.quality < 0) {
            *error = DescribeSelection(s) + " has no plane configuration; " + SelectionsNear(s);
            return false;
        }
    } else if (!NumberAfter(value, "code-", 0, 20, &s.quality)) {
        *error = Refused(kQualityCodeAttr, value, "auto, code-0, code-5, code-10, code-15, code-20");
        return false;
    }
    // NumberAfter accepts every number from 0 to 20, so "code-7" gets this far, and the plane
    // count decides whether it can be used.
    if (PlanesOf(s).count == 0) {
        *error = DescribeSelection(s) + " has no plane configuration; " + SelectionsNear(s);
        return false;
    }

    // Only text selects ordered dither; every other content hint gets error diffusion.
    settings->dither = options->print_content_optimize == PAPPL_CONTENT_TEXT
                     ? DitherMethod::kOrdered : DitherMethod::kErrorDiffusion;
    return true;
}
