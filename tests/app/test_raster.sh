#!/bin/sh
# PWG raster in the printer application: every depth a client or
# Ghostscript sends (black_1, sgray_8, sgray_16, srgb_8, srgb_16) prints
# the stream `inkband print` makes from the same pixels, as the CUPS filter
# does from the same raster, and so does Apple raster; a page at 300 or
# 1200 dpi prints at its size on paper; raster jobs sent while the printer
# prints, all at once, are queued and all print;
# a raster job cancelled in a page stops within a second.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }

# A 4 x 6 in page of black and white alone (a frame at the paper's edges,
# text and bars), whose pixels every depth and colour space carries
# exactly; and a colour page.
cat >"$WORK/bw.ps" <<'PS'
%!PS
<< /PageSize [288 432] >> setpagedevice
0 setgray 0 0 288 3 rectfill 0 429 288 3 rectfill 0 0 3 432 rectfill 285 0 3 432 rectfill
30 40 100 80 rectfill 150 60 8 300 rectfill 170 60 2 300 rectfill
/Helvetica findfont 30 scalefont setfont 30 380 moveto (inkband) show
showpage
PS
cat >"$WORK/color.ps" <<'PS'
%!PS
<< /PageSize [288 432] >> setpagedevice
1 0 0 setrgbcolor 20 20 120 120 rectfill
0 0.6 1 setrgbcolor 150 60 110 200 rectfill
0 setgray /Helvetica findfont 24 scalefont setfont 30 380 moveto (inkband) show
showpage
PS

GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
cd "$WORK" || exit 1
# Ghostscript's default pwgraster page is 1-bit black.
$GS -r600 -sDEVICE=pwgraster -sOutputFile=black1.pwg bw.ps 2>/dev/null
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=8 -sOutputFile=sgray8.pwg bw.ps 2>/dev/null
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=16 -sOutputFile=sgray16.pwg bw.ps 2>/dev/null
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=16 -sOutputFile=srgb16.pwg bw.ps 2>/dev/null
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=srgb8.pwg color.ps 2>/dev/null
$GS -r600 -sDEVICE=pgmraw -sOutputFile=bw.pgm bw.ps
$GS -r600 -sDEVICE=ppmraw -sOutputFile=bw.ppm bw.ps
$GS -r600 -sDEVICE=ppmraw -sOutputFile=color.ppm color.ps
$GS -r300 -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=8 -sOutputFile=gray300.pwg bw.ps 2>/dev/null
$GS -r300 -sDEVICE=pwgraster -sOutputFile=black300.pwg bw.ps 2>/dev/null
$GS -r1200 -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=8 -sOutputFile=gray1200.pwg bw.ps 2>/dev/null
# A long job: 32 pages of 8 x 10 in in colour, several seconds of printing
# even on a fast machine, so that it is still printing when it is cancelled.
{
    echo '%!PS'
    echo '<< /PageSize [576 720] >> setpagedevice'
    for p in $(seq 1 32); do echo "0.$((p % 10)) 0.5 0.2 setrgbcolor 0 0 576 720 rectfill showpage"; done
} >long.ps
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=long.pwg long.ps 2>/dev/null
for f in black1.pwg sgray8.pwg sgray16.pwg srgb16.pwg srgb8.pwg bw.pgm bw.ppm color.ppm \
         gray300.pwg black300.pwg gray1200.pwg long.pwg; do
    [ -s "$f" ] || fail "Ghostscript did not make $f"
done

# The CUPS filter beside the tool, where the build made it.
FILTER=$(dirname "$TOOL")/rastertoinkband
start_server
add_printer p238 inkband_238
SIZE="ATTR keyword media na_index-4x6_4x6in"

# The ink's width and height in a stream, as `inkband decode` finds them.
ink_size() {
    "$TOOL" decode -v "$(output p238 $1)" -o "$1.png" 2>&1 | sed -n 's/.*: \([0-9]*\) x \([0-9]*\) pixels.*/\1 \2/p' | head -n 1
}

# Every depth: the stream `inkband print` makes of the same pixels (gray
# rasters with black ink alone), and the page 4 in wide.
while read -r name file mode image; do
    submit p238 "$name" "$file" image/pwg-raster "$SIZE"
    [ "$JOB_STATE" = completed ] || fail "$name: $JOB_STATE ($JOB_MESSAGE)"
    "$TOOL" print -q --paper image --color-mode "$mode" "$image" -o "ref-$name.prn" \
        || fail "$name: the tool did not print"
    cmp -s "$(output p238 $name)" "ref-$name.prn" || fail "$name: the stream differs from inkband print of $image"
    # The CUPS filter reads the same raster with the same reader.
    if [ -x "$FILTER" ]; then
        PPD="$HERE/../../tools/cups/inkband.ppd" "$FILTER" 1 tester "$name" 1 "" <"$file" >"filter-$name.prn" \
            2>"filter-$name.log" || fail "$name: the CUPS filter failed: $(tail -n 3 "filter-$name.log")"
        cmp -s "filter-$name.prn" "ref-$name.prn" || fail "$name: the CUPS filter's stream differs"
    fi
    # The black and white page's frame is at the paper's edges.
    [ "$image" = color.ppm ] && continue
    size=$(ink_size "$name")
    [ "$size" = "2400 3600" ] || fail "$name: ink $size, expected 2400 3600 (4 x 6 in at 600 dpi)"
