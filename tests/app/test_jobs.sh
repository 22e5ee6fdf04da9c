#!/bin/sh
# The printer application's job table: every document format through both
# models and the selection's fields, each output decoded by the tool and,
# where the same pixels can be made, byte-identical to `inkband print`;
# then the faults a client can make, each failing its job with a message
# while the server goes on printing.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }

# Pages: 4 x 6 in at 600 dpi.  A colour page, and a page only of red with a
# twin in the gray that red makes as luma (77), for monochrome.
cat >"$WORK/color.ps" <<'PS'
%!PS
<< /PageSize [288 432] >> setpagedevice
1 0 0 setrgbcolor 20 20 120 120 rectfill
0 0.6 1 setrgbcolor 150 60 110 200 rectfill
0.5 setgray 30 300 230 60 rectfill
0 setgray /Helvetica findfont 24 scalefont setfont 30 380 moveto (inkband) show
showpage
PS
printf '%s\n' '%!PS' '<< /PageSize [288 432] >> setpagedevice' \
    '1 0 0 setrgbcolor 40 40 200 300 rectfill showpage' >"$WORK/red.ps"
printf '%s\n' '%!PS' '<< /PageSize [288 432] >> setpagedevice' \
    '77.5 255 div setgray 40 40 200 300 rectfill showpage' >"$WORK/gray77.ps"
# Three pages for PDF, each with its number.
{
    echo '%!PS'
    echo '<< /PageSize [288 432] >> setpagedevice /Helvetica findfont 96 scalefont setfont'
    for p in 1 2 3; do
        echo "0 0.3 0.$p setrgbcolor 20 20 240 100 rectfill 0 setgray 100 250 moveto ($p) show showpage"
    done
} >"$WORK/three.ps"

GS="gs -q -dSAFER -dBATCH -dNOPAUSE -r600"
cd "$WORK" || exit 1
$GS -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=color.pwg color.ps 2>/dev/null
$GS -sDEVICE=ppmraw -sOutputFile=color.ppm color.ps
$GS -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=red.pwg red.ps 2>/dev/null
$GS -sDEVICE=pgmraw -sOutputFile=gray77.pgm gray77.ps
$GS -sDEVICE=pdfwrite -sOutputFile=three.pdf three.ps
$GS -sDEVICE=ppmraw -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -dPDFFitPage \
    -sOutputFile=three-%d.ppm three.pdf
gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -sDEVICE=jpeg -sOutputFile=color.jpg color.ps
gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -sDEVICE=png16m -sOutputFile=color.png color.ps
# A raster at 300 dpi; faults: a page 14 in wide (8,400 pixels, more than a
# band slot takes at 4 bits), a PDF that is not one.
$GS -r300 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=300dpi.pwg color.ps 2>/dev/null
printf '%s\n' '%!PS' '<< /PageSize [1008 72] >> setpagedevice 0 setgray 10 10 900 50 rectfill showpage' >wide.ps
$GS -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=wide.pwg wide.ps 2>/dev/null
printf '%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%%%EOF\n' >broken.pdf
for f in color.pwg color.ppm red.pwg gray77.pgm three.pdf three-3.ppm color.jpg color.png \
         300dpi.pwg wide.pwg; do
    [ -s "$f" ] || fail "Ghostscript did not make $f"
done

start_server
add_printer p237 inkband_237
add_printer p238 inkband_238
SIZE="ATTR keyword media na_index-4x6_4x6in"
# media-type travels in media-col, with the size.
media_col() {
    echo "ATTR collection media-col { MEMBER keyword media-size-name na_index-4x6_4x6in MEMBER keyword media-type $1 }"
}

# expect_same JOBNAME PRINTER [TOOL OPTIONS and IMAGES ...]: the job's
# output is what the tool prints from the same pixels.
expect_same() {
    name=$1 printer=$2
    shift 2
    [ "$JOB_STATE" = completed ] || fail "$name: $JOB_STATE ($JOB_MESSAGE)"
    "$TOOL" print -q --paper image "$@" -o "ref-$name.prn" || fail "$name: the tool did not print"
    cmp -s "$(output "$printer" "$name")" "ref-$name.prn" \
        || fail "$name: the printer's stream differs from inkband print $*"
}

