#!/bin/sh
# A C program built against the staged library with one pkg-config line, and
# run: it finds the staged headers and library and drives a page.
# Usage: pkgconfig.sh PATHS.SH
. "$(dirname "$0")/common.sh"

# Only the staged inkband.pc, its paths moved under the stage.
export PKG_CONFIG_LIBDIR="$S_LIBDIR/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$STAGE"
got=$(pkg-config --modversion inkband) || fail "pkg-config does not find inkband"
[ "$got" = "$VERSION" ] || fail "pkg-config says version $got, not $VERSION"
flags=$(pkg-config --cflags --libs inkband) || fail "pkg-config --cflags --libs inkband"

prog=$WORK/consumer-pkgconfig
# shellcheck disable=SC2086
"$CC" -std=c11 -Wall -Wextra -Wpedantic -Werror "$TESTS/consumer.c" $flags -o "$prog" \
    > "$WORK/pkgconfig-cc.log" 2>&1 || fail "compile: $(head -n 20 "$WORK/pkgconfig-cc.log")"
LD_LIBRARY_PATH=$S_LIBDIR "$prog" > "$WORK/pkgconfig.out" || fail "the program failed"
grep -q "^inkband $VERSION: [0-9]* bytes$" "$WORK/pkgconfig.out" || fail "output: $(cat "$WORK/pkgconfig.out")"
LD_LIBRARY_PATH=$S_LIBDIR ldd "$prog" | grep -q "libinkband.so.$VERSION_MAJOR => $S_LIBDIR/" \
    || fail "the program does not load the staged library: $(ldd "$prog" | grep inkband)"
cat "$WORK/pkgconfig.out"
