#!/bin/sh
# decode and info against streams that claim more than a page can be: a
# few bytes asking for a preview wider than any printer takes, page sizes
# past the longest page, endless input on standard input.  Each is refused
# at once (within a second of what starting the tool takes; reading 1 GiB
# from a pipe first takes what the machine takes for that, held to two
# minutes), with one line
# that says why, exit 1 (2 for options), and no preview left.  Each row's
# time is shown.
# Usage: decode_limits.sh TOOL WORKDIR
TOOL=$1
WORK=$2
case $TOOL in /*) ;; *) TOOL=$PWD/$TOOL ;; esac
case $WORK in /*) ;; *) WORK=$PWD/$WORK ;; esac
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
# shellcheck source=tests/cli/lib/common.sh
. "$(dirname "$0")/lib/common.sh"

now() {
    date +%s.%N
}

# repeat N TEXT: TEXT (printf escapes) N times.
repeat() {
    i=0
    while [ "$i" -lt "$1" ]; do printf "$2"; i=$((i + 1)); done
}

# band_stream BYTES SKIP FILE: a one-plane page of 1-bit K whose only band
# data follows SKIP blank 16-line bands (none: no skip command): its first
# slot codes BYTES bytes of 0xFF in runs of up to 128, the other fifteen
# are empty.
band_stream() {
    runs=$((($1 + 127) / 128))
    length=$((runs * 2 + 16))
    {
        printf '\033(I\001\000\001\033(J\001\000\020'
        [ "$2" -gt 0 ] && printf "\033(e\002\000\\$(printf %03o $(($2 / 256)))\\$(printf %03o $(($2 % 256)))"
        printf '\033(L\001\000K\033(F'
        printf "\\$(printf %03o $((length % 256)))\\$(printf %03o $((length / 256)))"
        left=$1
        while [ "$left" -gt 0 ]; do
            n=$left
            [ "$n" -gt 128 ] && n=128
            printf "\\$(printf %03o $((257 - n)))\\377"
            left=$((left - n))
        done
        repeat 16 '\200'
    } > "$3"
}

band_stream 16384 29526 "$WORK/wide.prn"
size=$(wc -c < "$WORK/wide.prn" | tr -d ' ')
[ "$size" -eq 302 ] || fail "the wide stream has $size bytes, not 302"
"$TOOL" info "$WORK/wide.prn" > "$WORK/info" || fail "info of the wide stream"
grep -q 'planes K, 472432 lines' "$WORK/info" || fail "the wide stream is not as meant: $(head -3 "$WORK/info")"
# A 1 GiB file whose first command opens a page: sparse, so made at once.
printf '\033(I\001\000\001' > "$WORK/huge.prn" && truncate -s 1073741825 "$WORK/huge.prn" \
    || fail "making the huge file"

K="--plane-set --quality 15"
# name | exit | message (grep -E) | command (TOOL, WORK and PREVIEW for the
# tool, the scratch directory and the preview's path)
while IFS='|' read -r name code message command; do
    rm -f "$WORK/p.png" "$WORK"/.p.png.*
    # What starting the tool costs here and now (far more under the
    # sanitizers, or on a busy machine) is not the row's.
    start=$(now)
    "$TOOL" --version > /dev/null
    startup=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.2f", e - s }')
    command=$(echo "$command" | sed "s|PREVIEW|$WORK/p.png|g; s|WORK|$WORK|g; s|TOOL|\"$TOOL\"|g")
    start=$(now)
    sh -c "$command" > /dev/null 2> "$WORK/err"
    got=$?
    took=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.2f", e - s }')
    echo "$name: $took s (starting the tool: $startup s)"
    limit=$(awk -v s="$startup" 'BEGIN { print s + 1 }')
    case $name in *"past 1 GiB"*) limit=120 ;; esac
    awk -v t="$took" -v l="$limit" 'BEGIN { exit !(t > l) }' && fail "$name: took $took s, more than $limit"
    [ "$got" -eq "$code" ] || fail "$name: exit $got, not $code ($(cat "$WORK/err"))"
    [ "$(lines "$WORK/err")" -eq 1 ] || fail "$name: message of $(lines "$WORK/err") lines: $(cat "$WORK/err")"
    grep -Eq -- "$message" "$WORK/err" || fail "$name: message lacks '$message': $(cat "$WORK/err")"
    { [ -e "$WORK/p.png" ] || temporaries "$WORK" | grep -q '^\.p\.png\.'; } && fail "$name: a preview was left"
done <<ROWS
302 bytes asking for 131072 x 472432|1|line 472416 of plane 0 \(K\) holds 16384 bytes, 131072 pixels.*at most 32000 pixels wide|TOOL decode $K WORK/wide.prn -o PREVIEW
the same with its planes|1|at most 32000 pixels wide|TOOL decode $K WORK/wide.prn --planes WORK/planes
the same on standard input|1|standard input: .*at most 32000 pixels wide|TOOL decode $K - -o PREVIEW < WORK/wide.prn
--width past the widest page|2|--width takes a number of pixels from 1 to 32000|TOOL decode $K --width 32001 WORK/wide.prn -o PREVIEW
--height past the longest page|2|--height takes a number of pixels from 1 to 472440|TOOL decode $K --height 472441 WORK/wide.prn -o PREVIEW
--width narrower than the ink|1|ink outside the page of 8 x 472432|TOOL decode $K --width 8 WORK/wide.prn -o PREVIEW
decode of /dev/zero on standard input|1|standard input: offset 0: expected 0x1B|TOOL decode - -o PREVIEW < /dev/zero
info of /dev/zero on standard input|1|standard input: offset 0: expected 0x1B|TOOL info - < /dev/zero
info of /dev/zero by name|1|/dev/zero: offset 0: expected 0x1B|TOOL info /dev/zero
decode of a 1 GiB file|1|huge.prn: a stream of 1073741825 bytes is larger than 1 GiB|TOOL decode WORK/huge.prn -o PREVIEW
info of page data past 1 GiB through a pipe|1|standard input: more than 1 GiB \(1073741824 bytes\)|cat WORK/huge.prn | TOOL info -
ROWS

# The widest page itself is taken: a line of 4,000 bytes at 1 bit is 32,000
# pixels (at the top of the page, so that the row stays short).
band_stream 4000 0 "$WORK/edge.prn"
start=$(now)
"$TOOL" decode $K "$WORK/edge.prn" -o "$WORK/edge.png" 2> "$WORK/err" || fail "the widest page: $(cat "$WORK/err")"
echo "the widest page, 32000 x 16: $(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.2f s", e - s }')"
[ "$(head -c 24 "$WORK/edge.png" | tail -c 8 | od -An -tx1 | tr -d ' \n')" = "00007d0000000010" ] \
    || fail "the widest page's preview is not 32000 x 16"

rm -f "$WORK/huge.prn"
finish
