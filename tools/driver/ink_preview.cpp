// ink_preview.cpp -- every pixel's inks multiplied on the paper, then sRGB
//
// Each pixel is drawn as the model prints it: the filters of its inks at
// their levels over the paper's white, in linear light, encoded as sRGB.
// The eye (or a scaled-down view) averages the pixels into the area's tone.
#include "ink_preview.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "colour_space.h"
#include "ink_model.h"

namespace {

// Linear light to 8-bit sRGB, finely enough that no two steps merge.
constexpr int kEncodeSteps = 4096;

const std::array<uint8_t, kEncodeSteps + 1> &EncodeTable()
{
    static const std::array<uint8_t, kEncodeSteps + 1> table = [] {
        std::array<uint8_t, kEncodeSteps + 1> t{};
        for (int i = 0; i <= kEncodeSteps; i++)
            t[size_t(i)] = uint8_t(std::clamp(SrgbValueOfLinear(double(i) / kEncodeSteps), 0.0, 1.0)
                                   * 255.0 + 0.5);
        return t;
    }();
    return table;
}

// The levels of the last configuration drawn on this thread.
struct PreviewInks {
    std::string letters;
    std::vector<int> levels;
    std::vector<InkLevels> inks;
    float paper[3] = {1.0f, 1.0f, 1.0f};
};

const PreviewInks &InksFor(const std::string &letters, const int *levels)
{
    thread_local PreviewInks cached;
    std::vector<int> wanted(levels, levels + letters.size());
    if (cached.letters != letters || cached.levels != wanted || cached.inks.empty()) {
        InkSet set = InkSetOf(letters, levels, 0);
        cached.letters = letters;
        cached.levels = wanted;
        std::copy(set.paper, set.paper + 3, cached.paper);
        cached.inks.assign(size_t(set.count), InkLevels());
        for (int i = 0; i < set.count; i++)
            InkLevelsOf(set, i, &cached.inks[size_t(i)]);
    }
    return cached;
}

} // namespace

void PreviewRow(const std::string &letters, const int *levels, const uint8_t *const *planeRows,
                int width, uint8_t *rgb)
{
    const PreviewInks &inks = InksFor(letters, levels);
    std::vector<float> light(size_t(width) * 3);
    for (size_t i = 0; i < light.size(); i++)
        light[i] = inks.paper[i % 3];
    for (size_t i = 0; i < inks.inks.size(); i++) {
        if (planeRows[i] == nullptr || levels[i] < 2)
            continue;
        const InkLevels &ink = inks.inks[i];
        for (int x = 0; x < width; x++) {
            int level = std::min(int(planeRows[i][x]), ink.levels - 1);
            if (level == 0)
                continue;
            light[3 * size_t(x)] *= ink.passes[level][0];
            light[3 * size_t(x) + 1] *= ink.passes[level][1];
            light[3 * size_t(x) + 2] *= ink.passes[level][2];
        }
    }
    const auto &encode = EncodeTable();
    for (size_t i = 0; i < light.size(); i++)
        rgb[i] = encode[size_t(std::clamp(light[i], 0.0f, 1.0f) * float(kEncodeSteps) + 0.5f)];
}
