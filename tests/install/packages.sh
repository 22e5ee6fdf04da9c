#!/bin/sh
# The Debian packages as a user meets them: built from the tree, installed
# with dpkg -i, each holding what it should; the tool, the filter and the
# printer application run from their installed paths and a C program builds
# with one pkg-config line; then dpkg --purge leaves nothing behind.  Needs
# root and dpkg-buildpackage; skipped where inkband is already installed by
# any means, so that nothing of the machine's own is touched.
# Usage: packages.sh PATHS.SH
. "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
command -v dpkg-buildpackage > /dev/null || skip "dpkg-buildpackage is not installed"
PACKAGES="libinkband1 libinkband-dev inkband-tools printer-driver-inkband inkband-printer-app"
for p in $PACKAGES; do
    dpkg-query -W -f='${db:Status-Status}' "$p" 2> /dev/null | grep -qv '^not-installed$' \
        && skip "$p is installed on this machine already"
done
MA=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in /usr/bin/inkband /usr/bin/inkband-app /usr/lib/cups/filter/rastertoinkband \
         "/usr/lib/$MA/libinkband.so.$VERSION_MAJOR" /usr/include/inkband; do
    [ -e "$f" ] && skip "$f exists on this machine already"
done

# The package version is the header's, with a Debian revision.
deb_version=$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Version)
[ "${deb_version%-*}" = "$VERSION" ] || fail "debian/changelog has $deb_version, the header $VERSION"

out=$WORK/debs
JOBS=2 sh "$SOURCE/scripts/build-debs" "$out" > "$WORK/build-debs.log" 2>&1 \
    || fail "build-debs: $(tail -n 30 "$WORK/build-debs.log")"
built=""
for p in $PACKAGES; do
    deb=$(ls "$out/${p}_${deb_version}_"*.deb 2> /dev/null)
    if [ -n "$deb" ]; then
        built="$built $p"
    elif [ "$p" != inkband-printer-app ] || [ "$HAVE_APP" = 1 ]; then
        fail "no package $p"
    fi
done

# Whatever happens from here on, the packages go again.
purge() {
    # shellcheck disable=SC2086
    dpkg --purge $built > "$WORK/purge.log" 2>&1
}
trap purge EXIT
# shellcheck disable=SC2046
dpkg -i $(for p in $built; do ls "$out/${p}_${deb_version}_"*.deb; done) > "$WORK/dpkg-i.log" 2>&1 \
    || fail "dpkg -i: $(tail -n 20 "$WORK/dpkg-i.log")"

# What each package holds.
has() {
    dpkg -L "$1" | grep -qx "$2" || fail "$1 does not hold $2"
}
has libinkband1 "/usr/lib/$MA/libinkband.so.$VERSION"
has libinkband1 "/usr/lib/$MA/libinkband.so.$VERSION_MAJOR"
has libinkband-dev "/usr/lib/$MA/libinkband.so"
has libinkband-dev /usr/include/inkband/output.h
has libinkband-dev /usr/include/inkband/planes.h
has libinkband-dev "/usr/lib/$MA/pkgconfig/inkband.pc"
has libinkband-dev "/usr/lib/$MA/cmake/inkband/inkbandConfig.cmake"
has libinkband-dev "/usr/lib/$MA/cmake/inkband/inkbandConfigVersion.cmake"
has libinkband-dev /usr/share/man/man3/inkband.3.gz
has libinkband-dev /usr/share/man/man3/OutputOpen.3.gz
has inkband-tools /usr/bin/inkband
has inkband-tools /usr/share/man/man1/inkband.1.gz
has printer-driver-inkband /usr/lib/cups/filter/rastertoinkband
has printer-driver-inkband /usr/share/ppd/inkband/inkband.ppd
has printer-driver-inkband /usr/share/man/man8/rastertoinkband.8.gz
case "$built" in *inkband-printer-app*)
    has inkband-printer-app /usr/bin/inkband-app
    has inkband-printer-app /usr/share/man/man1/inkband-app.1.gz
    has inkband-printer-app /lib/systemd/system/inkband-app.service ;;
esac
for p in $built; do
    dpkg -L "$p" | while read -r f; do [ -d "$f" ] || echo "$f"; done
done | sort > "$WORK/packaged.list"

# The installed programs, from their installed paths.
ldconfig -p | grep -q "libinkband.so.$VERSION_MAJOR " || fail "the loader does not know libinkband.so.$VERSION_MAJOR"
[ "$(/usr/bin/inkband --version)" = "inkband $VERSION" ] || fail "inkband --version: $(/usr/bin/inkband --version)"
raster_page "$WORK/pkg-page.ras"
(cd / && env -i PATH=/usr/bin:/bin PPD=/usr/share/ppd/inkband/inkband.ppd \
    /usr/lib/cups/filter/rastertoinkband 1 tester page 1 "" "$WORK/pkg-page.ras") \
    > "$WORK/pkg-page.prn" 2> "$WORK/pkg-filter.err" || fail "the installed filter failed: $(grep ERROR "$WORK/pkg-filter.err")"
one_inked_page /usr/bin/inkband "$WORK/pkg-page.prn"
case "$built" in *inkband-printer-app*)
    /usr/bin/inkband-app --help > "$WORK/app-help.txt" 2>&1 || fail "inkband-app --help failed"
    grep -q 'Usage' "$WORK/app-help.txt" || fail "inkband-app --help: $(head -n 3 "$WORK/app-help.txt")" ;;
esac

# A driver core builds against the installed library with one pkg-config line.
# shellcheck disable=SC2046
"$CC" -std=c11 -Wall -Wextra -Wpedantic -Werror "$TESTS/consumer.c" $(pkg-config --cflags --libs inkband) \
    -o "$WORK/consumer-installed" > "$WORK/consumer-installed.log" 2>&1 \
    || fail "building against the package: $(head -n 10 "$WORK/consumer-installed.log")"
"$WORK/consumer-installed" | grep -q "^inkband $VERSION: " || fail "the program built against the package failed"

# Removed and purged, nothing is left.
trap - EXIT
purge || fail "dpkg --purge: $(tail -n 20 "$WORK/purge.log")"
for p in $built; do
    dpkg-query -W -f='${db:Status-Status}' "$p" 2> /dev/null | grep -qv '^not-installed$' \
        && fail "$p is still known to dpkg after --purge"
done
while read -r f; do
    [ -e "$f" ] || [ -L "$f" ] && fail "$f is left after dpkg --purge"
done < "$WORK/packaged.list"
ldconfig -p | grep -q libinkband && fail "the loader still knows libinkband after dpkg --purge"
echo "installed, used and purged:$built ($(wc -l < "$WORK/packaged.list") files)"
