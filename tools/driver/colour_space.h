// colour_space.h -- the colour conversions the driver core takes from Little CMS
//
// The ink model works in linear-light RGB on sRGB's primaries (the light
// reflected in red, green and blue, 1 for white paper); people's colours
// are CIELAB (D50 white) and their differences CIEDE2000.  Images arrive as
// sRGB unless they carry an ICC profile of their own.
#ifndef INKBAND_COLOUR_SPACE_H
#define INKBAND_COLOUR_SPACE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Lab {
    double L = 0, a = 0, b = 0;
};

// Linear-light RGB to CIELAB and back; values outside 0 .. 1 pass through
// unclipped, so colours beyond sRGB keep their place.
Lab LabOfLinear(const double rgb[3]);
void LinearOfLab(const Lab &lab, double rgb[3]);

// An 8-bit sRGB pixel as CIELAB.
Lab LabOfSrgb(uint8_t r, uint8_t g, uint8_t b);

// sRGB code value (0 .. 1) to linear light and back.
double LinearOfSrgbValue(double encoded);
double SrgbValueOfLinear(double linear);

// CIEDE2000 difference of two colours.
double DeltaE2000(const Lab &x, const Lab &y);

// Hue angle in degrees, 0 .. 360, and chroma.
double HueOf(const Lab &lab);
double ChromaOf(const Lab &lab);

// The colour space of input pixels: sRGB, or an embedded ICC profile.
class InputSpace {
public:
    // sRGB.
    InputSpace();
    ~InputSpace();
    InputSpace(const InputSpace &) = delete;
    InputSpace &operator=(const InputSpace &) = delete;

    // The RGB ICC profile of size bytes; false with *error (and sRGB kept)
    // when it cannot be read or is not an RGB input profile.
    bool SetProfile(const uint8_t *profile, size_t size, std::string *error);
    bool IsSrgb() const { return transform_ == nullptr; }
    // The pixel (each channel 0 .. 1) as CIELAB.
    Lab LabOf(const double rgb[3]) const;

private:
    void *transform_ = nullptr;   // cmsHTRANSFORM to Lab; null: sRGB
};

#endif
