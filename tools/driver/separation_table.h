// separation_table.h -- a job's separation: the table from RGB or gray to its inks
//
// An ink amount is 0 (paper) to 1 (the plane's fullest level).  The inks
// of a job are named by the letters of its plane list: C M Y K, light c
// and m, R and G; a one-plane job prints K alone.
//
// A separation is a table over the input's RGB cube, made when a job starts
// by inverting the ink model (ink_model.h): each node holds the inks whose
// printed colour is the node's colour, or the nearest printable colour of
// the same hue.  The job set-up makes it and hands it to the row work,
// which interpolates pixels between its nodes (separation_interp.h).
#ifndef INKBAND_SEPARATION_TABLE_H
#define INKBAND_SEPARATION_TABLE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

#endif
