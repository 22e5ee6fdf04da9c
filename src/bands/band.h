// band.h -- the band being filled, and its emission
//
// Raster lines collect per plane in the band stores; a finished band leaves
// as skip, plane-list and band-data commands, or, when no plane has data in
// it, is only counted as blank.
#ifndef INKBAND_BAND_H
#define INKBAND_BAND_H

#include <cstdint>

#include "context.h"

// Locks the band stores and points every slot address into them.
void LockBandStores(OutputContext *ctx);
void UnlockBandStores(OutputContext *ctx);

// Emits the current band: skips, the plane list where due and one ESC ( F per
// plane, or only counts it when no plane has data; then empties it.  Null when
// memory ran out: the band then keeps its lines.
OutputBlock *FlushBand(OutputContext *ctx, OutputBlock *node);

// Moves the band position over the blank lines in front of a position
// `ahead` lines past bandLine (ahead >= 0), emitting or counting every band
// it crosses; null when memory ran out.
OutputBlock *AdvanceBandPosition(OutputContext *ctx, int64_t ahead, OutputBlock *node);

#endif
