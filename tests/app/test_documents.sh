#!/bin/sh
# Documents through the printer application give the bytes `inkband print`
# gives for the same file and options: PNG, JPEG, TIFF, PDF and PostScript,
# portrait and landscape, colour and monochrome, every page, one page and
# a range; monochrome prints red, green and blue by their lightness; a list
# of page ranges is refused, never misprinted; a cancel ends a document
# that Ghostscript loops on, and leaves no Ghostscript running.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }

cd "$WORK" || exit 1
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
# A portrait page and a landscape one (the driver core turns it to fit
# the 4 x 6 in sheet), with colour and text; three numbered pages.
cat >portrait.ps <<'PS'
%!PS
<< /PageSize [144 216] >> setpagedevice
1 0 0 setrgbcolor 10 10 60 60 rectfill
0 0.6 1 setrgbcolor 80 30 50 150 rectfill
0 setgray /Helvetica findfont 18 scalefont setfont 20 190 moveto (ink) show
showpage
PS
cat >landscape.ps <<'PS'
%!PS
<< /PageSize [216 144] >> setpagedevice
0.2 0.8 0.2 setrgbcolor 10 10 120 60 rectfill
0.8 0.1 0.6 setrgbcolor 140 40 60 90 rectfill
showpage
PS
# Red, green and blue one above the other, for monochrome.
printf '%s\n' '%!PS' '<< /PageSize [72 216] >> setpagedevice' \
    '1 0 0 setrgbcolor 0 144 72 72 rectfill 0 1 0 setrgbcolor 0 72 72 72 rectfill' \
    '0 0 1 setrgbcolor 0 0 72 72 rectfill showpage' >rgb.ps
{
    echo '%!PS'
    echo '<< /PageSize [288 432] >> setpagedevice /Helvetica findfont 96 scalefont setfont'
    for p in 1 2 3; do
        echo "0 0.3 0.$p setrgbcolor 20 20 240 100 rectfill 0 setgray 100 250 moveto ($p) show showpage"
    done
} >three.ps
$GS -r100 -sDEVICE=png16m -sOutputFile=portrait.png portrait.ps
$GS -r100 -sDEVICE=jpeg -sOutputFile=portrait.jpg portrait.ps
$GS -r100 -sDEVICE=png16m -sOutputFile=landscape.png landscape.ps
$GS -r100 -sDEVICE=jpeg -sOutputFile=landscape.jpg landscape.ps
$GS -r100 -sDEVICE=tiff24nc -sOutputFile=landscape.tiff landscape.ps
$GS -r50 -sDEVICE=png16m -sOutputFile=rgb.png rgb.ps
$GS -sDEVICE=pdfwrite -sOutputFile=three.pdf three.ps
$GS -sDEVICE=pdfwrite -sOutputFile=landscape.pdf landscape.ps
for f in portrait.png portrait.jpg landscape.png landscape.jpg landscape.tiff rgb.png three.pdf \
         landscape.pdf; do
    [ -s "$f" ] || fail "Ghostscript did not make $f"
done

start_server
add_printer p237 inkband_237
add_printer p238 inkband_238

# name printer file format attributes (comma-separated; - none) tool options
while read -r name printer file format attrs tool; do
    set --
    for a in $(echo "$attrs" | tr ',' ' '); do
        case $a in
            -) ;;
            mono) set -- "$@" "ATTR keyword print-color-mode monochrome" ;;
            fill) set -- "$@" "ATTR keyword print-scaling fill" ;;
            a4) set -- "$@" "ATTR keyword media iso_a4_210x297mm" ;;
            pages=*) set -- "$@" "ATTR rangeOfInteger page-ranges ${a#pages=}" ;;
            *) set -- "$@" "ATTR keyword media na_index-4x6_4x6in" ;;
        esac
    done
    submit "$printer" "$name" "$file" "$format" "$@"
    [ "$JOB_STATE" = completed ] || fail "$name: $JOB_STATE ($JOB_MESSAGE)"
    # shellcheck disable=SC2046
    "$TOOL" print -q $(echo "$tool" | tr ',' ' ') "$file" -o "ref-$name.prn" \
        || fail "$name: the tool did not print"
    cmp -s "$(output $printer $name)" "ref-$name.prn" \
        || fail "$name: the printer's stream differs from inkband print $tool $file"
done <<'TABLE'
png-portrait    p238 portrait.png   image/png              4x6              --paper,4x6in
png-mono        p238 portrait.png   image/png              4x6,mono         --paper,4x6in,--color-mode,monochrome
png-landscape   p237 landscape.png  image/png              4x6              --paper,4x6in,--model,237
png-fill        p238 landscape.png  image/png              4x6,fill         --paper,4x6in,--fill
jpeg-portrait   p238 portrait.jpg   image/jpeg             a4               --paper,a4
jpeg-landscape  p238 landscape.jpg  image/jpeg             4x6,mono         --paper,4x6in,--color-mode,monochrome
tiff-landscape  p238 landscape.tiff image/tiff             4x6              --paper,4x6in
pdf-all         p238 three.pdf      application/pdf        4x6              --paper,4x6in
pdf-one         p237 three.pdf      application/pdf        4x6,pages=2-2    --paper,4x6in,--model,237,--pages,2
pdf-tail        p238 three.pdf      application/pdf        4x6,pages=2-3    --paper,4x6in,--pages,2-3
pdf-mono        p238 three.pdf      application/pdf        4x6,mono         --paper,4x6in,--color-mode,monochrome
pdf-landscape   p238 landscape.pdf  application/pdf        a4               --paper,a4
ps-one          p238 three.ps       application/postscript 4x6,pages=3-3    --paper,4x6in,--pages,3
TABLE

