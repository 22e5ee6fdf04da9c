// config.cpp -- the plane-configuration table and its lookups
#include "config.h"

namespace {

constexpr bool EntryValid(uint32_t entry) { return entry < (1u << 24); }

}  // namespace

int16_t MediaClassOf(int16_t mediaType)
{
    return static_cast<int16_t>(OutputMediaClassOf(mediaType));
}

int16_t QualityIndexOf(int16_t qualityCode)
{
    return static_cast<int16_t>(OutputQualityIndexOf(qualityCode));
}

int16_t CountPlanes(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality)
{
    // Model 1, class 0, set 0, quality 2 gives ((18 * 2 + 0) * 5 + 2) * 9 = 1638, so the group is
    // entries 1638 to 1646.
    const uint32_t *group = &PlaneConfigTable[ConfigGroupIndex(model, mediaClass, planeSet, quality)];
    int16_t count = 0;
    for (int i = 0; i < kGroupEntries; i++) {
        // One invalid entry discards the count so far, so callers must test for the negative
        // result.
        if (!EntryValid(group[i]))
            return kInvalidEntry;
        if (group[i] != 0)
            count++;
    }
    return count;
}

int16_t PackingMethodOf(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality,
                        int16_t plane)
{
    // The plane must be 0 to 8; 9 would land on the next group's first entry.
    uint32_t entry = PlaneConfigTable[ConfigGroupIndex(model, mediaClass, planeSet, quality) + plane];
    if (!EntryValid(entry))
        return kInvalidEntry;
    // A packed 4-bit entry with any other level count falls through to 0.
    if (PLANE_PACKED(entry) && PLANE_BITS(entry) == 4) {
        if (PLANE_LEVELS(entry) == 5)
            return 1;
        if (PLANE_LEVELS(entry) == 6)
            return 2;
    }
    return 0;
}
