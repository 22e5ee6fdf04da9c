#!/bin/sh
# The tool at the command line: exit codes (0 success, 1 failure, 2 usage),
# one-line messages that name the file, page and line, output left as it
# was after a failure, --list-configs, standard input and output, pipes,
# terminals.
# Usage: usage.sh TOOL WORKDIR
TOOL=$1
WORK=$2
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
# shellcheck source=tests/cli/lib/common.sh
. "$(dirname "$0")/lib/common.sh"

# run CODE ARGS...: runs the tool, output in $WORK/out and $WORK/err, and
# checks its exit status.
run() {
    want=$1
    shift
    "$TOOL" "$@" > "$WORK/out" 2> "$WORK/err"
    got=$?
    [ "$got" -eq "$want" ] || fail "inkband $*: exit $got, not $want ($(head -c 300 "$WORK/err"))"
}

# one_line_error PATTERN: the failure was one line on standard error,
# holding PATTERN (a grep -E expression).
one_line_error() {
    [ "$(lines "$WORK/err")" -eq 1 ] || fail "message of $(lines "$WORK/err") lines: $(cat "$WORK/err")"
    grep -Eq -- "$1" "$WORK/err" || fail "message lacks '$1': $(cat "$WORK/err")"
}

make_ppm 41 33 "$WORK/small.ppm"
make_pgm 9 5 "$WORK/tiny.pgm"

# --- help, version, usage errors ----------------------------------------
run 0 --help
grep -q '^Usage: inkband print' "$WORK/out" || fail "--help has no usage on standard output"
[ -s "$WORK/err" ] && fail "--help wrote to standard error"
run 0 print --help
grep -q '^Usage:' "$WORK/out" || fail "print --help has no usage"
run 0 --version
grep -Eq '^inkband [0-9]+\.[0-9]+\.[0-9]+$' "$WORK/out" || fail "--version: $(cat "$WORK/out")"

run 2
run 2 scan
run 2 print "$WORK/small.ppm"
one_line_error 'needs -o'
run 2 print --model 239 -o "$WORK/x.prn"
run 2 print --bands 12 -o "$WORK/x.prn"
run 2 print --media twelve -o "$WORK/x.prn"
run 2 print --dither random -o "$WORK/x.prn"
run 2 print --frobnicate -o "$WORK/x.prn"
run 2 print - - -o "$WORK/x.prn"
run 2 decode "$WORK/x.prn"
run 2 info
run 2 decode --media 33 "$WORK/x.prn" -o "$WORK/x.png"
grep -q 'has no plane configuration' "$WORK/err" || fail "decode of a selection without planes: $(cat "$WORK/err")"
[ -e "$WORK/x.prn" ] && fail "a usage error left an output file"

# --- --list-configs ------------------------------------------------------
run 0 --list-configs
grep -Eq '^238 +0 +0 +0 +- +1 +6 +CMYKcm +6,6,6,9,6,6 +4$' "$WORK/out" \
    || fail "--list-configs lacks the default selection"
grep -Eq '^237 +29 +0 +15 +- +10 +6 +CMYKcm +5,5,5,5,5,5 +4$' "$WORK/out" \
    || fail "--list-configs lacks the five-level group"
grep -Eq '^238 +0 +1 +15 +- +4 +1 +K +2 +1$' "$WORK/out" || fail "--list-configs lacks the one-plane group"
grep -Eq '^237 +0 +0 +0 +yes +1 +4 +CMYK +6,6,6,6 +4$' "$WORK/out" || fail "--list-configs lacks --four-plane"
grep -Eq '^23[78] +(33|103) ' "$WORK/out" && fail "--list-configs shows media without configuration"
run 0 print --list-configs

# --- printing -------------------------------------------------------------
run 0 print -q "$WORK/small.ppm" -o "$WORK/a.prn"
[ -s "$WORK/err" ] && fail "print -q wrote to standard error: $(cat "$WORK/err")"
[ "$(head -c 12 "$WORK/a.prn" | od -An -tx1 | tr -d ' \n')" = "1b28490100011b284a010010" ] \
    || fail "the stream does not start with the page preamble"

run 0 print --paper image "$WORK/small.ppm" "$WORK/tiny.pgm" -o "$WORK/b.prn"
grep -Eq '^inkband: 2 pages, 38 lines, 6 planes CMYKcm' "$WORK/err" || fail "summary: $(cat "$WORK/err")"

# Standard output into a pipe, and standard input as a page: the same bytes.
"$TOOL" print -q "$WORK/small.ppm" -o - | cat > "$WORK/piped.prn" || fail "print -o - into a pipe"
cmp -s "$WORK/a.prn" "$WORK/piped.prn" || fail "the stream through a pipe differs from the file"
"$TOOL" print -q - -o "$WORK/stdin.prn" < "$WORK/small.ppm" || fail "print from standard input"
cmp -s "$WORK/a.prn" "$WORK/stdin.prn" || fail "the stream from standard input differs"

# Never binary to a terminal (where script(1) can provide one).
if command -v script > /dev/null 2>&1; then
    script -qec "\"$TOOL\" print -q \"$WORK/small.ppm\" -o -; echo \"exit \$?\"" /dev/null \
        > "$WORK/tty" 2>&1 < /dev/null
    grep -q 'exit 2' "$WORK/tty" || fail "print -o - on a terminal: $(cat "$WORK/tty")"
    grep -q 'not writing a printer stream to a terminal' "$WORK/tty" || fail "no terminal message"
    grep -q "$(printf '\033(I')" "$WORK/tty" && fail "stream bytes reached the terminal"
