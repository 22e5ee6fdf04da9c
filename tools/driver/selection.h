// selection.h -- the job's selection, as the settings record carries it
//
// The same options name a job for printing and for decoding: the stream
// does not say how its planes were packed, so the decoder must be told.
#ifndef INKBAND_SELECTION_H
#define INKBAND_SELECTION_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "inkband/output.h"
#include "selection_table.h"

struct Selection {
    int model = kDefaultModel;
    int media = 0;
    int quality = 0;
    bool planeSet = false;    // plane set 1
    bool fourPlane = false;
    int bands = 16;           // 8 puts the band key to 300
    bool alternate = false;   // alternate call sequence; also 8-line bands
    int rasterMode = 10;      // 10: the page preamble carries no raster mode
};

// What a selection's plane group means to the driver core.
struct JobPlanes {
    int count = 0;            // 0: the selection has no configuration
    int group = 0;
    int bits = 0;             // bits per pixel, the same for every plane
    std::string letters;      // plane list letters, plane 0 first
    int levels[8] = {};
    int packing[8] = {};      // 0 none, 1 five-level, 2 six-level
};

JobPlanes PlanesOf(const Selection &selection);

// The settings record that asks the module for this selection.
OutputSettings SettingsOf(const Selection &selection);

// "model 238, media 0, plane set 0, quality 0"
std::string DescribeSelection(const Selection &selection);

// For a refused selection: which selections near it exist, in one line.
std::string SelectionsNear(const Selection &selection);

// The row of model code, or null when there is no such model.
const ModelRow *ModelRowOf(int model);
// The row of a driver name of the printer application, or null.
const ModelRow *ModelRowOfDriver(const char *driverName);
// The model codes joined by sep: "237|238".
std::string ModelChoices(const char *sep);

// The row of a media code that the table lists (0 for plain paper), or null.
const MediaRow *MediaRowOf(int media);
// True when media has a configuration on model at some quality and plane set.
bool MediaHasPlanes(int model, int media);
// The media codes that have a configuration on model, by class: plain paper first.
std::vector<int> MediaCodesOf(int model);

// The row of a print quality.
const PrintQualityRow &PrintQualityRowOf(PrintQuality quality);

// The quality code that prints quality on model, media and plane set, or -1
// when that media has no configuration at any quality.
int QualityCodeFor(int model, int media, bool planeSet, PrintQuality quality);

// The selection nearest to wanted that has a configuration: the same media at
// the nearest quality code (the same plane set first), then plain paper.
// Other fields are kept.  False when the model has none (leaves *found as it was).
bool NearestSelection(const Selection &wanted, Selection *found);

// A value typed for a selection field (or a page size): a decimal number
// from lo to hi and nothing else.  False leaves *value as it was.
bool ParseNumber(const std::string &text, long lo, long hi, int *value);

// Prints every selection that has a configuration, one per row.
void ListConfigs(FILE *out);

#endif
