#!/bin/sh
# The printer application as a service left running: device listing and the
# Add Printer page without avahi-daemon, jobs printed in the order they
# came, one output per job however jobs are named, no partial output under
# a final name after a kill, failure reasons in job-state-message, a
# printer that is not there, and printer attributes that stay as they are.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }

cd "$WORK" || exit 1
page='<< /PageSize [288 432] >> setpagedevice 0 0.5 0 setrgbcolor 30 30 200 300 rectfill showpage'
gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
    -sOutputFile=page.pwg -c "$page" 2>/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=ppmraw -sOutputFile=page.ppm -c "$page"
gs -q -dSAFER -dBATCH -dNOPAUSE -r100 -sDEVICE=png16m -sOutputFile=page.png -c "$page"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=page.pdf -c "$page"
for f in page.pwg page.ppm page.png page.pdf; do
    [ -s $f ] || fail "Ghostscript did not make $f"
done
# The printer's own stream: spooled and printed by the job's own thread.
"$TOOL" print -q --paper image page.ppm -o page.prn || fail "the tool did not print the page"
SIZE="ATTR keyword media na_index-4x6_4x6in"

start_server
add_printer p238 inkband_238

# ---- Without avahi-daemon: listing says so, the server lives on.
if [ ! -S /run/avahi-daemon/socket ]; then
    out=$(timeout 60 "$BIN" devices 2>&1)
    rc=$?
    [ $rc -eq 0 ] || fail "'devices' without avahi-daemon ended with $rc: $out"
    echo "$out" | grep -q "avahi-daemon is not running" || fail "'devices' does not say why: $out"
    curl -s -o addprinter.html "http://127.0.0.1:$PORT/addprinter" || fail "the Add Printer page failed"
    grep -q "Network Printer" addprinter.html || fail "the Add Printer page is incomplete"
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the Add Printer page ended the server"
fi

# ---- One output per job: two jobs of one name leave two files, each the
# job's whole stream, and no partial file.
submit p238 same page.prn application/vnd.inkband
first_same=$JOB_ID
submit p238 same page.prn application/vnd.inkband
[ -n "$(output p238 same)" ] || fail "the jobs named 'same' left no output"
for id in $first_same $JOB_ID; do
    cmp -s "out/p238/same-j$id.prn" page.prn || fail "job $id named 'same' has no whole output of its own"
done
ls out/p238/.*.part >/dev/null 2>&1 && fail "partial files are left: $(ls out/p238/.*.part)"

# ---- A network printer that is off: its first job waits for it, saying
# so, while nine more come, of four formats; switched on, it prints all ten
# in the order they came.
format_of() {
    case $1 in
        prn) echo application/vnd.inkband ;;
        pwg) echo image/pwg-raster ;;
        png) echo image/png ;;
        pdf) echo application/pdf ;;
    esac
}
# Each format's stream, as a file printer prints it.
for kind in prn pwg png pdf; do
    submit p238 "ref-$kind" "page.$kind" "$(format_of $kind)" "$SIZE"
    [ "$JOB_STATE" = completed ] || fail "ref-$kind: $JOB_STATE ($JOB_MESSAGE)"
    [ -s "$(output p238 "ref-$kind")" ] || fail "ref-$kind left no output"
done
mkdir -p net
python3 "$HERE/sink_printer.py" "$WORK/net.port" "$WORK/net" &
SINK_PID=$!
trap 'st=$?; kill $SINK_PID 2>/dev/null; leave $st' EXIT
n=0
until [ -s net.port ]; do
    [ $n -lt 100 ] || fail "the network printer did not start"
    sleep 0.1
    n=$((n + 1))
