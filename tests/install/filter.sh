#!/bin/sh
# The staged CUPS filter, run from its installed path with the staged PPD
# and library as the scheduler would, turns a CUPS raster page into a
# stream that the staged tool reads back as one page.
# Usage: filter.sh PATHS.SH
. "$(dirname "$0")/common.sh" "$1"
[ "$HAVE_FILTER" = 1 ] || skip "the filter is not built"
[ "$HAVE_TOOL" = 1 ] || skip "the tool is not built"
gs=$(command -v gs) || skip "Ghostscript is not installed"

# A page of 2 x 1 inches: a grey band and a red disc.
cat > "$WORK/page.ps" << 'PS'
%!PS
0.5 setgray 10 10 124 20 rectfill
1 0 0 setrgbcolor 100 40 25 0 360 arc fill
showpage
PS
"$gs" -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=cups -r600 -dcupsColorSpace=1 -dcupsBitsPerColor=8 \
    -dDEVICEWIDTHPOINTS=144 -dDEVICEHEIGHTPOINTS=72 -dFIXEDMEDIA \
    -sOutputFile="$WORK/page.ras" "$WORK/page.ps" || fail "Ghostscript made no raster"

rm -f "$WORK/page.prn"
(cd / && env -i PATH=/usr/bin:/bin LD_LIBRARY_PATH="$S_LIBDIR" PPD="$S_PPD" \
    "$S_FILTER" 7 tester page 1 "MediaType=0 InkbandQuality=0" "$WORK/page.ras") \
    > "$WORK/page.prn" 2> "$WORK/filter.err" || fail "the filter failed: $(grep ERROR "$WORK/filter.err")"
grep -q '^PAGE: 1 ' "$WORK/filter.err" || fail "the filter reported no page: $(head -n 5 "$WORK/filter.err")"
LD_LIBRARY_PATH=$S_LIBDIR ldd "$S_FILTER" | grep -q "libinkband.so.$VERSION_MAJOR => $S_LIBDIR/" \
    || fail "the filter does not load the staged library"
LD_LIBRARY_PATH=$S_LIBDIR "$S_BINDIR/inkband" info "$WORK/page.prn" > "$WORK/page.info" \
    || fail "inkband info rejects the filter's stream"
tail -n 1 "$WORK/page.info" | grep -q '^total: 1 page, [1-9][0-9]* bands with data' \
    || fail "not one inked page: $(tail -n 1 "$WORK/page.info")"
tail -n 1 "$WORK/page.info"
