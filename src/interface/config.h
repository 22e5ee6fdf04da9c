// config.h -- the plane configuration of a selection
//
// PlaneConfigTable holds one group of nine PlaneFormat entries for every
// (model index, media class, plane set, quality index); a job's planes are
// the non-zero entries of its group.
#ifndef INKBAND_CONFIG_H
#define INKBAND_CONFIG_H

#include <array>
#include <cstdint>

#include "inkband/planes.h"

constexpr int kModels = 2;
constexpr int kMediaClasses = 18;
constexpr int kPlaneSets = 2;
constexpr int kQualities = 5;
constexpr int kGroupEntries = 9;
constexpr int kConfigEntries = kModels * kMediaClasses * kPlaneSets * kQualities * kGroupEntries;

constexpr int16_t kInvalidEntry = -148;   // an entry of 2^24 or more

// Index of the first entry of a selection's group.
// IN assertion: every index is in range.
constexpr int ConfigGroupIndex(int model, int mediaClass, int planeSet, int quality)
{
    return (((model * kMediaClasses + mediaClass) * kPlaneSets + planeSet) * kQualities + quality)
           * kGroupEntries;
}

// The 3,240 entries, generated from the group map and the eleven groups.
constexpr std::array<uint32_t, kConfigEntries> BuildConfigTable()
{
    std::array<uint32_t, kConfigEntries> table{};
    for (int m = 0; m < kModels; m++)
        for (int c = 0; c < kMediaClasses; c++)
            for (int p = 0; p < kPlaneSets; p++)
                for (int q = 0; q < kQualities; q++) {
                    int group = kPlaneGroupMap[m][c][p][q];
                    for (int i = 0; i < kGroupEntries; i++)
                        table[ConfigGroupIndex(m, c, p, q) + i] = kPlaneGroups[group][i];
                }
    return table;
}

inline constexpr std::array<uint32_t, kConfigEntries> PlaneConfigTable = BuildConfigTable();

int16_t MediaClassOf(int16_t mediaType);
int16_t QualityIndexOf(int16_t qualityCode);
// Non-zero entries of the group, or -148 when one of its nine is invalid.
int16_t CountPlanes(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality);
// PackingMethod of one entry (0 none, 1 five-level, 2 six-level), or -148.
int16_t PackingMethodOf(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality,
                        int16_t plane);

#endif