# Monochrome by lightness: the black plane of red, green and blue patches
# (CIE L* 53, 88 and 32) covers most under blue and least under green.
submit p238 rgb-mono rgb.png image/png "ATTR keyword media na_index-4x6_4x6in" \
    "ATTR keyword print-color-mode monochrome"
[ "$JOB_STATE" = completed ] || fail "rgb-mono: $JOB_STATE ($JOB_MESSAGE)"
"$TOOL" print -q --paper 4x6in --color-mode monochrome --dump-planes planes rgb.png -o ref-rgb.prn \
    || fail "rgb-mono: the tool did not print"
cmp -s "$(output p238 rgb-mono)" ref-rgb.prn || fail "rgb-mono: the printer's stream differs"
order=$(python3 - planes/page1-plane3-K.png <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        width, height, depth = struct.unpack('>IIB', body[:9])
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
raw = zlib.decompress(idat)
stride = (width * depth + 7) // 8
prev = bytearray(stride)
sums = [0, 0, 0]
for y in range(height):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 1] if i else 0
        b, c = prev[i], prev[i - 1] if i else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    prev = line
    # The image fills the printable area's height (a quarter inch in at
    # 600 dpi): red, green, blue, a third each.
    if 150 <= y < height - 150:
        patch = (y - 150) * 3 // (height - 300)
        for x in range(width):
            sums[patch] += (line[x * depth // 8] >> (8 - depth - (x * depth) % 8)) & ((1 << depth) - 1)
print('red=%d green=%d blue=%d' % tuple(sums), 'ok' if sums[2] > sums[0] > sums[1] > 0 else 'wrong')
PY
) || fail "rgb-mono: the black plane cannot be read"
case $order in *ok) ;; *) fail "rgb-mono: black ink by patch is $order; expected blue > red > green" ;; esac

# A list of page ranges: PAPPL 1.3.1 takes one range only and refuses a
# list on arrival; the job must not print some other set of pages.
cat >"$WORK/jobs/list.test" <<'T'
{
 OPERATION Print-Job
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR language attributes-natural-language en
 ATTR uri printer-uri $uri
 ATTR name requesting-user-name tester
 ATTR name job-name "pdf-list"
 ATTR mimeMediaType document-format application/pdf
 GROUP job-attributes-tag
 ATTR rangeOfInteger page-ranges 1-1,3-3
 FILE "three.pdf"
 STATUS client-error-attributes-or-values-not-supported
}
T
ipptool -T 30 -t "$(printer_uri p238)" "$WORK/jobs/list.test" >list.out 2>&1 \
    || { cat list.out >&2; fail "a list of page ranges was not refused"; }
[ ! -e "$(output p238 pdf-list)" ] || fail "a job with a list of page ranges printed"
# The submit sub-command says so too.
if "$BIN" submit -d p238 -o page-ranges=1,3 three.pdf >submit.out 2>&1; then
    fail "submit -o page-ranges=1,3 was taken: $(cat submit.out)"
fi
grep -q "page-ranges" submit.out || fail "submit's refusal does not name page-ranges: $(cat submit.out)"
# and prints one page as that page alone (PAPPL's own reading is "2 to the end").
cp three.pdf page2.pdf
id=$("$BIN" submit -d p238 -o page-ranges=2 -o media=na_index-4x6_4x6in page2.pdf) \
    || fail "submit -o page-ranges=2 failed"
wait_job p238 "${id##*-}" || fail "the submitted job did not end"
[ "$JOB_STATE" = completed ] || fail "submit page-ranges=2: $JOB_STATE ($JOB_MESSAGE)"
"$TOOL" print -q --paper 4x6in --pages 2 three.pdf -o ref-page2.prn || fail "the tool did not print page 2"
cmp -s "$(output p238 page2.pdf)" ref-page2.prn || fail "submit -o page-ranges=2 did not print page 2 alone"

# Hostile PostScript: a loop that never ends is cancelled within seconds,
# and Ghostscript goes with it.
printf '%s\n' '%!PS' '{} loop' >loop.ps
NOWAIT=1 submit p238 loop loop.ps application/postscript "ATTR keyword media na_index-4x6_4x6in"
n=0
until pgrep -f "gs .*$WORK/spool" >/dev/null; do
    [ $n -lt 100 ] || fail "Ghostscript did not start on the loop"
    sleep 0.1; n=$((n + 1))
done
"$BIN" cancel -d p238 -j "$JOB_ID" || fail "the cancel sub-command failed"
n=0
while pgrep -f "gs .*$WORK/spool" >/dev/null; do
    [ $n -lt 30 ] || fail "Ghostscript still runs 3 s after the cancel"
    sleep 0.1; n=$((n + 1))
done
wait_job p238 "$JOB_ID" || fail "the cancelled loop did not end"
[ "$JOB_STATE" = canceled ] || fail "the loop ended $JOB_STATE ($JOB_MESSAGE), not canceled"

# A broken PDF fails its job with Ghostscript's reason; the next job prints.
printf '%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%%%EOF\n' >broken.pdf
submit p238 broken broken.pdf application/pdf "ATTR keyword media na_index-4x6_4x6in"
[ "$JOB_STATE" = aborted ] || fail "broken: $JOB_STATE, expected aborted"
echo "$JOB_MESSAGE" | grep -q "Ghostscript" || fail "broken: message '$JOB_MESSAGE' does not say why"
submit p238 after-broken portrait.png image/png "ATTR keyword media na_index-4x6_4x6in"
cmp -s "$(output p238 after-broken)" ref-png-portrait.prn || fail "the job after a broken one printed otherwise"
echo "PASS: documents through the driver core, as the tool prints them"
