# Sourced by the install checks, whose first argument is the build's
# paths.sh: those paths, fail and skip, and the staged copies of the
# installed paths.
# shellcheck disable=SC1090,SC2034
. "$1" || exit 1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}
S_LIBDIR=$STAGE$LIBDIR
S_INCLUDEDIR=$STAGE$INCLUDEDIR
S_BINDIR=$STAGE$BINDIR
S_MANDIR=$STAGE$MANDIR
S_FILTER=$STAGE$SERVERBIN/filter/rastertoinkband
S_PPD=$STAGE$PPDDIR/inkband.ppd
TESTS=$(dirname "$0")

# raster_page FILE: one CUPS raster page of 2 x 1 inches at 600 dpi, 8-bit
# RGB as the scheduler's filters hand it on: a grey band and a red disc.
raster_page() {
    gs=$(command -v gs) || skip "Ghostscript is not installed"
    printf '%s\n' '%!PS' '0.5 setgray 10 10 124 20 rectfill' \
        '1 0 0 setrgbcolor 100 40 25 0 360 arc fill' 'showpage' > "$1.ps"
    "$gs" -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=cups -r600 -dcupsColorSpace=1 -dcupsBitsPerColor=8 \
        -dDEVICEWIDTHPOINTS=144 -dDEVICEHEIGHTPOINTS=72 -dFIXEDMEDIA \
        -sOutputFile="$1" "$1.ps" 2> "$1.gs.log" || fail "Ghostscript made no raster: $(tail -n 3 "$1.gs.log")"
}

# one_inked_page INKBAND STREAM: the tool reads STREAM back as one page with ink.
one_inked_page() {
    "$1" info "$2" > "$2.info" || fail "inkband info rejects $2"
    tail -n 1 "$2.info" | grep -q '^total: 1 page, [1-9][0-9]* bands with data' \
        || fail "$2 is not one inked page: $(tail -n 1 "$2.info")"
}
