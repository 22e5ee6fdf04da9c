#!/bin/sh
# A throwaway CMake project finds the staged library with find_package and
# links inkband::inkband; a version the package does not offer is refused.
# Usage: cmake_package.sh PATHS.SH
. "$(dirname "$0")/common.sh"

dir=$WORK/cmake-consumer
rm -rf "$dir" "$dir-next"
"$CMAKE" -S "$TESTS/consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$STAGE$PREFIX" -DCMAKE_C_COMPILER="$CC" \
    > "$dir.log" 2>&1 || fail "configure: $(tail -n 20 "$dir.log")"
"$CMAKE" --build "$dir" >> "$dir.log" 2>&1 || fail "build: $(tail -n 20 "$dir.log")"
"$dir/consumer" > "$dir.out" || fail "the program failed"
grep -q "^inkband $VERSION: [0-9]* bytes$" "$dir.out" || fail "output: $(cat "$dir.out")"
ldd "$dir/consumer" | grep -q "libinkband.so.$VERSION_MAJOR => $S_LIBDIR/" \
    || fail "the program does not load the staged library: $(ldd "$dir/consumer" | grep inkband)"

"$CMAKE" -S "$TESTS/consumer" -B "$dir-next" -DCMAKE_PREFIX_PATH="$STAGE$PREFIX" \
    -DCMAKE_C_COMPILER="$CC" -DINKBAND_WANT=$((VERSION_MAJOR + 1)).0 > "$dir-next.log" 2>&1 \
    && fail "find_package(inkband $((VERSION_MAJOR + 1)).0) accepted version $VERSION"
grep -q "requested version" "$dir-next.log" || fail "refused, but not for its version: $(tail -n 10 "$dir-next.log")"
cat "$dir.out"
