#!/bin/sh
# Every function of the (optimised) shared library that uses the 256-bit registers
# clears their upper halves (vzeroupper) before it leaves: left dirty, the
# caller's SSE code, built for plain x86-64, ran three to four times slower
# on processors with AVX-512 (a photo's print 0.93 s against 0.72 s).
set -e
lib="$1"
command -v objdump >/dev/null || { echo "SKIP: objdump is not installed"; exit 77; }
dirty=$(objdump -d --no-show-raw-insn "$lib" | awk '
    />:$/ { if (name != "" && ymm && !vz) print name; name = $2; ymm = 0; vz = 0; next }
    /%ymm/ { ymm = 1 }
    /vzeroupper/ { vz = 1 }
    END { if (name != "" && ymm && !vz) print name }')
if [ -n "$dirty" ]; then
    echo "functions of $lib that leave the upper halves of the ymm registers dirty:"
    echo "$dirty"
    exit 1
fi
echo "vzeroupper: every function that uses the ymm registers clears them"
