// separate.h -- colour separation: RGB or gray into the job's inks
//
// An ink amount is 0 (paper) to 1 (the plane's fullest level).  The inks
// of a job are named by the letters of its plane list: C M Y K, light c
// and m, R and G; a one-plane job prints K alone.
//
// A separation is a table over the input's RGB cube, made when a job starts
// by inverting the ink model (ink_model.h): each node holds the inks whose
// printed colour is the node's colour, or the nearest printable colour of
// the same hue.  Pixels between nodes are interpolated.
#ifndef INKBAND_SEPARATE_H
#define INKBAND_SEPARATE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colour_space.h"
#include "ink_model.h"

// The plane letters of a job with planeCount planes ("K" for one plane).
std::string PlaneLettersOf(int planeCount);

// What a separation is made for.
struct SeparationSetup {
    std::string letters;                 // the job's planes
    std::vector<int> levels;             // levels of each plane (empty: 6 each)
    int media = 0;                       // media code: sets the ink limit
    bool monochrome = false;             // K alone, where the job has K
    std::vector<uint8_t> inputProfile;   // ICC profile of the pixels; empty: sRGB
};

// Nodes per side of the table.
constexpr int kSeparationGrid = 17;

struct SeparationTable {
    SeparationSetup setup;
    InkSet inks;
    bool monochrome = false;     // set when K alone prints
    float darkestL = 0;          // the darkest neutral the inks print, CIELAB L*
    std::vector<float> nodes;    // [r][g][b][kMaxInks], r slowest; inks past count 0
};

// Makes the separation of setup, or takes it from the process's recent
// ones.  A profile that cannot be used falls back to sRGB with *warning.
std::shared_ptr<const SeparationTable> SeparationFor(const SeparationSetup &setup,
                                                     std::string *warning);

// True when the inks print lab as it stands, within the ink limit.
bool InksPrint(const InkSet &inks, const Lab &lab);

// Separates width pixels of one row (channels 1 gray or 3 RGB, 8 bits
// each) into one row of ink amounts per ink of table: inkRows[i][x].
void SeparateRowWith(const SeparationTable &table, const uint8_t *pixels, int channels, int width,
                     float *const *inkRows);

// Job start: from now on this thread's SeparateRow for setup.letters uses
// the separation of setup.  Returns the warning of SeparationFor, if any.
std::string UseSeparation(const SeparationSetup &setup);

// SeparateRowWith, into the halftoner's lanes (halftone.h): kMaxInks lanes
// per pixel, lane i ink i's amount as HalftoneLaneOf(amount, scale[i])
// gives it; lanes past the table's inks are paper white.
void SeparateRowLanesWith(const SeparationTable &table, const uint8_t *pixels, int channels,
                          int width, const float *scale, int16_t *lanes);

// SeparateRowWith the separation this thread last chose for letters, or
// letters' sRGB separation on plain paper with six-level planes.  Letters
// outside "CMYKcmRG" get 0.
void SeparateRow(const uint8_t *pixels, int channels, int width, const std::string &letters,
                 float *const *inkRows);
// The same into lanes, as SeparateRowLanesWith.
void SeparateRowLanes(const uint8_t *pixels, int channels, int width, const std::string &letters,
                      const float *scale, int16_t *lanes);

#endif
