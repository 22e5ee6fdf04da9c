// interface_config.h -- the plane configuration of a selection
//
// A selection (model index, media class, plane set, quality index) names one
// of the plane groups of inkband/planes.h, nine PlaneFormat entries; a job's
// planes are the group's non-zero entries.  The driver core reads the same
// tables, so module and core cannot disagree about a job's planes.
#ifndef INKBAND_INTERFACE_CONFIG_H
#define INKBAND_INTERFACE_CONFIG_H

#include <cstdint>

#include "inkband/planes.h"
#include "job_context.h"

constexpr int16_t kInvalidEntry = -148;   // an entry of 2^24 or more

int16_t MediaClassOf(int16_t mediaType);
int16_t QualityIndexOf(int16_t qualityCode);
// Non-zero entries of the group, or -148 when one of its nine is invalid.
int16_t CountPlanes(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality);
// Bits per pixel of one entry, or -148 when it is invalid.
int16_t BitsPerPixelOf(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality,
                       int16_t plane);
// PackingMethod of one entry, or -148 when it is invalid.
int16_t PackingMethodOf(int16_t model, int16_t mediaClass, int16_t planeSet, int16_t quality,
                        int16_t plane);

#endif
