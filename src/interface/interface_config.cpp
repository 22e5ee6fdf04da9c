// interface_config.cpp -- lookups into the plane groups
#include "interface_config.h"

namespace {

constexpr int kGroups = 12;        // group 0, no configuration, and groups 1 to 11
constexpr int kGroupEntries = 9;   // the entries of a group: eight planes and a zero

constexpr bool EntryValid(uint32_t entry) { return entry < (1u << 24); }

// The entry of plane `plane` of a selection's group.
// IN assertion: every index is in range.
constexpr uint32_t EntryOf(int model, int mediaClass, int planeSet, int quality, int plane)
{
    return kPlaneGroups[kPlaneGroupMap[model][mediaClass][planeSet][quality]][plane];
}

constexpr PackingMethod MethodOfEntry(uint32_t entry)
{
    if (PLANE_PACKED(entry) && PLANE_BITS(entry) == 4) {
        if (PLANE_LEVELS(entry) == 5)
            return kPackFiveLevel;
        if (PLANE_LEVELS(entry) == 6)
            return kPackSixLevel;
    }
    return kPackNone;
}

// What set-up relies on in every group: only the five known formats, the
// planes first and the ninth entry zero, one bit depth for all planes, and
// group 0 empty.  The group map names only groups that exist.
constexpr bool GroupsWellFormed()
{
    for (int g = 0; g < kGroups; g++) {
        const uint32_t *group = kPlaneGroups[g];
        bool ended = false;
        for (int i = 0; i < kGroupEntries; i++) {
            uint32_t e = group[i];
            if (e != 0 && e != PLANE_P6 && e != PLANE_P5 && e != PLANE_U16 && e != PLANE_U9
                && e != PLANE_U2)
                return false;
            if (ended && e != 0)
                return false;
            if (e != 0 && PLANE_BITS(e) != PLANE_BITS(group[0]))
                return false;
            ended = ended || e == 0;
        }
        if (group[kGroupEntries - 1] != 0 || (g == 0) != (group[0] == 0))
            return false;
    }
    for (const auto &model : kPlaneGroupMap)
        for (const auto &mediaClass : model)
            for (const auto &planeSet : mediaClass)
                for (uint8_t g : planeSet)
                    if (g >= kGroups)
                        return false;
    return true;
}
static_assert(GroupsWellFormed(), "every plane group is one set-up can take");
static_assert(sizeof kPlaneGroups / sizeof kPlaneGroups[0] == kGroups, "groups 0 to 11");
static_assert(sizeof kPlaneGroups[0] / sizeof kPlaneGroups[0][0] == kGroupEntries,
              "a group has one entry per plane and a zero");
static_assert(kGroupEntries == kConfigPlanes && kGroupEntries - 1 == kMaxPlanes,
              "a group fills the context's per-plane fields");

// The packing methods of the five formats.
static_assert(MethodOfEntry(PLANE_P6) == kPackSixLevel && MethodOfEntry(PLANE_P5) == kPackFiveLevel
              && MethodOfEntry(PLANE_U16) == kPackNone && MethodOfEntry(PLANE_U9) == kPackNone
              && MethodOfEntry(PLANE_U2) == kPackNone && MethodOfEntry(0) == kPackNone,
              "packing follows levels, bits and the packed flag");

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
    int16_t count = 0;
    for (int i = 0; i < kGroupEntries; i++) {
        uint32_t entry = EntryOf(model, mediaClass, planeSet, quality, i);
        if (!EntryValid(entry))
            return kInvalidEntry;
        if (entry != 0)
            count++;
    }
    return count;
}

int16_t BitsPerPixelOf(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality,
                       int16_t plane)
{
    uint32_t entry = EntryOf(model, mediaClass, planeSet, quality, plane);
    return EntryValid(entry) ? static_cast<int16_t>(PLANE_BITS(entry)) : kInvalidEntry;
}

int16_t PackingMethodOf(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality,
                        int16_t plane)
{
    uint32_t entry = EntryOf(model, mediaClass, planeSet, quality, plane);
    return EntryValid(entry) ? static_cast<int16_t>(MethodOfEntry(entry)) : kInvalidEntry;
}
