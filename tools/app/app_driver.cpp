// app_driver.cpp -- driver data for the models of the selection table
#include "app_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app_options.h"
#include "print_job.h"
#include "png_write.h"
#include "testpage.h"

namespace {

// PAPPL's driver entry of a model row.
constexpr pappl_pr_driver_t DriverOf(const ModelRow &row)
{
    // The fields are positional: name, description, device ID, extension. A null extension means
    // that nothing is attached to the entry.
    return {row.driverName, row.label, row.deviceId, nullptr};
}

} // namespace

pappl_pr_driver_t kAppDrivers[kModelCount] = {DriverOf(kModelTable[0]), DriverOf(kModelTable[1])};
// The initialiser above is written out by hand. A larger kModelCount would still compile without
// this check and leave zeroed entries with null names at the end.
static_assert(kModelCount == 2, "one driver entry per model row");

namespace {

// PWG names of the sizes a photo inkjet takes, Letter first.
constexpr const char *kMediaSizes[] = {
    "na_letter_8.5x11in", "na_legal_8.5x14in",    "iso_a4_210x297mm",  "iso_a5_148x210mm",
    "iso_a6_105x148mm",   "na_index-4x6_4x6in",   "na_5x7_5x7in",      "oe_photo-l_3.5x5in",
    "na_govt-letter_8x10in", "jpn_hagaki_100x148mm", "na_index-5x8_5x8in",
};

// An eighth of an inch all round, in hundredths of millimetres.
constexpr int kMargin = 318;

// Ink letters of the plane lists, as supplies.
struct InkSupply {
    char letter;
    pappl_supply_color_t color;
    const char *description;
};
// AppSetSupplies reports the supplies in this order, and its local array has room for exactly
// these eight; a ninth ink needs a larger array there.
constexpr InkSupply kInks[] = {
    {'C', PAPPL_SUPPLY_COLOR_CYAN, "Cyan Ink"},
    {'M', PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Ink"},
    {'Y', PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Ink"},
    {'K', PAPPL_SUPPLY_COLOR_BLACK, "Black Ink"},
    {'c', PAPPL_SUPPLY_COLOR_LIGHT_CYAN, "Light Cyan Ink"},
    {'m', PAPPL_SUPPLY_COLOR_LIGHT_MAGENTA, "Light Magenta Ink"},
    {'R', PAPPL_SUPPLY_COLOR_MULTIPLE, "Red Ink"},
    {'G', PAPPL_SUPPLY_COLOR_GREEN, "Green Ink"},
};

// Keyword strings of the media types, alive as long as the program: PAPPL
// keeps the pointers of the driver data.
const char *MediaTypeName(int media)
{
    static std::mutex lock;
    // A fixed array never moves its strings, so a pointer from c_str() stays valid while later
    // names are added. In a growing vector, reallocation could leave earlier pointers dangling.
    // The mutex guards both the array and its count.
    static std::string names[64];
    static int used = 0;
    std::lock_guard<std::mutex> hold(lock);
    std::string name = MediaTypeKeyword(media);
    // A keyword seen before gives back its first copy, so setting up a second printer with the
    // same media adds no entries.
    for (int i = 0; i < used; i++)
        if (names[i] == name)
            return names[i].c_str();
    names[used] = name;
    return names[used++].c_str();
}

} // namespace

namespace {
// Declared ahead because AppIconPng calls it; the definition follows IconRow, which it needs.
std::string MakeIconPng(int size);
} // namespace

const std::string &AppIconPng(int size)
{
    // All three icons are drawn on the first call, and the language makes that initialisation safe
    // between threads. They are never changed afterwards, so the driver data can point straight
    // into their bytes. An icon that could not be made is an empty string.
    static const std::string icons[3] = {MakeIconPng(48), MakeIconPng(128), MakeIconPng(512)};
    // The request is rounded up to the next size held: 48 or less gives 48, 49 to 128 gives 128,
    // and anything larger gives 512.
    return icons[size <= 48 ? 0 : size <= 128 ? 1 : 2];
}

// Supplies are reported once; the printer does not tell its levels.
bool AppSetSupplies(pappl_printer_t *printer)
{
    pappl_supply_t supplies[8];
    // This function serves both as the status callback and as part of printer creation. Once
    // supplies are registered, later calls end here and leave them alone.
    if (papplPrinterGetSupplies(printer, 8, supplies) > 0)
        return true;
    int count = 0;
    for (const InkSupply &ink : kInks) {
        pappl_supply_t &s = supplies[count++];
        std::memset(&s, 0, sizeof s);
        s.color = ink.color;
        std::snprintf(s.description, sizeof s.description, "%s", ink.description);
        s.is_consumed = true;
        // In PAPPL a level of -1 stands for unknown, whereas 0 would report an empty cartridge.
        s.level = -1;
        s.type = PAPPL_SUPPLY_TYPE_INK_CARTRIDGE;
    }
    papplPrinterSetSupplies(printer, count, supplies);
    return true;
}

void AppCreateCallback(pappl_printer_t *printer, void *)
{
    AppSetSupplies(printer);
}

namespace {

// Row y of the icon: a frame of a sixteenth of the size, then four bars.
void IconRow(int size, int y, uint8_t *rgb)
{
    static constexpr uint8_t kBars[4][3] = {{0, 174, 239}, {236, 0, 140}, {255, 242, 0}, {0, 0, 0}};
    // Size 48 gives a frame of 3 pixels and an inner width of 42. The lower bound of 1 keeps a
    // frame on icons under 16 pixels.
    const int frame = std::max(1, size / 16);
    const int inner = size - 2 * frame;
    for (int x = 0; x < size; x++) {
        uint8_t *px = rgb + 3 * x;
        if (x < frame || x >= size - frame || y < frame || y >= size - frame) {
            px[0] = px[1] = px[2] = 0;
            continue;
        }
        // Multiplying before dividing spreads the rounding over the bars. At size 48, x = 24 is 21
        // pixels inside the frame, and 21 * 4 / 42 gives bar 2, whose left edge is 2 * 42 / 4 =
        // 21, so `within` is 0.
        const int bar = (x - frame) * 4 / inner;
        const int within = (x - frame) - bar * inner / 4;
        // White separates the bars: a strip at the left of each, and a band one frame high below
        // the top frame and above the bottom one. At size 48 the strip covers `within` values 0
        // and 1, and the bands are rows 3 to 5 and 42 to 44.
        const bool gap = within < frame / 2 + 1 || y < 2 * frame || y >= size - 2 * frame;
        for (int c = 0; c < 3; c++)
            px[c] = gap ? 255 : kBars[bar][c];
    }
}

std::string MakeIconPng(int size)
{
    char *data = nullptr;
    size_t length = 0;
    FILE *file = open_memstream(&data, &length);
    if (file == nullptr)
        return {};
    std::string error;
    PngWriter png;
    std::vector<uint8_t> row(size_t(size) * 3);
    bool ok = png.Begin(file, size, size, 3, &error);
    for (int y = 0; ok && y < size; y++) {
        IconRow(size, y, row.data());
        ok = png.WriteRow(row.data(), &error);
    }
    // Finish stands first so that it runs even after a failed row; the earlier failure still makes
    // the result false.
    ok = png.Finish(&error) && ok;
    // A memory stream settles `data` and `length` only on a flush or close, so the close has to
    // come before the copy. The buffer belongs to the caller, hence the free once it has been
    // copied.
    std::fclose(file);
    std::string out = ok ? std::string(data, length) : std::string();
    std::free(data);
    return out;
}

// "Print Test Page": the driver core's built-in test page on the default
// media's paper (A4 when that is A4, Letter otherwise), written as a PNG
// into the spool directory, where the job takes it (PAPPL 1.3.1 prints a
// spooled file only through a filter, and has none for PWG raster) and
// PAPPL removes it with the job.
const char *TestPageCallback(pappl_printer_t *printer, char *buffer, size_t size)
{
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    // Only the seven characters of the prefix count, so a name such as iso_a5_148x210mm falls
    // through to Letter.
    const bool a4 = std::strncmp(data.media_default.size_name, "iso_a4_", 7) == 0;
    const TestPage page = TestPageOf(a4 ? PaperSize::kA4 : PaperSize::kLetter);
    // This call also writes the file's path into `buffer`, which is later unlinked on failure or
    // returned on success.
    int fd = papplPrinterOpenFile(printer, buffer, size, nullptr, "testpage", "png", "w");
    FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "The test page cannot be written: %s",
                        std::strerror(errno));
        // fdopen takes over the descriptor only when it succeeds; if it failed, the descriptor is
        // still open and must be closed here.
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    std::string error;
    PngWriter png;
    std::vector<uint8_t> row(size_t(page.width) * 3);
    bool ok = png.Begin(file, page.width, page.height, 3, &error);
    for (int y = 0; ok && y < page.height; y++) {
        TestPageRow(page, y, row.data());
        ok = png.WriteRow(row.data(), &error);
    }
    ok = ok && png.Finish(&error);
    // fclose stands first so that the file is closed on every path. Its result counts too, because
    // buffered bytes may fail to reach the disk only at this point.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "The test page could not be written: %s",
                        error.c_str());
        unlink(buffer);
        return nullptr;
    }
    return buffer;
}