# expect_decodes JOBNAME PRINTER PAGES: the stream decodes cleanly and has
# that many pages.
expect_decodes() {
    [ "$JOB_STATE" = completed ] || fail "$1: $JOB_STATE ($JOB_MESSAGE)"
    json=$("$TOOL" info --json "$(output "$2" "$1")") || fail "$1: the stream does not decode"
    pages=$(echo "$json" | sed -n 's/.*"summary":{"pages":\([0-9]*\).*/\1/p')
    [ "$pages" = "$3" ] || fail "$1: $pages pages, expected $3"
}

# PWG raster, the table of selections: model, media, print quality and the
# vendor attributes, against the tool with the quality codes it should get.
while read -r name printer attrs tool; do
    attrs=$(echo "$attrs" | tr ',' ' ')
    tool=$(echo "$tool" | tr ',' ' ')
    set --
    size=$SIZE
    for a in $attrs; do
        [ "$a" = "-" ] && continue
        key=${a%%=*} value=${a#*=}
        case $key in
            print-quality) set -- "$@" "ATTR enum print-quality $value" ;;
            inkband-four-plane) set -- "$@" "ATTR boolean $key $value" ;;
            inkband-band-height) set -- "$@" "ATTR integer $key $value" ;;
            media-type) size=$(media_col "$value") ;;
            *) set -- "$@" "ATTR keyword $key $value" ;;
        esac
    done
    submit "$printer" "$name" color.pwg image/pwg-raster "$size" "$@"
    # shellcheck disable=SC2086
    expect_same "$name" "$printer" $tool color.ppm
done <<'TABLE'
pwg-238-plain       p238 -                                                     --model,238
pwg-237-plain       p237 -                                                     --model,237
pwg-238-draft       p238 print-quality=3                                   --quality,15
pwg-238-high        p238 print-quality=5                                    --quality,10
pwg-238-26-draft    p238 media-type=inkband-media-26,print-quality=3       --media,26,--quality,10
pwg-237-28-high     p237 media-type=inkband-media-28,print-quality=5        --model,237,--media,28,--quality,10
pwg-237-29-draft    p237 media-type=inkband-media-29,print-quality=3       --model,237,--media,29,--quality,15
pwg-238-code5       p238 media-type=inkband-media-26,inkband-quality-code=code-5 --media,26,--quality,5
pwg-238-alt8        p238 inkband-call-sequence=alternate,inkband-band-height=8 --alternate,--bands,8
pwg-237-band8       p237 inkband-band-height=8,inkband-raster-mode=mode-1      --model,237,--bands,8,--raster-mode,1
pwg-238-four        p238 inkband-four-plane=true                               --four-plane
pwg-238-text        p238 print-content-optimize=text                           --dither,ordered
TABLE

# print-quality's codes show in the plane list of the stream.
planes=$("$TOOL" info --json "$(output p238 pwg-238-draft)" | sed -n 's/.*"planes":"\([A-Za-z]*\)".*/\1/p' | head -n 1)
[ "$planes" = CMYK ] || fail "draft on plain paper prints planes '$planes', not CMYK at quality 15"

# A monochrome request arriving as sRGB prints the page's luma as gray,
# in black ink alone.
submit p238 pwg-238-mono red.pwg image/pwg-raster "$SIZE" "ATTR keyword print-color-mode monochrome"
expect_same pwg-238-mono p238 --color-mode monochrome gray77.pgm

# PDF through Ghostscript, all pages and a page range.
submit p238 pdf-238 three.pdf application/pdf "$SIZE"
expect_same pdf-238 p238 three-1.ppm three-2.ppm three-3.ppm
submit p237 pdf-237-range three.pdf application/pdf "$SIZE" "ATTR rangeOfInteger page-ranges 2-3"
expect_same pdf-237-range p237 --model 237 three-2.ppm three-3.ppm

