// ink_model.h -- what the printer puts on paper: the one model of its inks
//
// Both the separation (which inverts it) and the decoder's preview (which
// draws with it) take their colours from here, so that what a job asks for
// is what the preview shows.
//
// Colours are linear light in red, green and blue on sRGB's primaries, 1
// for the paper.  An ink is a filter: printed solid it passes a fraction
// of each (its transmission).  A level L of a plane with n levels covers a
// fraction of its pixel that grows a little faster than L / (n - 1): ink
// spreads into the paper (dot gain).  Where inks overlap their filters
// multiply; over an area whose inks cover fractions a_i independently the
// light is the Neugebauer mixture of every overlap, which for multiplying
// filters is the product of (1 - a_i (1 - t_i)) over the inks.
#ifndef INKBAND_INK_MODEL_H
#define INKBAND_INK_MODEL_H

#include <cstdint>
#include <string>

// Density of a light ink against its dark ink: a full light dot absorbs a
// third of the light a full dark one absorbs.
constexpr float kLightInkDensity = 1.0f / 3.0f;

constexpr int kMaxInks = 8;

// The inks of one plane configuration on one media.
struct InkSet {
    std::string letters;               // plane letters: C M Y K, light c m, R G
    int count = 0;
    int levels[kMaxInks] = {};
    float transmission[kMaxInks][3] = {};   // linear light passed by a solid print
    float paper[3] = {1.0f, 1.0f, 1.0f};    // the paper's white
    float inkLimit = 0;                // most ink an area takes, in solid prints
};

// The inks of letters, plane i printing levels[i] levels, on the media
// code media: plain paper (code 0) takes less ink than coated media.
InkSet InkSetOf(const std::string &letters, const int *levels, int media);

// The total ink plain paper and coated media take, in solid prints.
constexpr float kPlainInkLimit = 2.4f;
constexpr float kCoatedInkLimit = 2.8f;

// The fraction of its pixel that level covers in a plane of levels levels.
float LevelCoverage(int level, int levels);

// The mean coverage of an area halftoned from ink amount (0 .. 1): the
// halftoner mixes the two levels around amount in the share that keeps
// its mean, so coverage follows the levels' coverages piecewise linearly.
float AmountCoverage(float amount, int levels);

// The light reflected by an area printed with amounts[i] of ink i.
void MixAmounts(const InkSet &inks, const float *amounts, double rgb[3]);

// What one ink does to the light at each of its levels: passes[level][c]
// is the fraction of channel c a pixel printed at that level passes.
struct InkLevels {
    int levels = 0;
    float passes[256][3] = {};
};
void InkLevelsOf(const InkSet &inks, int ink, InkLevels *out);

#endif