// The printer has no display or light of its own to use: identify is logged.
void IdentifyCallback(pappl_printer_t *printer, pappl_identify_actions_t, const char *message)
{
    // The message may be null, which must not reach a %s conversion.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify: %s", message ? message : "");
}

// A vendor attribute's -supported and -default on the printer.
void AddVendorAttribute(ipp_t *attrs, const VendorAttribute &attr)
{
    std::string supported = std::string(attr.name) + "-supported";
    std::string def = std::string(attr.name) + "-default";
    std::vector<std::string> values = attr.supported();
    switch (attr.syntax) {
    case VendorSyntax::kKeyword: {
        // The list only borrows pointers from `values`, which therefore has to stay unchanged
        // until the attribute has been added.
        std::vector<const char *> list;
        for (const std::string &value : values)
            list.push_back(value.c_str());
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), int(list.size()),
                      nullptr, list.data());
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, def.c_str(), nullptr,
                     attr.defaultValue);
        break;
    }
    case VendorSyntax::kBoolean:
        // A boolean's -supported says that it can be set at all.
        ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
        // Only the exact text "true" gives a true default; any other text gives false.
        ippAddBoolean(attrs, IPP_TAG_PRINTER, def.c_str(),
                      std::strcmp(attr.defaultValue, "true") == 0);
        break;
    // Table values are held as text. std::stoi throws on text that does not begin with a number,
    // so both the supported values and the default of an integer attribute must be numeric.
    case VendorSyntax::kInteger: {
        std::vector<int> list;
        for (const std::string &value : values)
            list.push_back(std::stoi(value));
        ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, supported.c_str(),
                       int(list.size()), list.data());
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, def.c_str(),
                      std::stoi(attr.defaultValue));
        break;
    }
    }
}

} // namespace

