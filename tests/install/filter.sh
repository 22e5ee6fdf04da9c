#!/bin/sh
# The staged CUPS filter, run from its installed path with the staged PPD
# and library as the scheduler would, turns a CUPS raster page into a
# stream that the staged tool reads back as one page.
# Usage: filter.sh PATHS.SH
. "$(dirname "$0")/common.sh"
[ "$HAVE_FILTER" = 1 ] || skip "the filter is not built"
[ "$HAVE_TOOL" = 1 ] || skip "the tool is not built"
raster_page "$WORK/page.ras"

rm -f "$WORK/page.prn"
(cd / && env -i PATH=/usr/bin:/bin LD_LIBRARY_PATH="$S_LIBDIR" PPD="$S_PPD" \
    "$S_FILTER" 7 tester page 1 "MediaType=0 InkbandQuality=0" "$WORK/page.ras") \
    > "$WORK/page.prn" 2> "$WORK/filter.err" || fail "the filter failed: $(grep ERROR "$WORK/filter.err")"
grep -q '^PAGE: 1 ' "$WORK/filter.err" || fail "the filter reported no page: $(head -n 5 "$WORK/filter.err")"
LD_LIBRARY_PATH=$S_LIBDIR ldd "$S_FILTER" | grep -q "libinkband.so.$VERSION_MAJOR => $S_LIBDIR/" \
    || fail "the filter does not load the staged library"
export LD_LIBRARY_PATH="$S_LIBDIR"
one_inked_page "$S_BINDIR/inkband" "$WORK/page.prn"
tail -n 1 "$WORK/page.prn.info"
