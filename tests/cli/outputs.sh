#!/bin/sh
# What print and decode do to the path given as output: a regular file is
# replaced only by a whole stream or preview and is left byte for byte as it
# was by a failed job; a device, FIFO or link is never removed; an output
# that names an input is refused before anything is opened; no temporary
# file outlives its command.  Each row's time is shown.
# Usage: outputs.sh TOOL WORKDIR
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

# timed NAME START: shows how long the row took.
timed() {
    echo "$1: $(awk -v s="$2" -v e="$(now)" 'BEGIN { printf "%.2f s", e - s }')"
}

# no_temporaries WHAT: the output directory holds no .NAME.XXXXXXXXXXXX.
no_temporaries() {
    left=$(temporaries "$OUT" | head -3)
    [ -z "$left" ] || fail "$1: temporary files left: $left"
}

# mode_of FILE: its permission bits in octal.
mode_of() {
    stat -c %a "$1"
}

make_ppm 41 33 "$WORK/small.ppm"
"$TOOL" print -q --paper image "$WORK/small.ppm" -o "$WORK/small.prn" || fail "printing the reference stream"
"$TOOL" decode "$WORK/small.prn" -o "$WORK/small.png" || fail "decoding the reference stream"
make_pgm 9 5 "$WORK/tiny.pgm"
"$TOOL" print -q --paper image "$WORK/tiny.pgm" -o "$WORK/old.prn" || fail "printing the stream that stands there first"

# --- an output that is an input: refused, exit 1, the input untouched -----
# name | how the output names the input | command (INPUT and OUTPUT replaced)
while IFS='|' read -r name make command; do
    rm -rf "$OUT" && mkdir -p "$OUT"
    cp "$WORK/small.ppm" "$OUT/in.ppm"
    cp "$WORK/small.prn" "$OUT/in.prn"
    (cd "$OUT" && eval "$make") || fail "$name: setting up"
    start=$(now)
    (cd "$OUT" && eval "\"$TOOL\" $command") > "$WORK/stdout" 2> "$WORK/err"
    got=$?
    timed "$name" "$start"
    [ "$got" -eq 1 ] || fail "$name: exit $got, not 1 ($(cat "$WORK/err"))"
    grep -q 'the output is' "$WORK/err" || fail "$name: no message naming the output: $(cat "$WORK/err")"
    cmp -s "$OUT/in.ppm" "$WORK/small.ppm" || fail "$name: the image read changed"
    cmp -s "$OUT/in.prn" "$WORK/small.prn" || fail "$name: the stream read changed"
    no_temporaries "$name"
done <<'ROWS'
print: the same path|true|print -q in.ppm -o in.ppm
print: a second file after the first|true|print -q in.ppm in.ppm -o in.ppm
print: a symbolic link to the input|ln -s in.ppm link.ppm|print -q in.ppm -o link.ppm
print: a hard link to the input|ln in.ppm hard.ppm|print -q in.ppm -o hard.ppm
print: the input by another spelling|true|print -q ./in.ppm -o in.ppm
print: standard input|true|print -q - -o in.ppm < in.ppm
decode: the preview over the stream|true|decode in.prn -o in.prn
decode: the stream through a link|ln -s in.prn link.png|decode in.prn -o link.png
ROWS

# --- a failed job: what stood under the output's name is left as it was ---
# name | what stands at out/target first | command writing to out/target
run_failing() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    (cd "$OUT" && eval "$2") || fail "$1: setting up"
    before=$(ls -l "$OUT/target" 2> /dev/null | cut -c1)
    start=$(now)
    (cd "$OUT" && eval "\"$TOOL\" $3") > "$WORK/stdout" 2> "$WORK/err"
    got=$?
    timed "$1" "$start"
    [ "$got" -eq 1 ] || fail "$1: exit $got, not 1 ($(cat "$WORK/err"))"
    [ "$(lines "$WORK/err")" -eq 1 ] || fail "$1: message of $(lines "$WORK/err") lines: $(cat "$WORK/err")"
    after=$(ls -l "$OUT/target" 2> /dev/null | cut -c1)
    [ "$before" = "$after" ] || fail "$1: out/target was '$before' and is '$after'"
    no_temporaries "$1"
}
FAILING_PRINT="print -q --paper image $WORK/small.ppm $WORK/missing.png -o target"
while IFS='|' read -r name make command; do
    run_failing "$name" "$make" "$command"
    case $name in
    *"no file"*) [ -e "$OUT/target" ] && fail "$name: a failed job left a file" ;;
    *"good file"*) cmp -s "$OUT/target" "$WORK/old.prn" || fail "$name: the good file changed" ;;
    *"link to a file"*)
        [ "$(readlink "$OUT/target")" = kept.prn ] || fail "$name: the link changed"
        cmp -s "$OUT/kept.prn" "$WORK/old.prn" || fail "$name: the file behind the link changed" ;;
    *"link to nowhere"*)
        [ "$(readlink "$OUT/target")" = later.prn ] || fail "$name: the link changed"
        [ -e "$OUT/later.prn" ] && fail "$name: a failed job created the link's file" ;;
    *"read-only"*)
        cmp -s "$OUT/target" "$WORK/old.prn" || fail "$name: the file changed"
        [ "$(mode_of "$OUT/target")" = 444 ] || fail "$name: the file's mode changed" ;;
    esac
done <<ROWS
print to no file|true|$FAILING_PRINT
print to a good file|cp $WORK/old.prn target|$FAILING_PRINT
print to a read-only good file|cp $WORK/old.prn target; chmod 444 target|$FAILING_PRINT
print to a link to a file|cp $WORK/old.prn kept.prn; ln -s kept.prn target|$FAILING_PRINT
print to a link to nowhere|ln -s later.prn target|$FAILING_PRINT
decode to a good file|cp $WORK/old.prn target|decode --quality 10 $WORK/small.prn -o target
ROWS