# Images, placed by the driver core as the tool places them (test_documents.sh
# compares them with the tool byte for byte).
submit p237 jpeg-237 color.jpg image/jpeg "$(media_col inkband-media-28)"
expect_decodes jpeg-237 p237 1

# A burst of jobs queued on one printer: each prints whole, one after
# another.  (The conformance suites are what makes PAPPL 1.3 start two of
# a printer's jobs at once, which the turns on the device are for.)
ids=""
for k in 1 2 3 4 5 6; do
    NOWAIT=1 submit p237 "burst-$k" color.jpg image/jpeg "$(media_col inkband-media-28)"
    ids="$ids $JOB_ID"
done
k=1
for id in $ids; do
    wait_job p237 "$id" || fail "burst job $k did not end"
    [ "$JOB_STATE" = completed ] || fail "burst job $k: $JOB_STATE ($JOB_MESSAGE)"
    cmp -s "$(output p237 "burst-$k")" "$(output p237 jpeg-237)" \
        || fail "burst job $k's stream differs from the same job printed alone"
    k=$((k + 1))
done
submit p238 png-238 color.png image/png "$SIZE" "ATTR enum print-quality 5"
expect_decodes png-238 p238 1

# The printer's own stream passes through unchanged, also when the client
# does not name its format.
submit p238 raw-238 ref-pwg-238-plain.prn application/vnd.inkband
cmp -s "$(output p238 raw-238)" ref-pwg-238-plain.prn || fail "raw-238: the stream was changed"
submit p238 raw-auto ref-pwg-238-plain.prn application/octet-stream
cmp -s "$(output p238 raw-auto)" ref-pwg-238-plain.prn || fail "raw-auto: the stream was changed"

# Faults: each job aborted with a message that names the fault, and the
# server prints the next job.
expect_refused() {
    name=$1 words=$2
    [ "$JOB_STATE" = aborted ] || fail "$name: $JOB_STATE, expected aborted ($JOB_MESSAGE)"
    echo "$JOB_MESSAGE" | grep -q "$words" || fail "$name: message '$JOB_MESSAGE' lacks '$words'"
}
# A raster at 300 dpi is no fault: it prints, resampled to 600 dpi
# (test_raster.sh checks its size on paper).
submit p238 dpi-300 300dpi.pwg image/pwg-raster
[ "$JOB_STATE" = completed ] || fail "dpi-300: $JOB_STATE ($JOB_MESSAGE)"
submit p238 bad-wide wide.pwg image/pwg-raster
expect_refused bad-wide "8400 pixels wide"
submit p238 bad-noplanes color.pwg image/pwg-raster "$SIZE" "ATTR keyword inkband-quality-code code-5"
expect_refused bad-noplanes "no plane configuration"
submit p238 bad-pdf broken.pdf application/pdf "$SIZE"
expect_refused bad-pdf "Ghostscript rendered no page"
submit p238 bad-raw color.ppm application/vnd.inkband
expect_refused bad-raw "not an inkband printer stream"
# A media type the model has no configuration for: refused on arrival or
# when the job starts, never printed.
submit p237 bad-media color.pwg image/pwg-raster "$(media_col inkband-media-40)"
[ "$JOB_STATE" != completed ] || fail "bad-media: a media type 237 lacks was printed"
submit p238 after-faults color.pwg image/pwg-raster "$SIZE"
expect_same after-faults p238 color.ppm
kill -0 "$SERVER_PID" || fail "the server ended"

# Several jobs queued at once all print.
pids=""
for n in 1 2 3; do
    (trap - EXIT; submit p238 "queued-$n" color.pwg image/pwg-raster "$SIZE") &
    pids="$pids $!"
done
wait_jobs=0
for n in 1 2 3; do
    t=0
    while ! cmp -s "$(ls out/p238/queued-$n-j[0-9]*.prn 2>/dev/null)" ref-pwg-238-plain.prn; do
        [ $t -lt 600 ] || fail "queued-$n did not print"
        sleep 0.2; t=$((t + 1))
    done
    wait_jobs=$((wait_jobs + 1))
done
# shellcheck disable=SC2086
wait $pids
echo "PASS: $wait_jobs queued jobs and the job table"
