// app_options.h -- the job's selection from its IPP attributes
//
// The model comes with the printer's driver; every other field of the
// selection is a job attribute with a printer default.  IPP has words for
// two of them: media-type (plain paper is "stationery", every other media
// code "inkband-media-N") and print-quality (draft, normal, high, turned
// into a quality code the media has).  The rest are vendor attributes,
// named here once for the driver, the job and the web interface.
#ifndef INKBAND_APP_OPTIONS_H
#define INKBAND_APP_OPTIONS_H

#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "halftone.h"
#include "selection.h"

// Vendor attributes, each with -default and -supported on the printer.
constexpr const char *kQualityCodeAttr = "inkband-quality-code";    // auto, code-N
constexpr const char *kPlaneSetAttr = "inkband-plane-set";          // set-0, set-1
constexpr const char *kFourPlaneAttr = "inkband-four-plane";        // boolean
constexpr const char *kBandHeightAttr = "inkband-band-height";      // 16, 8
constexpr const char *kCallSequenceAttr = "inkband-call-sequence";  // normal, alternate
constexpr const char *kRasterModeAttr = "inkband-raster-mode";      // none, mode-0 .. mode-2

// How a vendor attribute's values are written in IPP.
enum class VendorSyntax { kKeyword, kBoolean, kInteger };

struct AppJobSettings;

// A vendor attribute: what the printer offers (its -supported values and
// its -default, as text) and how a value goes into the job's settings.  The
// driver's attributes and the job's reading of them come from these rows.
struct VendorAttribute {
    const char *name;
    VendorSyntax syntax;
    const char *defaultValue;
    // The values it takes, as text: the -supported values (a boolean's
    // -supported is the single value true) and what a refusal names.
    std::vector<std::string> (*supported)();
    // Puts value, choice choice of the supported values (-1: none of
    // them), into *settings; false when the attribute does not take it.
    bool (*apply)(const std::string &value, int choice, AppJobSettings *settings);
};

// Every vendor attribute, in the order of the driver data's vendor list.
extern const VendorAttribute kVendorAttributes[6];

// "stationery" for plain paper, "inkband-media-N" for the others.
std::string MediaTypeKeyword(int media);

// The media code of a media-type keyword that model prints on, or -1.
int MediaCodeOfKeyword(int model, const std::string &keyword);

struct AppJobSettings {
    Selection selection;
    DitherMethod dither = DitherMethod::kErrorDiffusion;
    bool qualityFromPrintQuality = true;    // "auto": print-quality picks the code
};

// The settings of a job on printer from its print options: the job's own
// attributes, else the printer's defaults.  False with *error naming the
// attribute and what the printer takes instead.
bool AppSettingsOf(pappl_printer_t *printer, const pappl_pr_options_t *options,
                   AppJobSettings *settings, std::string *error);

// The model of a driver name ("inkband_238"), or 0.
int ModelOfDriver(const char *driverName);

#endif