done
"$BIN" add -d net -v "socket://127.0.0.1:$(cat net.port)" -m inkband_238 || fail "add net"
# Job ids are the printer's own: only the log from here on is read.
log_from=$(($(wc -l <log) + 1))
first=""
want=0
for n in 1 2 3 4 5 6 7 8 9 10; do
    kind=$(echo prn pwg png pdf | cut -d' ' -f$(((n - 1) % 4 + 1)))
    NOWAIT=1 submit net "order-$n" "page.$kind" "$(format_of $kind)" "$SIZE"
    [ -n "$first" ] || first=$JOB_ID
    last=$JOB_ID
    want=$((want + $(stat -c %s "$(output p238 "ref-$kind")")))
done
job_status net "$first"
case $JOB_MESSAGE in
    *"aiting for the printer at socket://127.0.0.1:"*) ;;
    *) fail "the job of a printer that is off says '$JOB_MESSAGE' ($JOB_STATE)" ;;
esac
touch net/on
id=$first
while [ "$id" -le "$last" ]; do
    wait_job net "$id" || fail "job $id did not end"
    [ "$JOB_STATE" = completed ] || fail "job $id: $JOB_STATE ($JOB_MESSAGE)"
    id=$((id + 1))
done
order=$(tail -n +$log_from log | sed -n 's/.*\[Job \([0-9]*\)\] Starting print job.*/\1/p' | tr '\n' ' ')
expected=$(seq "$first" "$last" | tr '\n' ' ')
[ "$order" = "$expected" ] || fail "ten jobs printed in the order $order, not $expected"
# PAPPL keeps the connection open from job to job: the printer gets the
# ten streams, whole, over one or more connections.
n=0
while got=$(cat net/conn-*.prn 2>/dev/null | wc -c) && [ "$got" -ne "$want" ]; do
    [ $n -lt 150 ] || fail "the network printer got $got bytes, not the ten streams' $want"
    sleep 0.2
    n=$((n + 1))
done

# ---- Get-Printer-Attributes, asked again and again, lists the strings'
# language once, the first time too (PAPPL 1.3.1 left one more copy
# behind with every request), and a printer added here has its own
# printer-id, asked for alone too, so that the delete sub-command finds it.
"$BIN" add -d fresh -v "file://$WORK/out/p238" -m inkband_238 || fail "add fresh"
for n in 1 2 3 4 5; do
    count=$(ipp_request "$(printer_uri fresh)" Get-Printer-Attributes 2>&1 \
        | grep -c '^ *printer-strings-languages-supported (naturalLanguage) = en$')
    [ "$count" -eq 1 ] || fail "Get-Printer-Attributes $n lists printer-strings-languages-supported $count times"
done
ids=$(ipp_request "$(printer_uri p238)" Get-Printer-Attributes "ATTR keyword requested-attributes printer-id" 2>&1;
      ipp_request "$(printer_uri fresh)" Get-Printer-Attributes "ATTR keyword requested-attributes printer-id" 2>&1)
