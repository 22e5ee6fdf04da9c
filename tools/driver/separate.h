// separate.h -- colour separation: RGB or gray into the job's inks
//
// An ink amount is 0 (paper) to 1 (the plane's fullest level).  The inks
// of a job are named by the letters of its plane list: C M Y K, light c
// and m, R and G; a one-plane job prints K alone.
#ifndef INKBAND_SEPARATE_H
#define INKBAND_SEPARATE_H

#include <cstdint>
#include <string>

// The plane letters of a job with planeCount planes ("K" for one plane).
std::string PlaneLettersOf(int planeCount);

// Density of a light ink against its dark ink: a full light dot prints a
// third of the tone of a full dark one.
constexpr float kLightInkDensity = 1.0f / 3.0f;

// Separates width pixels of one row (channels 1 gray or 3 RGB, 8 bits each)
// into one row of ink amounts per letter of letters: inkRows[i][x] is the
// amount of ink letters[i] at pixel x.  Letters outside "CMYKcmRG" get 0.
void SeparateRow(const uint8_t *pixels, int channels, int width, const std::string &letters,
                 float *const *inkRows);

#endif
