// band_line.h -- one raster line into the bands
//
// For every plane the line's inked span is found, packed where the plane is
// five- or six-level, coded with PackBits and stored in the plane's slot of
// the current band.  Blank lines are never stored: the gap between line
// numbers moves the band position, and every band that fills up or that a
// gap crosses is emitted.
#ifndef INKBAND_BAND_LINE_H
#define INKBAND_BAND_LINE_H

#include <cstdint>

#include "job_context.h"

// Codes one raster line into the bands and the line's output into a fresh
// output chain, described in the OutputList.  OUTPUT_OK; OUTPUT_REFUSED,
// before anything of the job changed, for a line whose code for some plane
// would pass OUTPUT_SLOT_CODE_LIMIT; OUTPUT_NO_MEMORY when a further output
// block could not be had.
// IN assertion: the call records are locked (lineBufferBase, lineWritePos,
// replyAddr and its list).
int16_t ProduceLine(OutputContext *ctx, const RasterLine *line);

#endif