fi

# --- failures: one line naming file, page, line; no output left ----------
run 1 print -q "$WORK/small.ppm" "$WORK/missing.png" -o "$WORK/c.prn"
one_line_error "missing.png: .*No such file.*page 2"
[ -e "$WORK/c.prn" ] && fail "a failed job left its output"

printf 'P5\n9 5\n255\nshort' > "$WORK/cut.pgm"
run 1 print -q "$WORK/small.ppm" "$WORK/cut.pgm" -o "$WORK/c.prn"
one_line_error "cut.pgm: .*file ends.*page 2"
[ -e "$WORK/c.prn" ] && fail "a failed job left its output"

# A page too wide for a band slot: 8001 pixels at 4 bits per pixel.
awk 'BEGIN { print "P2 8001 1 255"; for (x = 0; x < 8001; x++) printf "0 "; print "" }' > "$WORK/wide.pgm"
run 1 print -q --paper image "$WORK/wide.pgm" -o "$WORK/c.prn"
one_line_error "wide.pgm: page 1: 8001 pixels wide.* 8000 pixels"
[ -e "$WORK/c.prn" ] && fail "a refused page left its output"
run 0 print -q --paper image --quality 15 "$WORK/wide.pgm" -o "$WORK/c.prn"
cp "$WORK/c.prn" "$WORK/c.before"

# A selection the module refuses: the message says what exists instead.
run 1 print -q --media 33 "$WORK/small.ppm" -o "$WORK/c.prn"
one_line_error 'OutputInitTwo answered -128 \(refused\).*media 33.*has configurations for media 0 '
cmp -s "$WORK/c.prn" "$WORK/c.before" || fail "a refused job changed the output file that was there"
run 1 print -q --model 237 --media 26 --quality 5 "$WORK/small.ppm" -o "$WORK/c.prn"
one_line_error 'media 26 of model 237 has plane set 0 quality 0, 10; plane set 1 quality 0, 10'

# An existing file given as output is replaced only by a whole stream;
# after a failure it is as it was (tests/cli/outputs.sh has more).
cp "$WORK/b.prn" "$WORK/old.prn"
run 1 print -q "$WORK/small.ppm" "$WORK/missing.png" -o "$WORK/old.prn"
cmp -s "$WORK/old.prn" "$WORK/b.prn" || fail "a failed job changed the old output file"
run 0 print -q "$WORK/small.ppm" -o "$WORK/old.prn"
cmp -s "$WORK/old.prn" "$WORK/a.prn" || fail "a good job did not replace the old output file"

# --- decode and info ------------------------------------------------------
run 0 decode "$WORK/b.prn" -o "$WORK/b.png"
for page in 1 2; do
    [ "$(head -c 8 "$WORK/b-$page.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] \
        || fail "decode wrote no PNG preview for page $page"
done
"$TOOL" decode "$WORK/a.prn" -o - | head -c 8 | od -An -tx1 | tr -d ' \n' > "$WORK/sig"
[ "$(cat "$WORK/sig")" = "89504e470d0a1a0a" ] || fail "decode -o - wrote no PNG to the pipe"
run 2 decode "$WORK/b.prn" -o -

# A wrong selection: the plane list gives it away.
run 1 decode --quality 10 "$WORK/a.prn" -o "$WORK/d.png"
one_line_error 'a.prn: .*plane.* 6'
[ -e "$WORK/d.png" ] && fail "a failed decode left its preview"

# A stream cut short: the message names the byte offset; no preview.
size=$(wc -c < "$WORK/a.prn" | tr -d ' ')
head -c $((size - 3)) "$WORK/a.prn" > "$WORK/cut.prn"
run 1 decode "$WORK/cut.prn" -o "$WORK/d.png"
one_line_error 'cut.prn: .*offset [0-9]+'
[ -e "$WORK/d.png" ] && fail "a failed decode left its preview"
run 1 info "$WORK/cut.prn"
one_line_error 'cut.prn: .*offset [0-9]+'
printf 'not a stream' > "$WORK/junk.prn"
run 1 decode "$WORK/junk.prn" -o "$WORK/d.png"
one_line_error 'junk.prn: .*offset 0'

run 0 info "$WORK/b.prn"
grep -q '^page 1 at byte 0: bands of 16 lines, raster mode none, planes CMYKcm' "$WORK/out" \
    || fail "info lacks page 1: $(head -3 "$WORK/out")"
grep -q '^page 2 at byte' "$WORK/out" || fail "info lacks page 2"
grep -q '^total: 2 pages' "$WORK/out" || fail "info lacks the summary"
run 0 info --json "$WORK/b.prn"
if command -v python3 > /dev/null 2>&1; then
    python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
assert len(d["pages"]) == 2, d
assert d["pages"][0]["planes"] == "CMYKcm"
assert d["summary"]["pages"] == 2
assert all(len(b["planeBytes"]) == 6 for p in d["pages"] for b in p["bands"])
' "$WORK/out" || fail "info --json is not the JSON expected"
fi
"$TOOL" print -q --raster-mode 2 --bands 8 "$WORK/tiny.pgm" -o - | "$TOOL" info - > "$WORK/out" \
    || fail "info from standard input"
grep -q 'bands of 8 lines, raster mode 3' "$WORK/out" || fail "info of --raster-mode 2 --bands 8: $(head -3 "$WORK/out")"

finish
