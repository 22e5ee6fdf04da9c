// ink_preview.cpp -- inks as filters on paper
//
// Each ink passes a fraction of the light in red, green and blue (its
// colour at full coverage on white paper).  A pixel covered a fraction a
// by an ink of transmission t passes 1 - a (1 - t) of the light, and the
// inks of a pixel multiply.  A level L of a plane with n levels covers
// L / (n - 1) of its pixel.
#include "ink_preview.h"

#include <algorithm>
#include <vector>

#include "separate.h"

namespace {

struct InkColour {
    char letter;
    float red, green, blue;   // fraction of light passed at full coverage
};

// Process inks as sRGB on white; light inks follow from their dark ink.
constexpr InkColour kDarkInks[] = {
    {'C', 0.00f, 0.68f, 0.94f},
    {'M', 0.93f, 0.00f, 0.55f},
    {'Y', 1.00f, 0.95f, 0.00f},
    {'K', 0.14f, 0.12f, 0.13f},
    {'R', 0.93f, 0.11f, 0.14f},
    {'G', 0.00f, 0.65f, 0.32f},
};

InkColour ColourOf(char letter)
{
    char dark = letter == 'c' ? 'C' : letter == 'm' ? 'M' : letter;
    InkColour ink = {letter, 1.0f, 1.0f, 1.0f};
    for (const InkColour &known : kDarkInks)
        if (known.letter == dark)
            ink = known;
    if (dark != letter) {
        constexpr float d = kLightInkDensity;
        ink.red = 1.0f - d * (1.0f - ink.red);
        ink.green = 1.0f - d * (1.0f - ink.green);
        ink.blue = 1.0f - d * (1.0f - ink.blue);
    }
    return ink;
}

} // namespace

void PreviewRow(const std::string &letters, const int *levels, const uint8_t *const *planeRows,
                int width, uint8_t *rgb)
{
    std::vector<float> light(size_t(width) * 3, 1.0f);
    for (size_t i = 0; i < letters.size(); i++) {
        if (planeRows[i] == nullptr || levels[i] < 2)
            continue;
        InkColour ink = ColourOf(letters[i]);
        float perLevel = 1.0f / float(levels[i] - 1);
        for (int x = 0; x < width; x++) {
            int level = planeRows[i][x];
            if (level == 0)
                continue;
            float a = std::min(1.0f, float(level) * perLevel);
            light[3 * x] *= 1.0f - a * (1.0f - ink.red);
            light[3 * x + 1] *= 1.0f - a * (1.0f - ink.green);
            light[3 * x + 2] *= 1.0f - a * (1.0f - ink.blue);
        }
    }
    for (size_t i = 0; i < light.size(); i++)
        rgb[i] = uint8_t(light[i] * 255.0f + 0.5f);
}
