// testpage.cpp -- the test page's sections, each a function of its rows
#include "testpage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kDpi = 600;
constexpr int kMargin = kDpi / 4;   // quarter-inch margins on every side

// Row ranges of the sections, top to bottom.  The gaps between them are
// several bands tall, so the printer gets skips rather than blank bands.
constexpr int kTitleTop = kMargin, kTitleScale = 12;
constexpr int kSubtitleTop = 270, kSubtitleScale = 4;
constexpr int kRampTop = 700, kRampHeight = 180, kRampPitch = 220, kRampCount = 8;
constexpr int kPatchTop = 3100, kPatchSize = 500;
constexpr int kLinesTop = 3800, kLinesHeight = 600;
constexpr int kTextTop = 4500, kTextLines = 22, kTextScale = 3, kTextPitch = 36;
constexpr int kPhotoTop = 5400, kPhotoHeight = 900;

// ---- a 5 x 7 font for the title and the text lines --------------------

struct Glyph {
    char ch;
    uint8_t rows[7];   // bit 4 is the leftmost column
};

constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
};

// Row r (0 to 6) of the glyph of ch; 0 for a space or an unknown character.
uint8_t GlyphRow(char ch, int r)
{
    for (const Glyph &g : kFont)
        if (g.ch == ch)
            return g.rows[r];
    return 0;
}

void SetPixel(uint8_t *rgb, int x, const uint8_t colour[3])
{
    std::memcpy(rgb + 3 * x, colour, 3);
}

// Draws row dy (0 .. 7 * scale - 1) of text set at column left, one glyph
// cell (6 x 7 font pixels of scale x scale) per character.
void TextRow(const char *text, int left, int scale, int dy, int width, const uint8_t colour[3],
             uint8_t *rgb)
{
    int r = dy / scale;
    if (r < 0 || r > 6)
        return;
    for (int i = 0; text[i] != 0; i++) {
        uint8_t bits = GlyphRow(text[i], r);
        for (int col = 0; col < 5; col++) {
            if (!(bits & (0x10 >> col)))
                continue;
            int x0 = left + (6 * i + col) * scale;
            for (int x = x0; x < x0 + scale && x < width; x++)
                if (x >= 0)
                    SetPixel(rgb, x, colour);
        }
    }
}

constexpr uint8_t kBlack[3] = {0, 0, 0};

// ---- sections ------------------------------------------------------------

void TitleRows(const TestPage &page, int y, uint8_t *rgb)
{
    static const char kTitle[] = "INKBAND TEST PAGE";
    int titleWidth = int(sizeof kTitle - 1) * 6 * kTitleScale;
    TextRow(kTitle, (page.width - titleWidth) / 2, kTitleScale, y - kTitleTop, page.width, kBlack,
            rgb);
    const char *subtitle = page.paper == PaperSize::kA4
        ? "A4, 600 DPI: RAMPS, PATCHES, FINE LINES, TEXT, PHOTO FIELD"
        : "LETTER, 600 DPI: RAMPS, PATCHES, FINE LINES, TEXT, PHOTO FIELD";
    int subtitleWidth = int(std::strlen(subtitle)) * 6 * kSubtitleScale;
    TextRow(subtitle, (page.width - subtitleWidth) / 2, kSubtitleScale, y - kSubtitleTop,
            page.width, kBlack, rgb);
}

// Ramps from paper to full colour, left to right: cyan, magenta, yellow,
// black, red, green, blue, then black in 17 steps.
void RampRow(const TestPage &page, int ramp, uint8_t *rgb)
{
    static const uint8_t kFull[7][3] = {
        {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0},
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
    };
    int span = page.width - 2 * kMargin;
    for (int x = kMargin; x < page.width - kMargin; x++) {
        float t = float(x - kMargin) / float(span - 1);
        if (ramp == 7)
            t = std::floor(t * 16.0f + 0.5f) / 16.0f;
        const uint8_t *full = kFull[ramp == 7 ? 3 : ramp];
        for (int c = 0; c < 3; c++)
            rgb[3 * x + c] = uint8_t(std::lround(255.0f + t * float(full[c] - 255)));
    }
}

// Solid patches of every ink colour and a half-tone gray.
void PatchRow(const TestPage &page, uint8_t *rgb)
{
    static const uint8_t kPatch[8][3] = {
        {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0},
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128},
    };
    int pitch = (page.width - 2 * kMargin) / 8;
    for (int p = 0; p < 8; p++) {
        int left = kMargin + p * pitch + (pitch - kPatchSize) / 2;
        for (int x = left; x < left + kPatchSize; x++)
            SetPixel(rgb, x, kPatch[p]);
    }
}