# A device that refuses the bytes: the node stays, through a link as well.
# As root (whom nothing else would stop removing it) a node of the device
# /dev/full is (major 1, minor 7) made here, so that a tool that regressed
# removes that node and not the system's.
run_failing "decode to a link to /dev/full" "ln -s /dev/full target" "decode $WORK/small.prn -o target"
[ "$(readlink "$OUT/target")" = /dev/full ] || fail "decode to a link to /dev/full: the link changed"
rm -rf "$OUT" && mkdir -p "$OUT"
if [ "$(id -u)" -eq 0 ] && mknod -m 666 "$WORK/full" c 1 7 2> /dev/null; then
    for command in "decode $WORK/small.prn" "print -q --paper image $WORK/small.ppm"; do
        start=$(now)
        "$TOOL" $command -o "$WORK/full" 2> "$WORK/err"
        got=$?
        timed "${command%% *} to /dev/full as root" "$start"
        [ "$got" -eq 1 ] || fail "$command to /dev/full: exit $got, not 1"
        [ -c "$WORK/full" ] || fail "$command to /dev/full: the node is no longer a character device"
    done
    no_temporaries "/dev/full"
    temporaries "$WORK" | grep -q '^\.full\.' && fail "/dev/full: temporary files left"
else
    echo "decode to /dev/full as root: skipped (not root, or no mknod here)"
fi

# --- a job that succeeds: the bytes land where the name leads ----------------
# name | set-up | command | the file that must hold the stream | link left
while IFS='|' read -r name make command holder link; do
    rm -rf "$OUT" && mkdir -p "$OUT/sub"
    (cd "$OUT" && eval "$make") || fail "$name: setting up"
    start=$(now)
    (cd "$OUT" && eval "\"$TOOL\" $command") > "$WORK/stdout" 2> "$WORK/err"
    got=$?
    timed "$name" "$start"
    [ "$got" -eq 0 ] || fail "$name: exit $got ($(cat "$WORK/err"))"
    case $holder in
    *.png) want=$WORK/small.png ;;
    *) want=$WORK/small.prn ;;
    esac
    cmp -s "$OUT/$holder" "$want" || fail "$name: $holder does not hold the output"
    [ -z "$link" ] || [ "$(readlink "$OUT/$link")" != "" ] || fail "$name: $link is no longer a link"
    no_temporaries "$name"
    [ -z "$(temporaries "$OUT/sub")" ] || fail "$name: temporary files left in sub"
done <<ROWS
print to a new file|true|print -q --paper image $WORK/small.ppm -o new.prn|new.prn|
print over a file|cp $WORK/old.prn target.prn|print -q --paper image $WORK/small.ppm -o target.prn|target.prn|
print through a link|cp $WORK/old.prn sub/kept.prn; ln -s sub/kept.prn target|print -q --paper image $WORK/small.ppm -o target|sub/kept.prn|target
print through a link to nowhere|ln -s sub/later.prn target|print -q --paper image $WORK/small.ppm -o target|sub/later.prn|target
print through two links|cp $WORK/old.prn sub/kept.prn; ln -s kept.prn sub/l1; ln -s sub/l1 target|print -q --paper image $WORK/small.ppm -o target|sub/kept.prn|target
decode through a link|ln -s sub/p.png target|decode $WORK/small.prn -o target|sub/p.png|target
ROWS

# Permissions: a new file gets 0666 less the umask, as if created directly;
# a file replaced keeps its own.
rm -rf "$OUT" && mkdir -p "$OUT"
(umask 027 && "$TOOL" print -q --paper image "$WORK/small.ppm" -o "$OUT/new.prn") || fail "print under umask 027"
[ "$(mode_of "$OUT/new.prn")" = 640 ] || fail "a new output under umask 027 has mode $(mode_of "$OUT/new.prn")"
cp "$WORK/old.prn" "$OUT/private.prn" && chmod 600 "$OUT/private.prn"
(umask 022 && "$TOOL" print -q --paper image "$WORK/small.ppm" -o "$OUT/private.prn") || fail "print over a 600 file"
[ "$(mode_of "$OUT/private.prn")" = 600 ] || fail "a replaced output has mode $(mode_of "$OUT/private.prn")"
cmp -s "$OUT/private.prn" "$WORK/small.prn" || fail "the 600 file was not replaced"

# --- a FIFO: written in place, never removed, also after a failure -----------
rm -rf "$OUT" && mkdir -p "$OUT"
if mkfifo "$OUT/fifo"; then
    for row in "print 0 $WORK/small.ppm" "print 1 $WORK/small.ppm $WORK/missing.png"; do
        set -- $row
        want=$2
        shift 2
        cat "$OUT/fifo" > "$WORK/from-fifo" &
        reader=$!
        start=$(now)
        "$TOOL" print -q --paper image "$@" -o "$OUT/fifo" 2> "$WORK/err"
        got=$?
        wait "$reader"
        timed "print into a FIFO, exit $want" "$start"
        [ "$got" -eq "$want" ] || fail "print into a FIFO: exit $got, not $want ($(cat "$WORK/err"))"
        [ -p "$OUT/fifo" ] || fail "print into a FIFO (exit $want): the FIFO is gone"
        [ "$want" -eq 0 ] && ! cmp -s "$WORK/from-fifo" "$WORK/small.prn" \
            && fail "the stream through the FIFO differs from the file"
    done
    no_temporaries "FIFO"
else
    echo "FIFO: skipped (mkfifo failed)"
fi

finish