bool AppDriverCallback(pappl_system_t *system, const char *driverName, const char *, const char *,
                       pappl_pr_driver_data_t *data, ipp_t **attrs, void *)
{
    int model = ModelOfDriver(driverName);
    // Model code 0 marks a name outside the table. Returning here leaves both `data` and `attrs`
    // untouched.
    if (model == 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver '%s'.", driverName);
        return false;
    }

    data->rstartjob_cb = AppStartJob;
    data->rstartpage_cb = AppStartPage;
    data->rwriteline_cb = AppWriteLine;
    data->rendpage_cb = AppEndPage;
    data->rendjob_cb = AppEndJob;
    data->printfile_cb = AppPrintStream;
    data->status_cb = AppSetSupplies;
    data->identify_cb = IdentifyCallback;
    data->testpage_cb = TestPageCallback;
    for (int i = 0; i < 3; i++) {
        // Binding by reference matters: `data` must point into the lasting icon string, not into a
        // local copy that ends with this pass of the loop.
        const std::string &icon = AppIconPng(i == 0 ? 48 : i == 1 ? 128 : 512);
        data->icons[i].data = icon.data();
        data->icons[i].datalen = icon.size();
    }
    // AppMimeCallback answers with this same type, which ties a recognised ready-made stream to
    // printfile_cb; raster jobs go through the five callbacks set first.
    data->format = kInkbandStreamType;

    std::snprintf(data->make_and_model, sizeof data->make_and_model, "Inkband %d", model);
    data->ppm = 5;
    data->ppm_color = 5;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO;
    data->has_supplies = true;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR
                          | PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_AUTO;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 600;
    data->x_default = data->y_default = 600;

    // An eighth of an inch is 3.175 mm, or 317.5 hundredths, rounded up to 318. The default media
    // below repeats the same margins.
    data->left_right = kMargin;
    data->bottom_top = kMargin;
    data->num_media = int(sizeof kMediaSizes / sizeof kMediaSizes[0]);
    for (int i = 0; i < data->num_media; i++)
        data->media[i] = kMediaSizes[i];
    data->num_source = 1;
    data->source[0] = "main";

    std::vector<int> media = MediaCodesOf(model);
    data->num_type = int(media.size());
    for (size_t i = 0; i < media.size(); i++)
        data->type[i] = MediaTypeName(media[i]);

    pappl_media_col_t &def = data->media_default;
    std::memset(&def, 0, sizeof def);
    // PWG sizes are in hundredths of millimetres, as PAPPL's are, so they are copied unscaled:
    // Letter is 21590 by 27940.
    pwg_media_t *letter = pwgMediaForPWG(kMediaSizes[0]);
    def.size_width = letter->width;
    def.size_length = letter->length;
    def.bottom_margin = def.top_margin = kMargin;
    def.left_margin = def.right_margin = kMargin;
    std::snprintf(def.size_name, sizeof def.size_name, "%s", kMediaSizes[0]);
    std::snprintf(def.source, sizeof def.source, "main");
    std::snprintf(def.type, sizeof def.type, "%s", kMediaTable[0].keyword);
    // This copies the whole structure, so it must follow the last assignment to `def`. The single
    // entry matches the single source, "main".
    data->media_ready[0] = def;

    *attrs = ippNew();
    data->num_vendor = 0;
    for (const VendorAttribute &attr : kVendorAttributes) {
        // The bare name goes into the vendor list, and AddVendorAttribute files the matching
        // -supported and -default under it. Both must use the same name for PAPPL to connect them.
        data->vendor[data->num_vendor++] = attr.name;
        AddVendorAttribute(*attrs, attr);
    }

    // What IPP Everywhere clients ask for beyond PAPPL's own attributes.
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
                 nullptr, "auto");
    const char *intents[2] = {"auto", "perceptual"};
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", 2,
                  nullptr, intents);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back",
                 nullptr, "normal");
    return true;
}

