#!/bin/sh
# Faults outside the client's control: raster headers that claim a page no
# printer takes, a device that cannot be written, a network printer that
# drops the connection in the middle of a job, and a server killed in the
# middle of a job.  Each failed job ends aborted with a message that says
# what happened, and the server prints the next job.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }

cd "$WORK" || exit 1
GS="gs -q -dSAFER -dBATCH -dNOPAUSE -r600"
# A strip 4 in wide and half an inch long, and three Letter pages long
# enough to stop the server in.
$GS -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=strip.pwg -c \
    '<< /PageSize [288 36] >> setpagedevice 0 0.5 1 setrgbcolor 10 5 260 26 rectfill showpage' 2>/dev/null
$GS -sDEVICE=ppmraw -sOutputFile=strip.ppm -c \
    '<< /PageSize [288 36] >> setpagedevice 0 0.5 1 setrgbcolor 10 5 260 26 rectfill showpage'
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=long.pdf -c \
    '1 1 12 { pop 0.2 0.5 0.8 setrgbcolor 36 36 540 720 rectfill showpage } for'
for f in strip.pwg strip.ppm long.pdf; do [ -s "$f" ] || fail "Ghostscript did not make $f"; done
"$TOOL" print -q --paper image strip.ppm -o ref-strip.prn || fail "the tool did not print the strip"

# hostile NAME WIDTH HEIGHT: strip.pwg with a page header that claims
# WIDTH x HEIGHT pixels (bytes per line to match), its lines as they are.
hostile() {
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
data = bytearray(open("strip.pwg", "rb").read())
width, height = int(sys.argv[2]), int(sys.argv[3])
# Page header fields after the 4-byte sync word, big-endian.
struct.pack_into(">III", data, 4 + 372, width, height, 0)
struct.pack_into(">I", data, 4 + 392, width * 3)
open(sys.argv[1], "wb").write(data)
PY
}
hostile wide.pwg 4000000 300
hostile long.pwg 2400 4000000000
hostile widest.pwg 1431655765 300

start_server
add_printer p238 inkband_238
SIZE="ATTR keyword media na_index-4x6_4x6in"

expect_aborted() {
    name=$1 words=$2
    [ "$JOB_STATE" = aborted ] || fail "$name: $JOB_STATE, expected aborted ($JOB_MESSAGE)"
    echo "$JOB_MESSAGE" | grep -q "$words" || fail "$name: message '$JOB_MESSAGE' lacks '$words'"
}
expect_prints() {
    [ "$JOB_STATE" = completed ] || fail "$1: $JOB_STATE ($JOB_MESSAGE)"
    cmp -s "$2" ref-strip.prn || fail "$1: the output differs from inkband print"
}

# Headers that claim more than a printer takes are refused before the
# server allocates for them.  Lines of more than 2 GB stop in the raster
# library already, with PAPPL's own message ("-": any message).
while read -r name file words; do
    submit p238 "$name" "$file" image/pwg-raster "$SIZE"
    expect_aborted "$name" "${words#-}"
    kill -0 "$SERVER_PID" || fail "$name: the server ended"
done <<'TABLE'
hdr-wide    wide.pwg    page 1: a page of 4000000 x 300 pixels is not taken
hdr-long    long.pwg    page 1: a page of 2400 x 4000000000 pixels is not taken
hdr-widest  widest.pwg  -
TABLE
submit p238 after-headers strip.pwg image/pwg-raster "$SIZE"
expect_prints after-headers "$(output p238 after-headers)"

# A device that cannot be written: /dev/full fails every write, and a
# directory that has become a file fails the open, also for root.
"$BIN" add -d full -v "file:///dev/full" -m inkband_238 || fail "add full"
submit full dev-full strip.pwg image/pwg-raster "$SIZE"
expect_aborted dev-full "No space left on device"
# PAPPL takes a device it cannot open for a printer switched off: the
# printer stops with the reason in its log and retries every 5 seconds,
# the job waiting, until the device opens or the job is cancelled.
mkdir -p gone/out
"$BIN" add -d nodir -v "file://$WORK/gone/out" -m inkband_238 || fail "add nodir"
rm -r gone && : >gone
NOWAIT=1 submit nodir no-dir ref-strip.prn application/vnd.inkband
n=0
while :; do
    state=$(ipp_request "$(printer_uri nodir)" Get-Printer-Attributes \
        "ATTR keyword requested-attributes printer-state" 2>&1 \
        | sed -n 's/^ *printer-state (enum) = //p')
    [ "$state" = stopped ] && grep -q "Not a directory" log && break
    [ $n -lt 100 ] || fail "no-dir: the printer is '$state' and its log does not say why"
    sleep 0.1; n=$((n + 1))
