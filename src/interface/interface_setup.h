// interface_setup.h -- what job set-up leaves for OutputClose
#ifndef INKBAND_INTERFACE_SETUP_H
#define INKBAND_INTERFACE_SETUP_H

#include "job_context.h"

// Releases the blocks that OutputInitTwo allocates (pack scratch area, band
// stores, first output block's data); null-tolerant, so it serves both a
// repeated set-up after a failed one and OutputClose.
void ReleaseSetupBlocks(OutputContext *ctx);

#endif
