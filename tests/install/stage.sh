#!/bin/sh
# DESTDIR install of the build into a staging directory: the library with its
# soname and links, headers, pkg-config and CMake files, the programs without
# a run path into the build tree, man pages, and nothing else.
# Usage: stage.sh PATHS.SH
. "$(dirname "$0")/common.sh"

rm -rf "$STAGE" && mkdir -p "$STAGE" || exit 1
DESTDIR=$STAGE "$CMAKE" --install "$BUILD" > "$WORK/install.log" 2>&1 \
    || fail "cmake --install: $(tail -n 5 "$WORK/install.log")"

# The library: the file, the soname link the loader uses, the link the
# linker uses.
real=$S_LIBDIR/libinkband.so.$VERSION
[ -f "$real" ] && [ ! -L "$real" ] || fail "no $real"
[ "$(readlink "$S_LIBDIR/libinkband.so.$VERSION_MAJOR")" = "libinkband.so.$VERSION" ] \
    || fail "libinkband.so.$VERSION_MAJOR does not point to libinkband.so.$VERSION"
[ "$(readlink "$S_LIBDIR/libinkband.so")" = "libinkband.so.$VERSION_MAJOR" ] \
    || fail "libinkband.so does not point to libinkband.so.$VERSION_MAJOR"
soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libinkband.so.$VERSION_MAJOR" ] || fail "soname '$soname'"

for h in output.h planes.h; do
    cmp -s "$S_INCLUDEDIR/inkband/$h" "$SOURCE/include/inkband/$h" || fail "header $h not installed as it is"
done
grep -qx "Version: $VERSION" "$S_LIBDIR/pkgconfig/inkband.pc" || fail "inkband.pc lacks Version: $VERSION"

# Every installed file, against what this build should install.
{
    echo "$LIBDIR/libinkband.so"
    echo "$LIBDIR/libinkband.so.$VERSION_MAJOR"
    echo "$LIBDIR/libinkband.so.$VERSION"
    echo "$INCLUDEDIR/inkband/output.h"
    echo "$INCLUDEDIR/inkband/planes.h"
    echo "$LIBDIR/pkgconfig/inkband.pc"
    echo "$LIBDIR/cmake/inkband/inkbandConfig.cmake"
    echo "$LIBDIR/cmake/inkband/inkbandConfigVersion.cmake"
    echo "$MANDIR/man3/inkband.3"
    for e in OutputOpen OutputInit OutputInitTwo OutputInitPart OutputProduce OutputProduceTwo \
             OutputComplete OutputFlush OutputFormFeed OutputClose; do
        echo "$MANDIR/man3/$e.3"
    done
    if [ "$HAVE_TOOL" = 1 ]; then
        echo "$BINDIR/inkband"
        echo "$MANDIR/man1/inkband.1"
    fi
    if [ "$HAVE_FILTER" = 1 ]; then
        echo "$SERVERBIN/filter/rastertoinkband"
        echo "$PPDDIR/inkband.ppd"
        echo "$MANDIR/man8/rastertoinkband.8"
    fi
    if [ "$HAVE_APP" = 1 ]; then
        echo "$BINDIR/inkband-app"
        echo "$MANDIR/man1/inkband-app.1"
        echo "$UNITDIR/inkband-app.service"
    fi
} | sort > "$WORK/expected.list"
(cd "$STAGE" && find . ! -type d | sed 's|^\.||' | sort) > "$WORK/staged.list"
cmp -s "$WORK/expected.list" "$WORK/staged.list" \
    || fail "installed files differ from the expected ones:$(diff "$WORK/expected.list" "$WORK/staged.list" | grep '^[<>]')"

# Installed programs find the installed library, never the build tree's.
for p in "$S_BINDIR/inkband" "$S_FILTER" "$S_BINDIR/inkband-app"; do
    [ -e "$p" ] || continue
    runpath=$(readelf -d "$p" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    [ -z "$runpath" ] || [ "$runpath" = "$LIBDIR" ] || fail "$p has run path '$runpath'"
    readelf -d "$p" | grep -q "(NEEDED).*\[libinkband.so.$VERSION_MAJOR\]" \
        || fail "$p does not load libinkband.so.$VERSION_MAJOR"
done

# CUPS runs a filter only when nobody but its owner can write to it.
if [ "$HAVE_FILTER" = 1 ]; then
    [ "$(stat -c %a "$S_FILTER")" = 755 ] || fail "filter mode $(stat -c %a "$S_FILTER"), not 755"
    cmp -s "$S_PPD" "$SOURCE/tools/cups/inkband.ppd" || fail "PPD not installed as it is"
    grep -qx "\*FileVersion: \"$VERSION\"" "$S_PPD" || fail "the PPD's FileVersion is not $VERSION"
fi
if [ "$HAVE_APP" = 1 ]; then
    grep -qx "ExecStart=$BINDIR/inkband-app server .*" "$STAGE$UNITDIR/inkband-app.service" \
        || fail "the unit does not start $BINDIR/inkband-app server"
fi
echo "staged $(wc -l < "$WORK/staged.list") files under $STAGE"
