// separate_baseline.cpp -- the earlier separation formulas
//
// With R, G, B the pixel's values divided by 255 (gray: R = G = B):
//
// One plane (K only):
//     K = 1 - (0.299 R + 0.587 G + 0.114 B)             (luma as black)
//
// Four planes and more start from CMY and take the black out of them:
//     c = 1 - R,  m = 1 - G,  y = 1 - B,  k = min(c, m, y)
//     K = k * k                 black enters gently in the light tones, where
//                               its dots would show, and is full at solid black
//     C = c - K,  M = m - K,  Y = y - K       (under-colour removal)
//
// With a red plane (seven and eight planes) red ink prints the part of M
// and Y that no cyan dulls; with a green plane, green ink the part of C and
// Y that no magenta dulls (red first, green from what red left):
//     R = max(0, min(M, Y) - C),  M -= R,  Y -= R
//     G = max(0, min(C, Y) - M),  C -= G,  Y -= G
//
// With light planes (six planes and more) each of C and M is split into
// dark and light ink, with d = 1/3 (a full light dot prints a third of the
// tone of a full dark one), so that the printed tone
// dark + d * light equals the wanted tone T:
//     dark  = max(0, (T - d) / (1 - d))
//     light = min(1, (T - dark) / d)
// Up to tone d only light ink prints; above it dark ink takes over while
// light ink fades out, and dark + light never exceeds 1.
#include "separate_baseline.h"

#include <algorithm>

namespace {

struct InkAmounts {
    float C, M, Y, K, c, m, R, G;
};

// Dark and light ink for tone t (formula at the top of the file).
inline void SplitLight(float t, float *dark, float *light)
{
    constexpr float d = 1.0f / 3.0f;   // a full light dot prints a third of the tone
    *dark = std::max(0.0f, (t - d) / (1.0f - d));
    *light = std::min(1.0f, (t - *dark) / d);
}

InkAmounts SeparatePixel(float r, float g, float b, bool hasRed, bool hasGreen, bool hasLight)
{
    InkAmounts ink = {};
    float c = 1.0f - r, m = 1.0f - g, y = 1.0f - b;
    float k = std::min({c, m, y});
    ink.K = k * k;
    ink.C = c - ink.K;
    ink.M = m - ink.K;
    ink.Y = y - ink.K;
    if (hasRed) {
        ink.R = std::max(0.0f, std::min(ink.M, ink.Y) - ink.C);
        ink.M -= ink.R;
        ink.Y -= ink.R;
    }
    if (hasGreen) {
        ink.G = std::max(0.0f, std::min(ink.C, ink.Y) - ink.M);
        ink.C -= ink.G;
        ink.Y -= ink.G;
    }
    if (hasLight) {
        SplitLight(ink.C, &ink.C, &ink.c);
        SplitLight(ink.M, &ink.M, &ink.m);
    }
    return ink;
}

} // namespace

void BaselineSeparateRow(const uint8_t *pixels, int channels, int width, const std::string &letters,
                 float *const *inkRows)
{
    constexpr float kScale = 1.0f / 255.0f;
    size_t planes = letters.size();
    if (planes == 1 && letters[0] == 'K') {
        for (int x = 0; x < width; x++) {
            const uint8_t *p = pixels + size_t(x) * channels;
            float luma = channels == 1 ? p[0] * kScale
                       : (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) * kScale;
            inkRows[0][x] = std::clamp(1.0f - luma, 0.0f, 1.0f);
        }
        return;
    }
    bool hasRed = letters.find('R') != std::string::npos;
    bool hasGreen = letters.find('G') != std::string::npos;
    bool hasLight = letters.find_first_of("cm") != std::string::npos;
    for (int x = 0; x < width; x++) {
        const uint8_t *p = pixels + size_t(x) * channels;
        float r = p[0] * kScale;
        float g = channels == 1 ? r : p[1] * kScale;
        float b = channels == 1 ? r : p[2] * kScale;
        InkAmounts ink = SeparatePixel(r, g, b, hasRed, hasGreen, hasLight);
        for (size_t i = 0; i < planes; i++) {
            float v = 0.0f;
            switch (letters[i]) {
            case 'C': v = ink.C; break;
            case 'M': v = ink.M; break;
            case 'Y': v = ink.Y; break;
            case 'K': v = ink.K; break;
            case 'c': v = ink.c; break;
            case 'm': v = ink.m; break;
            case 'R': v = ink.R; break;
            case 'G': v = ink.G; break;
            default: break;
            }
            inkRows[i][x] = std::clamp(v, 0.0f, 1.0f);
        }
    }
}
