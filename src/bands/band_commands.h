// band_commands.h -- the printer commands: ESC ( letter, 16-bit length, data
//
// Writers take the current output node and return the node in which
// writing continues, or null when memory for a further block ran out.
#ifndef INKBAND_BAND_COMMANDS_H
#define INKBAND_BAND_COMMANDS_H

#include <cstdint>

#include "job_context.h"

constexpr int kMaxSkipBands = 32767;   // blank bands one ESC ( e can carry

// Writes the page preamble (ESC ( I, ESC ( J, and ESC ( r unless the raster
// mode selector is 10) at dst; returns 12 or 19.  Its only place is the
// start of the freshly reset first block, so it needs no room test.
int32_t WritePagePreamble(const OutputContext *ctx, uint8_t *dst);

// Writes ESC ( e commands for count blank bands (count > 0), 32,767 at most each.
OutputBlock *WriteSkipCommands(OutputContext *ctx, int32_t count, OutputBlock *node);

// Writes ESC ( L naming the inks of planeCount planes.
OutputBlock *WritePlaneList(OutputContext *ctx, int16_t planeCount, OutputBlock *node);

// Writes ESC ( F of one plane's band: every slot's code and its 0x80 end mark,
// or an empty command when every slot is empty.
OutputBlock *WriteBandData(OutputContext *ctx, int16_t bandHeight, const PlaneBand *band,
                           OutputBlock *node);

#endif
