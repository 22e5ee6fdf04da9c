# Sourced by the install checks: the build's paths (paths.sh, the first
# argument), fail and skip, and the staged copies of the installed paths.
# shellcheck disable=SC1090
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