// Fine lines: one-pixel horizontals at widening pitch on the left, one-
// pixel verticals on the right, crossing diagonals and rings in between.
void LinesRow(const TestPage &page, int dy, uint8_t *rgb)
{
    static const uint8_t kCyan[3] = {0, 255, 255}, kMagenta[3] = {255, 0, 255};
    int third = (page.width - 2 * kMargin) / 3;
    int leftEnd = kMargin + third - 50, rightStart = kMargin + 2 * third + 50;

    int pitch = 2 + dy / 100;   // 2 to 7 pixels between lines, a block each
    if (dy % pitch == 0)
        for (int x = kMargin; x < leftEnd; x++)
            SetPixel(rgb, x, kBlack);

    for (int x = rightStart; x < page.width - kMargin; x++) {
        int vpitch = 2 + (x - rightStart) / 250;
        if ((x - rightStart) % vpitch == 0)
            SetPixel(rgb, x, kBlack);
    }

    int cx = kMargin + third + third / 2, cy = kLinesHeight / 2;
    for (int x = leftEnd + 50; x < rightStart - 50; x++) {
        int u = x - cx, v = dy - cy;
        if ((u - v) % 24 == 0 || (u + v) % 24 == 0)
            SetPixel(rgb, x, kCyan);
        int ring = int(std::lround(std::sqrt(float(u * u + v * v))));
        if (ring % 20 == 0 && ring < kLinesHeight / 2)
            SetPixel(rgb, x, kMagenta);
    }
}

// Text-like lines of made-up words; every fifth word in a colour.
void TextLinesRow(const TestPage &page, int dy, uint8_t *rgb)
{
    static const uint8_t kColours[3][3] = {{0, 0, 160}, {180, 0, 0}, {0, 110, 0}};
    int line = dy / kTextPitch, inLine = dy % kTextPitch;
    if (line >= kTextLines || inLine >= 7 * kTextScale)
        return;
    int cells = (page.width - 2 * kMargin) / (6 * kTextScale);
    uint32_t seed = uint32_t(line) * 2654435761u + 12345u;
    auto next = [&seed]() { seed = seed * 1664525u + 1013904223u; return seed >> 16; };
    char word[16];
    int cell = 0, words = 0;
    while (cell < cells) {
        int length = 2 + int(next() % 8);
        if (cell + length > cells)
            break;
        for (int i = 0; i < length; i++)
            word[i] = char('A' + next() % 26);
        word[length] = 0;
        const uint8_t *colour = words % 5 == 4 ? kColours[words / 5 % 3] : kBlack;
        TextRow(word, kMargin + cell * 6 * kTextScale, kTextScale, inLine, page.width, colour, rgb);
        cell += length + 1;
        words++;
    }
}

// A photo-like field: hue across the page, from pale at the top through
// full colour to dark at the bottom.
void PhotoRow(const TestPage &page, int dy, uint8_t *rgb)
{
    float lightness = 1.0f - float(dy) / float(kPhotoHeight - 1);
    int span = page.width - 2 * kMargin;
    for (int x = kMargin; x < page.width - kMargin; x++) {
        float hue = 6.0f * float(x - kMargin) / float(span);
        float channel[3];
        for (int c = 0; c < 3; c++) {
            // Each channel is a trapezoid over the hue circle.
            float h = std::fmod(hue + 6.0f - 2.0f * float(c), 6.0f);
            channel[c] = std::clamp(std::fabs(h - 3.0f) - 1.0f, 0.0f, 1.0f);
        }
        for (int c = 0; c < 3; c++) {
            float v = lightness > 0.5f
                ? channel[c] + (1.0f - channel[c]) * (lightness - 0.5f) * 2.0f
                : channel[c] * lightness * 2.0f;
            rgb[3 * x + c] = uint8_t(std::lround(v * 255.0f));
        }
    }
}

} // namespace

TestPage TestPageOf(PaperSize paper)
{
    TestPage page;
    page.paper = paper;
    if (paper == PaperSize::kA4) {
        page.width = 4961;    // 210 mm
        page.height = 7016;   // 297 mm
    } else {
        page.width = 5100;    // 8.5 in
        page.height = 6600;   // 11 in
    }
    return page;
}

void TestPageRow(const TestPage &page, int y, uint8_t *rgb)
{
    std::memset(rgb, 255, size_t(page.width) * 3);
    if (y >= kTitleTop && y < kSubtitleTop + 7 * kSubtitleScale) {
        TitleRows(page, y, rgb);
    } else if (y >= kRampTop && y < kRampTop + kRampCount * kRampPitch) {
        int ramp = (y - kRampTop) / kRampPitch;
        if ((y - kRampTop) % kRampPitch < kRampHeight)
            RampRow(page, ramp, rgb);
    } else if (y >= kPatchTop && y < kPatchTop + kPatchSize) {
        PatchRow(page, rgb);
    } else if (y >= kLinesTop && y < kLinesTop + kLinesHeight) {
        LinesRow(page, y - kLinesTop, rgb);
    } else if (y >= kTextTop && y < kTextTop + kTextLines * kTextPitch) {
        TextLinesRow(page, y - kTextTop, rgb);
    } else if (y >= kPhotoTop && y < kPhotoTop + kPhotoHeight) {
        PhotoRow(page, y - kPhotoTop, rgb);
    }
}