done
job_status nodir "$JOB_ID"
[ "$JOB_STATE" = processing ] || fail "no-dir: the job is $JOB_STATE, not waiting for the device"
"$BIN" cancel -d nodir -j "$JOB_ID" || fail "no-dir: the cancel sub-command failed"
wait_job nodir "$JOB_ID" || fail "no-dir: the job did not end"
[ "$JOB_STATE" = canceled ] || fail "no-dir: $JOB_STATE after its cancel"
submit p238 after-devices strip.pwg image/pwg-raster "$SIZE"
expect_prints after-devices "$(output p238 after-devices)"

# A network printer that resets the connection 20 kB into the first job
# and takes the second whole.  The first job is a Letter page of 23 MB, far
# more than the sockets on either side hold, so that it is still writing
# when the reset comes, however fast it prints.
python3 "$HERE/socket_printer.py" "$WORK/socket.port" "$WORK/out" 20000 &
LISTENER_PID=$!
trap 'st=$?; kill "$LISTENER_PID" 2>/dev/null; leave $st' EXIT
n=0
until [ -s socket.port ]; do
    [ $n -lt 100 ] || fail "the socket printer did not start"
    sleep 0.1; n=$((n + 1))
done
"$BIN" add -d net -v "socket://127.0.0.1:$(cat socket.port)" -m inkband_238 || fail "add net"
submit net net-reset long.pdf application/pdf "ATTR keyword media na_letter_8.5x11in" \
    "ATTR rangeOfInteger page-ranges 1-1"
expect_aborted net-reset "refused the stream"
echo "net-reset: $JOB_MESSAGE"
submit net net-after strip.pwg image/pwg-raster "$SIZE"
n=0
until [ -s out/conn-2.prn ]; do
    [ $n -lt 100 ] || fail "the socket printer did not receive the next job"
    sleep 0.1; n=$((n + 1))
done
expect_prints net-after out/conn-2.prn
kill "$LISTENER_PID" 2>/dev/null

# SIGKILL in the middle of a job: the state file is whole, and the
# restarted server has its printers and defaults and reports the job it
# was printing as aborted.
ipp_request "$(printer_uri p238)" Set-Printer-Attributes "GROUP printer-attributes-tag" \
    "ATTR enum print-quality-default 3" >set.out 2>&1 || { cat set.out >&2; fail "Set-Printer-Attributes"; }
NOWAIT=1 submit p238 crash long.pdf application/pdf "ATTR keyword media na_letter_8.5x11in"
CRASH_ID=$JOB_ID
n=0
until writing p238 crash; do
    [ $n -lt 300 ] || fail "the long job did not start"
    sleep 0.1; n=$((n + 1))
done
kill -KILL "$SERVER_PID"
wait "$SERVER_PID" 2>/dev/null
SERVER_PID=""
# The job cut off has no output under a final name, only its partial file.
ls out/p238/crash-j*.prn >/dev/null 2>&1 && fail "a partial output has the final name: $(ls out/p238/crash-j*.prn)"
ls out/p238/.crash-j*.prn.part >/dev/null 2>&1 || fail "the job cut off left no partial file"
tail -n 1 state | grep -qx '</Printer>' || fail "the state file ends in the middle: $(tail -n 1 state)"
cp state state.at-kill
start_server
printers=$("$BIN" printers | sort | tr '\n' ' ')
[ "$printers" = "full net nodir p238 " ] || fail "after SIGKILL the printers are '$printers'"
ipp_request "$(printer_uri p238)" Get-Printer-Attributes \
    "ATTR keyword requested-attributes print-quality-default" 2>&1 \
    | grep -q 'print-quality-default (enum) = draft' || fail "after SIGKILL the print-quality default is lost"
wait_job p238 "$CRASH_ID" || fail "the interrupted job did not end"
[ "$JOB_STATE" = aborted ] || fail "the interrupted job is $JOB_STATE, not aborted ($JOB_MESSAGE)"
ipp_request "$(printer_uri p238)" Get-Job-Attributes "ATTR integer job-id $CRASH_ID" \
    "ATTR keyword requested-attributes job-state-reasons" 2>&1 | grep -q aborted-by-system \
    || fail "the interrupted job does not say it was aborted by the system"
sleep 2
job_status p238 "$CRASH_ID"
[ "$JOB_STATE" = aborted ] || fail "the interrupted job left the history ($JOB_STATE)"
submit p238 after-crash strip.pwg image/pwg-raster "$SIZE" "ATTR enum print-quality 4"
expect_prints after-crash "$(output p238 after-crash)"

echo "PASS: hostile headers, unwritable devices, a dropped connection, SIGKILL and restart"
