#!/bin/sh
# SIGTERM, SIGINT and SIGHUP in the middle of a long print (PostScript
# through Ghostscript) and of a long decode: the tool ends within two
# seconds by that signal (exit 128 + N), says "cancelled", leaves no
# temporary file, nothing under a new output's name, a file that stood there
# byte for byte, and no Ghostscript behind.  Each row's time is shown.
# Usage: cancel.sh TOOL WORKDIR
TOOL=$1
WORK=$2
case $TOOL in /*) ;; *) TOOL=$PWD/$TOOL ;; esac
case $WORK in /*) ;; *) WORK=$PWD/$WORK ;; esac
rm -rf "$WORK" && mkdir -p "$WORK/out" || exit 1
# shellcheck source=tests/cli/lib/common.sh
. "$(dirname "$0")/lib/common.sh"
OUT=$WORK/out

now() {
    date +%s.%N
}

# A shell without job control starts background commands with SIGINT
# ignored, and the tool rightly leaves an ignored signal alone; env puts the
# default back where it can.
if env --default-signal=INT true 2> /dev/null; then
    START="env --default-signal=INT,TERM,HUP"
else
    START=""
fi

# wait_for SECONDS TEST...: true once the test holds, false after SECONDS.
wait_for() {
    limit=$1
    shift
    end=$(awk -v s="$(now)" -v l="$limit" 'BEGIN { printf "%.2f", s + l }')
    while ! "$@"; do
        awk -v t="$(now)" -v e="$end" 'BEGIN { exit !(t > e) }' && return 1
        sleep 0.05
    done
}

# A temporary file of the tool, .NAME.XXXXXXXXXXXX, is in the output directory.
writing() {
    [ -n "$(temporaries "$OUT")" ]
}

# The temporary file has bytes: the job is past its set-up (the first page's
# separation table takes a while, far longer under the sanitizers) and rows
# are going through.
rows_flowing() {
    for file in "$OUT"/.*; do
        [ -f "$file" ] && [ -s "$file" ] && return 0
    done
    return 1
}

# gs_children PID: the Ghostscript processes the tool started.
gs_children() {
    for stat in /proc/[0-9]*/stat; do
        awk -v parent="$1" '$4 == parent && $2 == "(gs)" { print $1 }' "$stat" 2> /dev/null
    done
}

gone() {
    ! kill -0 "$1" 2> /dev/null
}

# A PostScript job far longer than any row waits: 3000 pages with text and
# a gray square on each.
cat > "$WORK/long.ps" <<'PS'
%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 48 scalefont setfont
1 1 3000 { 72 700 moveto 10 string cvs show 0.4 setgray 72 72 400 400 rectfill 0 setgray showpage } for
PS
make_pgm 9 5 "$WORK/tiny.pgm"
"$TOOL" print -q --paper image "$WORK/tiny.pgm" -o "$WORK/old.prn" || fail "printing the stream that stands there first"

# A decode that takes minutes: one 1-bit line of 4,000 bytes at line
# 472,416, the widest and nearly the longest page there is.
{
    printf '\033(I\001\000\001\033(J\001\000\020\033(e\002\000\163\126\033(L\001\000K\033(F\120\000'
    i=0
    while [ $i -lt 31 ]; do printf '\201\377'; i=$((i + 1)); done
    printf '\341\377'
    i=0
    while [ $i -lt 16 ]; do printf '\200'; i=$((i + 1)); done
} > "$WORK/banner.prn"

# command | signal | what stands at out/target first (none or old)
while IFS='|' read -r command sig first; do
    case $sig in
    INT) code=130 ;;
    HUP) code=129 ;;
    *) code=143 ;;
    esac
    name="$command, $sig, output $first"
    if [ "$sig" = INT ] && [ -z "$START" ]; then
        echo "$name: skipped (env cannot restore SIGINT's default)"
        continue
    fi
    if [ "$command" = print ] && ! command -v gs > /dev/null 2>&1; then
        echo "$name: skipped (no Ghostscript)"
        continue
    fi
    rm -rf "$OUT" && mkdir -p "$OUT"
    [ "$first" = old ] && cp "$WORK/old.prn" "$OUT/target"
    if [ "$command" = print ]; then
        $START "$TOOL" print -q "$WORK/long.ps" -o "$OUT/target" 2> "$WORK/err" &
    else
        $START "$TOOL" decode --plane-set --quality 15 "$WORK/banner.prn" -o "$OUT/target" 2> "$WORK/err" &
    fi
    pid=$!
    # Under way: rows going through, and a little more.
    wait_for 120 rows_flowing || fail "$name: no bytes in a temporary output after 120 s"
    sleep 0.5
    children=$(gs_children "$pid")
    [ "$command" = print ] && [ -z "$children" ] && fail "$name: no Ghostscript child to check"
    start=$(now)
    kill -s "$sig" "$pid"
    if ! wait_for 5 gone "$pid"; then
        fail "$name: still running 5 s after SIG$sig"
        kill -s KILL "$pid"
    fi
    wait "$pid"
    got=$?
    took=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.2f", e - s }')
    echo "$name: ended $took s after the signal"
    awk -v t="$took" 'BEGIN { exit !(t > 2) }' && fail "$name: took $took s to end"
    [ "$got" -eq "$code" ] || fail "$name: exit $got, not $code ($(cat "$WORK/err"))"
    grep -q "cancelled by SIG$sig" "$WORK/err" || fail "$name: no 'cancelled' message: $(cat "$WORK/err")"
    [ "$(lines "$WORK/err")" -eq 1 ] || fail "$name: more than the one line: $(cat "$WORK/err")"
    writing && fail "$name: temporary file left: $(temporaries "$OUT")"
    if [ "$first" = old ]; then
        cmp -s "$OUT/target" "$WORK/old.prn" || fail "$name: the file that stood there changed"
    else
        [ -e "$OUT/target" ] && fail "$name: a cancelled job left a file under the output's name"
    fi
    for child in $children; do
        [ -d "/proc/$child" ] && fail "$name: Ghostscript ($child) is still there"
    done
done <<'ROWS'
print|TERM|none
print|INT|none
print|HUP|old
print|TERM|old
decode|TERM|none
decode|INT|old
decode|HUP|none
ROWS

finish