const char *AppAutoAddCallback(const char *, const char *, const char *deviceId, void *)
{
    if (deviceId == nullptr)
        return nullptr;
    cups_option_t *pairs = nullptr;
    int count = papplDeviceParseID(deviceId, &pairs);
    // The long key is tried first and the short one only when it is absent. The values found point
    // into `pairs`, so that list may be freed only after the comparisons; the driver name returned
    // comes from the model table and outlives it.
    const char *make = cupsGetOption("MANUFACTURER", count, pairs);
    if (make == nullptr)
        make = cupsGetOption("MFG", count, pairs);
    const char *model = cupsGetOption("MODEL", count, pairs);
    if (model == nullptr)
        model = cupsGetOption("MDL", count, pairs);
    const char *driver = nullptr;
    // The make matches in any letter case, but the model must equal the row's code in plain
    // decimal: for a code of 237, "237" matches and "Inkband 237" does not.
    if (make != nullptr && model != nullptr && strcasecmp(make, "Inkband") == 0)
        for (const ModelRow &row : kModelTable)
            if (std::to_string(row.code) == model)
                driver = row.driverName;
    cupsFreeOptions(count, pairs);
    return driver;
}

const char *AppMimeCallback(const unsigned char *header, size_t size, void *)
{
    // Every page of the stream starts with its preamble, ESC ( I.
    static const unsigned char kPreamble[] = {0x1b, '(', 'I', 0x01, 0x00, 0x01};
    // The size is tested first so that memcmp never reads beyond a header shorter than the six
    // preamble bytes. A null answer means the data was not recognised here.
    if (size >= sizeof kPreamble && std::memcmp(header, kPreamble, sizeof kPreamble) == 0)
        return kInkbandStreamType;
    return nullptr;
}
