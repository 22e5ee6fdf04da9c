// ink_model.cpp -- the inks' colours, coverage and overlap
#include "ink_model.h"

#include <algorithm>
#include <cmath>

#include "colour_space.h"

namespace {

struct InkColour {
    char letter;
    float red, green, blue;   // a solid print on white paper, sRGB code values
};

// Process inks; light inks follow from their dark ink.  No ink is a perfect
// filter: each passes a little of every channel, so overprints stay finite.
constexpr InkColour kDarkInks[] = {
    {'C', 0.10f, 0.74f, 0.93f},
    {'M', 0.91f, 0.10f, 0.63f},
    {'Y', 0.98f, 0.93f, 0.10f},
    {'K', 0.13f, 0.13f, 0.14f},
    {'R', 0.95f, 0.05f, 0.05f},
    {'G', 0.05f, 0.75f, 0.20f},
};

// Spread of a dot into the paper at half coverage, as a fraction of its pixel.
constexpr float kDotGain = 0.10f;

} // namespace

InkSet InkSetOf(const std::string &letters, const int *levels, int media)
{
    InkSet inks;
    inks.letters = letters.substr(0, kMaxInks);
    inks.count = int(inks.letters.size());
    inks.inkLimit = media == 0 ? kPlainInkLimit : kCoatedInkLimit;
    for (int i = 0; i < inks.count; i++) {
        inks.levels[i] = std::clamp(levels[i], 2, 256);
        char letter = inks.letters[size_t(i)];
        char dark = letter == 'c' ? 'C' : letter == 'm' ? 'M' : letter;
        float *t = inks.transmission[i];
        t[0] = t[1] = t[2] = 1.0f;   // a letter without ink prints nothing
        for (const InkColour &known : kDarkInks)
            if (known.letter == dark) {
                t[0] = float(LinearOfSrgbValue(known.red));
                t[1] = float(LinearOfSrgbValue(known.green));
                t[2] = float(LinearOfSrgbValue(known.blue));
            }
        if (dark != letter)
            for (int c = 0; c < 3; c++)
                t[c] = 1.0f - kLightInkDensity * (1.0f - t[c]);
    }
    return inks;
}

float LevelCoverage(int level, int levels)
{
    float x = std::clamp(float(level) / float(std::max(1, levels - 1)), 0.0f, 1.0f);
    return x + 4.0f * kDotGain * x * (1.0f - x);
}

float AmountCoverage(float amount, int levels)
{
    float x = std::clamp(amount, 0.0f, 1.0f) * float(levels - 1);
    int below = std::min(int(x), levels - 2);
    float f = x - float(below);
    return (1.0f - f) * LevelCoverage(below, levels) + f * LevelCoverage(below + 1, levels);
}

void MixAmounts(const InkSet &inks, const float *amounts, double rgb[3])
{
    for (int c = 0; c < 3; c++)
        rgb[c] = inks.paper[c];
    for (int i = 0; i < inks.count; i++) {
        if (amounts[i] <= 0.0f)
            continue;
        double a = AmountCoverage(amounts[i], inks.levels[i]);
        for (int c = 0; c < 3; c++)
            rgb[c] *= 1.0 - a * (1.0 - inks.transmission[i][c]);
    }
}

void InkLevelsOf(const InkSet &inks, int ink, InkLevels *out)
{
    out->levels = inks.levels[ink];
    for (int level = 0; level < out->levels; level++) {
        float a = LevelCoverage(level, out->levels);
        for (int c = 0; c < 3; c++)
            out->passes[level][c] = 1.0f - a * (1.0f - inks.transmission[ink][c]);
    }
}