ids=$(echo "$ids" | sed -n 's/^ *printer-id (integer) = //p' | tr '\n' ' ')
set -- $ids
[ $# -eq 2 ] && [ "$1" -gt 0 ] && [ "$2" -gt 0 ] && [ "$1" -ne "$2" ] \
    || fail "the printer-id of two printers is '$ids', not two ids of their own"
"$BIN" delete -d fresh || fail "the delete sub-command failed"
"$BIN" printers | grep -qx fresh && fail "the deleted printer is still listed"

# ---- Two servers on one machine: each has a socket of its own, a
# sub-command given -u reaches the server it names, SIGTERM ends a server
# and removes its socket, and so does the shutdown sub-command.
PORT2=$(free_port) || fail "no free port"
mkdir -p second
# start_second: the second server, its state under second/, once it answers.
start_second() {
    "$APP" server -o state-file="$WORK/second/state" -o spool-directory="$WORK/second" \
        -o log-file="$WORK/second/log" -o server-port="$PORT2" -o listen-hostname=127.0.0.1 \
        -o server-options=no-tls >>second/server.out 2>&1 &
    SECOND_PID=$!
    n=0
    until curl -s -o /dev/null "http://127.0.0.1:$PORT2/"; do
        [ $n -lt 300 ] || fail "the second server does not answer"
        sleep 0.1; n=$((n + 1))
    done
}
trap 'st=$?; kill $SINK_PID 2>/dev/null; kill -KILL ${SECOND_PID:-} 2>/dev/null; leave $st' EXIT
start_second
"$APP" add -u "ipp://127.0.0.1:$PORT2/ipp/system" -d second -v "file://$WORK/second" -m inkband_237 \
    || fail "add second"
got=$("$BIN" printers -u "ipp://127.0.0.1:$PORT/ipp/system" | sort | tr '\n' ' ')
[ "$got" = "net p238 " ] || fail "-u naming the first server reached printers '$got'"
got=$("$APP" printers -u "ipp://127.0.0.1:$PORT2/ipp/system" | tr '\n' ' ')
[ "$got" = "second " ] || fail "-u naming the second server reached printers '$got'"
got=$("$BIN" printers | sort | tr '\n' ' ')
[ "$got" = "net p238 " ] || fail "the first server's own name reached printers '$got'"
sockets=$(ls /run/inkband-app-"$PORT2".sock "$TMPDIR"/inkband-app-"$PORT2"*.sock 2>/dev/null)
[ -n "$sockets" ] || fail "the second server has no socket of its own"
kill -TERM "$SECOND_PID"
n=0
while kill -0 "$SECOND_PID" 2>/dev/null; do
    [ $n -lt 100 ] || fail "the second server did not end on SIGTERM"
    sleep 0.1; n=$((n + 1))
done
for s in $sockets; do
    [ -e "$s" ] && fail "the second server left its socket $s"
done
# The shutdown sub-command ends a server at once, with nothing else to
# wake it.
start_second
"$APP" shutdown -u "ipp://127.0.0.1:$PORT2/ipp/system" || fail "the shutdown sub-command failed"
n=0
while kill -0 "$SECOND_PID" 2>/dev/null; do
    [ $n -lt 50 ] || fail "the second server goes on 5 s after the shutdown sub-command"
    sleep 0.1; n=$((n + 1))
done

# ---- A failed job says why, in its job-state-message, and logs a few
# lines.  Rows: job name | file | format | words the message must hold.
printf 'This is text, not an image.\n' >text.txt
# A PNG whose image data is damaged: the signature and header are right.
gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -sDEVICE=png16m -sOutputFile=good.png -c "$page"
python3 - <<'PY'
data = bytearray(open("good.png", "rb").read())
at = data.find(b"IDAT") + 4
data[at:at + 4000] = bytes((i * 37 + 11) & 255 for i in range(4000))
open("bad.png", "wb").write(bytes(data))
PY
while IFS='|' read -r name file format words; do
    submit p238 "$name" "$file" "$format" "$SIZE"
    [ "$JOB_STATE" = aborted ] || fail "$name: $JOB_STATE, not aborted"
    case $JOB_MESSAGE in
        *"$words"*) ;;
        *) fail "$name: job-state-message '$JOB_MESSAGE' does not say '$words'" ;;
    esac
    lines=$(grep -c "\[Job $JOB_ID\]" log)
    [ "$lines" -le 20 ] || fail "$name: $lines log lines for one job"
done <<'ROWS'
not-jpeg|text.txt|image/jpeg|not a PNG, PNM, JPEG, TIFF, PDF or PostScript file
no-filter|text.txt|application/octet-stream|application/octet-stream
ROWS
# The damaged PNG: a few lines in the log however long its reader goes on.
NOWAIT=1 submit p238 bad-png bad.png image/png "$SIZE"
sleep 3
lines=$(grep -c "\[Printer p238\].*\[Job $JOB_ID\]\|\[Job $JOB_ID\]" log)
[ "$lines" -le 40 ] || fail "bad-png: $lines log lines in three seconds"
ipp_request "$(printer_uri p238)" Cancel-Job "ATTR integer job-id $JOB_ID" >/dev/null
kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended"

echo "PASS: the application as a service"
