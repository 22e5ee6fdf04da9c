#!/bin/sh
# Round trip through the printer's side: the planes that print halftoned
# and sent (--dump-planes) must come back from the stream (decode --planes)
# byte for byte, for one selection of every plane group and the four-plane
# selection, in both call sequences, over pages of odd widths: colour, gray,
# a sparse bitmap, a blank page and a PNG.
# Usage: roundtrip.sh TOOL WORKDIR
TOOL=$1
WORK=$2
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
# shellcheck source=tests/cli/lib/common.sh
. "$(dirname "$0")/lib/common.sh"

# One selection per plane group, then the four-plane one; each row
# "model media plane-set quality four-plane group".
"$TOOL" --list-configs > "$WORK/configs" || { echo "FAIL: --list-configs" >&2; exit 1; }
awk '!/^#/ && $1 != "model" && $5 == "-" && !seen[$6]++ { print $1, $2, $3, $4, $5, $6 }' \
    "$WORK/configs" > "$WORK/selections"
awk '!/^#/ && $5 == "yes" { print $1, $2, $3, $4, $5, "four"; exit }' \
    "$WORK/configs" >> "$WORK/selections"
groups=$(awk '$6 != "four"' "$WORK/selections" | wc -l | tr -d ' ')
[ "$groups" -eq 11 ] || fail "--list-configs shows $groups plane groups, not 11"

# Page sizes with odd widths; the pages of one job share a size, which
# decode is told (the stream itself carries no page size).
for size in 37x70 101x45 263x97; do
    w=${size%x*}
    h=${size#*x}
    dir="$WORK/pages-$w"
    mkdir -p "$dir"
    make_ppm "$w" "$h" "$dir/colour.ppm"
    make_pgm "$w" "$h" "$dir/gray.pgm"
    make_pbm "$w" "$h" "$dir/line.pbm"
    make_blank "$w" "$h" "$dir/blank.pgm"
    # A PNG page: the colour page as the printer would show it.
    if ! "$TOOL" print -q --paper image "$dir/colour.ppm" -o "$dir/colour.prn" \
        || ! "$TOOL" decode "$dir/colour.prn" --width "$w" --height "$h" -o "$dir/preview.png"; then
        fail "making the PNG page of $size"
    fi
done

n=0
while read -r model media planeset quality four group; do
    selection="--model $model --media $media --quality $quality"
    [ "$planeset" = 1 ] && selection="$selection --plane-set"
    [ "$four" = yes ] && selection="$selection --four-plane"
    for sequence in "" "--alternate"; do
        n=$((n + 1))
        case $((n % 3)) in
            0) size=37x70 ;;
            1) size=101x45 ;;
            *) size=263x97 ;;
        esac
        w=${size%x*}
        h=${size#*x}
        pages="$WORK/pages-$w"
        dither=diffusion
        [ $((n % 2)) -eq 0 ] && dither=ordered
        case="group $group ($selection $sequence, $size, $dither)"
        job="$WORK/job$n"
        mkdir -p "$job"
        # shellcheck disable=SC2086
        if ! "$TOOL" print -q --paper image $selection $sequence --dither $dither --dump-planes "$job/sent" \
                "$pages/colour.ppm" "$pages/gray.pgm" "$pages/line.pbm" "$pages/blank.pgm" \
                "$pages/preview.png" -o "$job/stream.prn" 2> "$job/print.err"; then
            fail "$case: print: $(cat "$job/print.err")"
            continue
        fi
        # shellcheck disable=SC2086
        if ! "$TOOL" decode $selection $sequence --width "$w" --height "$h" --planes "$job/back" \
                "$job/stream.prn" 2> "$job/decode.err"; then
            fail "$case: decode: $(cat "$job/decode.err")"
            continue
        fi
        sent=$(cd "$job/sent" && ls)
        back=$(cd "$job/back" && ls)
        if [ "$sent" != "$back" ]; then
            fail "$case: planes sent [$sent] but decoded [$back]"
            continue
        fi
        count=$(echo "$sent" | wc -l | tr -d ' ')
        planes=$(awk -v g="$group" -v m="$model" -v d="$media" -v s="$planeset" -v q="$quality" -v f="$four" \
            '$1 == m && $2 == d && $3 == s && $4 == q && $5 == f { print $7; exit }' "$WORK/configs")
        [ "$count" -eq $((5 * planes)) ] || fail "$case: $count plane files for 5 pages of $planes planes"
        for file in $sent; do
            cmp -s "$job/sent/$file" "$job/back/$file" || fail "$case: $file differs after the round trip"
        done
        # The alternate sequence asks for 8-line bands.
        band=$("$TOOL" info --json "$job/stream.prn" | awk -F'"bandHeight":' 'NF > 1 { split($2, a, ","); print a[1]; exit }')
        if [ -n "$sequence" ]; then want=8; else want=16; fi
        [ "$band" = "$want" ] || fail "$case: bands of $band lines, not $want"
    done
done < "$WORK/selections"

[ "$n" -eq 24 ] || fail "$n jobs run, not 24"
finish
