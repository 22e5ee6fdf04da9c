// setup.h -- job and page set-up
#ifndef INKBAND_SETUP_H
#define INKBAND_SETUP_H

#include "context.h"

// Releases the blocks that OutputInitTwo allocates (pack scratch area, band
// stores, first output block's data); null-tolerant, so it serves both a
// repeated set-up after a failed one and OutputClose.
void ReleaseSetupBlocks(OutputContext *ctx);

#endif