done <<'TABLE'
black-1     black1.pwg   monochrome  bw.pgm
sgray-8     sgray8.pwg   monochrome  bw.pgm
sgray-16    sgray16.pwg  monochrome  bw.pgm
srgb-16     srgb16.pwg   color       bw.ppm
srgb-8      srgb8.pwg    color       color.ppm
TABLE
# Apple raster (image/urf) of the same page: 8-bit sGray, each line packed
# as URF packs it (a line repeat count, then runs and literal pixels).
python3 - bw.pgm bw.urf <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
# P5, width, height, maxval, one white space, then the pixels; comments
# between the fields.
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    if data[at:at + 1] == b"#":
        at = data.index(b"\n", at) + 1
        continue
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
width, height = int(fields[1]), int(fields[2])
pixels = data[at + 1:]
out = bytearray(b"UNIRAST\0" + struct.pack(">I", 1))
# Bits per pixel, colour space 0 (sGray), one-sided, normal quality;
# width, height and resolution at bytes 12, 16 and 20 of 32.
out += struct.pack(">BBBB", 8, 0, 1, 4) + bytes(8) + struct.pack(">III", width, height, 600) + bytes(8)
for y in range(height):
    line = pixels[y * width:(y + 1) * width]
    out.append(0)
    x = 0
    while x < width:
        run = 1
        while x + run < width and run < 128 and line[x + run] == line[x]:
            run += 1
        if run > 1:
            out.append(run - 1)
            out.append(line[x])
        else:
            end = x + 1
            while end < width and end - x < 128 and (end + 1 >= width or line[end] != line[end + 1]):
                end += 1
            if end - x == 1:
                out += bytes([0, line[x]])
            else:
                out.append(257 - (end - x))
                out += line[x:end]
            run = end - x
        x += run
open(sys.argv[2], "wb").write(out)
PY
submit p238 urf-gray bw.urf image/urf "$SIZE"
[ "$JOB_STATE" = completed ] || fail "urf-gray: $JOB_STATE ($JOB_MESSAGE)"
cmp -s "$(output p238 urf-gray)" "$(output p238 sgray-8)" || fail "urf-gray: the stream differs from the same page as PWG raster"

# 1-bit and 8-bit pages of the same pixels print the same ink.
cmp -s "$(output p238 black-1)" "$(output p238 sgray-8)" || fail "black_1 and sgray_8 of one page print differently"

# 300 and 1200 dpi: the same size on paper as 600.
ref=$(ink_size sgray-8)
for name in gray300 black300 gray1200; do
    submit p238 "$name" "$name.pwg" image/pwg-raster "$SIZE"
    [ "$JOB_STATE" = completed ] || fail "$name: $JOB_STATE ($JOB_MESSAGE)"
    size=$(ink_size "$name")
    [ "$size" = "$ref" ] || fail "$name: ink $size, at 600 dpi $ref"
done

# A form the reader does not take fails the job before anything reaches
# the printer, with a message that names the page and the form.
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=6 -dcupsBitsPerColor=16 -sOutputFile=cmyk16.pwg bw.ps 2>/dev/null
[ -s cmyk16.pwg ] || fail "Ghostscript did not make cmyk16.pwg"
submit p238 cmyk-16 cmyk16.pwg image/pwg-raster "$SIZE"
[ "$JOB_STATE" = aborted ] || fail "cmyk-16: $JOB_STATE, expected aborted ($JOB_MESSAGE)"
echo "$JOB_MESSAGE" | grep -q "^page 1: colour space CMYK, 16 bits per colour, chunky is not taken" \
    || fail "cmyk-16: message '$JOB_MESSAGE'"
[ ! -s "$(output p238 cmyk-16)" ] || fail "cmyk-16: bytes reached the printer"

# Raster sent while the printer prints: queued, and printed after.
NOWAIT=1 submit p238 long long.pwg image/pwg-raster
long_id=$JOB_ID
n=0
until job_status p238 "$long_id"; [ "$JOB_STATE" = processing ]; do
    [ $n -lt 100 ] || fail "the long job did not start ($JOB_STATE)"
    sleep 0.1
    n=$((n + 1))
done
# Six jobs at once from six clients, all while the long job prints.
pids=""
for n in 1 2 3 4 5 6; do
    (trap - EXIT; NOWAIT=1 submit p238 "busy-$n" sgray8.pwg image/pwg-raster "$SIZE"; echo "$JOB_ID" >"busy-$n.id") &
    pids="$pids $!"
done
for pid in $pids; do wait "$pid" || fail "a job sent while the printer prints was refused"; done
job_status p238 "$long_id"
[ "$JOB_STATE" = processing ] || fail "the long job ended ($JOB_STATE) before the queue could be seen"
# The long job is cancelled in its page: it stops within a second or so,
# and its stream ends on a whole page.
sleep 1
ipp_request "$(printer_uri p238)" Cancel-Job "ATTR integer job-id $long_id" >/dev/null || fail "Cancel-Job"
t0=$(date +%s%N)
wait_job p238 "$long_id" || fail "the cancelled job did not end"
t1=$(date +%s%N)
[ "$JOB_STATE" = canceled ] || fail "the cancelled job is $JOB_STATE ($JOB_MESSAGE)"
[ $(( (t1 - t0) / 1000000 )) -lt 1500 ] || fail "the cancel took $(( (t1 - t0) / 1000000 )) ms"
"$TOOL" info "$(output p238 long)" >/dev/null || fail "the cancelled job's stream does not decode"
# Then every queued job prints.
for id in $(cat busy-*.id); do
    wait_job p238 "$id" || fail "queued job $id did not end"
    [ "$JOB_STATE" = completed ] || fail "queued job $id: $JOB_STATE ($JOB_MESSAGE)"
done
for n in 1 2 3 4 5 6; do
    cmp -s "$(output p238 busy-$n)" "$(output p238 sgray-8)" || fail "busy-$n: the stream differs"
done
kill -0 "$SERVER_PID" || fail "the server ended"
echo "PASS: every depth and resolution prints; six raster jobs sent while busy were queued and printed"
