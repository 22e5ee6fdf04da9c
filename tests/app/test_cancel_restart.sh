#!/bin/sh
# Printer defaults set through IPP reach the next job; a job cancelled in
# the middle of a page ends canceled with whole pages in its stream; a
# restarted server brings back its printers, their defaults and the job
# history from the state file, and prints on.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }

cd "$WORK" || exit 1
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
page='<< /PageSize [288 432] >> setpagedevice 1 0 1 setrgbcolor 30 30 200 300 rectfill showpage'
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=page.pwg -c "$page" 2>/dev/null
$GS -r600 -sDEVICE=ppmraw -sOutputFile=page.ppm -c "$page"
# Twelve Letter pages, each long enough to cancel in, too many to finish first.
$GS -sDEVICE=pdfwrite -sOutputFile=long.pdf -c \
    '1 1 12 { pop 0.2 0.5 0.8 setrgbcolor 36 36 540 720 rectfill showpage } for'
for f in page.pwg page.ppm long.pdf; do [ -s "$f" ] || fail "Ghostscript did not make $f"; done

start_server
add_printer p237 inkband_237
add_printer p238 inkband_238
SIZE="ATTR keyword media na_index-4x6_4x6in"

# Defaults: draft quality (code 15 on plain paper) and 8-line bands.
ipp_request "$(printer_uri p238)" Set-Printer-Attributes "GROUP printer-attributes-tag" \
    "ATTR enum print-quality-default 3" "ATTR integer inkband-band-height-default 8" \
    >set.out 2>&1 || { cat set.out >&2; fail "Set-Printer-Attributes"; }
submit p238 defaults page.pwg image/pwg-raster "$SIZE"
[ "$JOB_STATE" = completed ] || fail "defaults: $JOB_STATE ($JOB_MESSAGE)"
"$TOOL" print -q --paper image --quality 15 --bands 8 page.ppm -o ref-defaults.prn
cmp -s "$(output p238 defaults)" ref-defaults.prn || fail "the printer's defaults did not reach the job"

# Cancel in the middle of page 1 with the cancel sub-command.
NOWAIT=1 submit p238 canceled long.pdf application/pdf
n=0
until writing p238 canceled; do
    [ $n -lt 300 ] || fail "the long job did not start"
    sleep 0.1; n=$((n + 1))
done
"$BIN" cancel -d p238 -j "$JOB_ID" || fail "the cancel sub-command failed"
wait_job p238 "$JOB_ID" || fail "the canceled job did not end"
[ "$JOB_STATE" = canceled ] || fail "the job ended $JOB_STATE, not canceled"
json=$("$TOOL" info --json "$(output p238 canceled)") || fail "the canceled job's stream does not decode"
pages=$(echo "$json" | sed -n 's/.*"summary":{"pages":\([0-9]*\).*/\1/p')
[ "$pages" -ge 1 ] && [ "$pages" -lt 12 ] || fail "the canceled job printed $pages pages"

# A restart: printers, defaults and job history come back.
stop_server
start_server
printers=$("$BIN" printers | sort | tr '\n' ' ')
driver=$("$BIN" drivers -o device-id='MFG:Inkband;MDL:237;' | cut -d' ' -f1)
[ "$driver" = inkband_237 ] || fail "the IEEE 1284 ID of model 237 finds driver '$driver'"
[ "$printers" = "p237 p238 " ] || fail "after a restart the printers are '$printers'"
attrs=$(ipp_request "$(printer_uri p238)" Get-Printer-Attributes \
    "ATTR keyword requested-attributes inkband-band-height-default,print-quality-default" 2>&1)
echo "$attrs" | grep -q 'inkband-band-height-default (integer) = 8' || fail "band height default lost"
echo "$attrs" | grep -q 'print-quality-default (enum) = draft' || fail "print-quality default lost"
jobs=$(ipp_request "$(printer_uri p238)" Get-Jobs "ATTR keyword which-jobs completed" \
    "ATTR keyword requested-attributes job-name" 2>&1)
for name in defaults canceled; do
    echo "$jobs" | grep -q "job-name (nameWithoutLanguage) = $name\$" || fail "job $name is not in the history"
done
submit p238 after-restart page.pwg image/pwg-raster "$SIZE"
cmp -s "$(output p238 after-restart)" ref-defaults.prn || fail "the restarted server printed otherwise"
echo "PASS: defaults, cancel in a page, restart"
