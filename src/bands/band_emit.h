// band_emit.h -- the band being filled, and its emission
//
// Raster lines collect per plane in the band stores; a finished band leaves
// as skip, plane-list and band-data commands, or, when no plane has data in
// it, is only counted as blank.
#ifndef INKBAND_BAND_EMIT_H
#define INKBAND_BAND_EMIT_H

#include <cstdint>

#include "job_context.h"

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

// Lines from line `from` to line `to`.  Line numbers are signed 32-bit and
// may wrap: their difference is taken modulo 2^32, as the driver core counts.
inline int32_t LineGap(int32_t to, int32_t from)
{
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// Emits what is left of the page into a fresh output chain and describes it
// in the OutputList: OUTPUT_OK, or OUTPUT_NO_MEMORY with an empty list.
// IN assertion: the band stores and the call records are locked.
int16_t FinishPage(OutputContext *ctx);

#endif
