#!/bin/sh
# The printer application under load: four clients at once submit jobs of
# every document format, each to a printer of its own and waiting for its
# job before the next.  Every job completes and its output is byte for byte
# the stream of its kind; one long job cancelled on the way leaves every
# other output whole.  The server's resident memory and open descriptors
# after all the jobs stay within a small margin of what they were after
# the first ten.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }

CLIENTS=4
JOBS=200
FIRST=10

cd "$WORK" || exit 1
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
strip='<< /PageSize [288 36] >> setpagedevice 1 0.3 0 setrgbcolor 10 5 260 26 rectfill showpage'
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=strip.pwg -c "$strip" 2>/dev/null
$GS -r600 -sDEVICE=ppmraw -sOutputFile=strip.ppm -c "$strip"
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=8 -sOutputFile=gray.pwg -c "$strip" 2>/dev/null
$GS -r600 -sDEVICE=pgmraw -sOutputFile=gray.pgm -c "$strip"
small='<< /PageSize [36 36] >> setpagedevice 0 0.6 0.3 setrgbcolor 4 4 28 20 rectfill showpage'
$GS -r72 -sDEVICE=jpeg -sOutputFile=small.jpg -c "$small"
$GS -r72 -sDEVICE=png16m -sOutputFile=small.png -c "$small"
$GS -sDEVICE=pdfwrite -sOutputFile=small.pdf -c "$small"
$GS -sDEVICE=pdfwrite -sOutputFile=long.pdf -c \
    '1 1 40 { pop 0.2 0.5 0.8 setrgbcolor 36 36 540 720 rectfill showpage } for'
for f in strip.pwg strip.ppm gray.pwg gray.pgm small.jpg small.png small.pdf long.pdf; do
    [ -s "$f" ] || fail "Ghostscript did not make $f"
done
"$TOOL" print -q --paper image strip.ppm -o ref-pwg.prn || fail "the tool did not print strip.ppm"
"$TOOL" print -q --paper image --color-mode monochrome gray.pgm -o ref-gray.prn || fail "the tool did not print gray.pgm"
cp ref-pwg.prn raw.prn

# The kinds of job, in turn: KIND FILE FORMAT MEDIA.  Images and PDF fill
# the smallest photo size; their reference is the first such job's output.
KINDS="pwg:strip.pwg:image/pwg-raster:na_index-4x6_4x6in
raw:raw.prn:application/vnd.inkband:na_index-4x6_4x6in
gray:gray.pwg:image/pwg-raster:na_index-4x6_4x6in
jpeg:small.jpg:image/jpeg:oe_photo-l_3.5x5in
pwg:strip.pwg:image/pwg-raster:na_index-4x6_4x6in
raw:raw.prn:application/vnd.inkband:na_index-4x6_4x6in
png:small.png:image/png:oe_photo-l_3.5x5in
pdf:small.pdf:application/pdf:oe_photo-l_3.5x5in"
KIND_COUNT=8
kind_of() { echo "$KINDS" | sed -n "$(( $1 % KIND_COUNT + 1 ))p"; }

# client_file N FROM TO: one ipptool file that prints jobs FROM..TO-1 on
# printer pN+1, each job waited for until it ends.  A raster job meets
# server-error-busy while the printer prints another (the long job below):
# it is sent again.
#
# One printer per client: PAPPL 1.3 can start a queued job on a printer at
# the moment a raster job streams to it, the two then sharing one device
# that the first to end closes under the other.  A client that waits for
# its job never has a queued job behind a raster job of its own.
client_file() {
    {
        i=$2
        while [ "$i" -lt "$3" ]; do
            IFS=: read -r kind file format media <<KIND
$(kind_of "$i")
KIND
            cat <<TEST
{
 NAME "job $i"
 RESOURCE /ipp/print/p$(($1 + 1))
 OPERATION Print-Job
 DELAY "0,0.2"
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR language attributes-natural-language en
 ATTR uri printer-uri ipp://127.0.0.1:$PORT/ipp/print/p$(($1 + 1))
 ATTR name requesting-user-name tester
 ATTR name job-name "$kind-$i"
 ATTR mimeMediaType document-format $format
 GROUP job-attributes-tag
 ATTR keyword media $media
 FILE "$WORK/$file"
 STATUS successful-ok
 STATUS server-error-busy REPEAT-MATCH REPEAT-LIMIT 1500
 EXPECT job-id
}
{
 NAME "wait $i"
 RESOURCE /ipp/print/p$(($1 + 1))
 OPERATION Get-Job-Attributes
 DELAY "0,0.2"
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR language attributes-natural-language en
 ATTR uri printer-uri ipp://127.0.0.1:$PORT/ipp/print/p$(($1 + 1))
 ATTR integer job-id \$job-id
 ATTR name requesting-user-name tester
 STATUS successful-ok
 EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 600
 EXPECT job-state WITH-VALUE 9
}
TEST
            i=$((i + 1))
        done
    } >"jobs/client-$1.test"
}

# run_clients FROM TO: CLIENTS ipptool processes at once share the jobs.
run_clients() {
    total=$(($2 - $1))
    pids=""
    c=0
    while [ $c -lt $CLIENTS ]; do
        from=$(($1 + total * c / CLIENTS))
        to=$(($1 + total * (c + 1) / CLIENTS))
        client_file "$c" "$from" "$to"
        ipptool -T 30 -t "ipp://127.0.0.1:$PORT/ipp/print/p$((c + 1))" "jobs/client-$c.test" \
            >"jobs/client-$c.out" 2>&1 &
        pids="$pids $!"
        c=$((c + 1))
    done
    status=0
    for p in $pids; do wait "$p" || status=1; done
    [ $status = 0 ] || { grep -h -B2 -A8 FAIL jobs/client-*.out | head -n 40 >&2; fail "a client's job failed"; }
}

# usage LABEL: the server's resident memory (kB) and open descriptors.
usage() {
    rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$SERVER_PID/status")
    fds=$(ls "/proc/$SERVER_PID/fd" | wc -l)
    echo "$1: VmRSS $rss kB, $fds descriptors"
}

start_server
for p in 1 2 3 4; do add_printer "p$p" inkband_238; done

# The first jobs, one of each kind on each printer, set the references.
run_clients 0 $FIRST
for kind in jpeg png pdf; do
    first=$(ls out/p*/"$kind"-*.prn | head -n 1)
    json=$("$TOOL" info --json "$first") || fail "$first does not decode"
    echo "$json" | grep -q '"summary":{"pages":1[,}]' || fail "$first is not one page"
    cp "$first" "ref-$kind.prn"
done
cp raw.prn ref-raw.prn
sleep 1
usage "after $FIRST jobs"
RSS_FIRST=$rss FDS_FIRST=$fds

# The rest from four clients at once, and a long job on the first client's
# printer cancelled while they print.
(trap - EXIT; NOWAIT=1 submit p1 long long.pdf application/pdf; echo "$JOB_ID" >long.id) &
LONG_PID=$!
run_clients $FIRST $JOBS &
LOAD_PID=$!
wait "$LONG_PID"
LONG_ID=$(cat long.id) || fail "the long job was not accepted"
n=0
until writing p1 long; do
    [ $n -lt 600 ] || fail "the long job did not start"
    sleep 0.1; n=$((n + 1))
done
# Cancelled two seconds into its pages, while the first client's jobs
# wait behind it: far from the end of its forty pages.
sleep 2
"$BIN" cancel -d p1 -j "$LONG_ID" || fail "the cancel sub-command failed"
wait "$LOAD_PID" || exit 1
wait_job p1 "$LONG_ID" || fail "the cancelled job did not end"
[ "$JOB_STATE" = canceled ] || fail "the cancelled job ended $JOB_STATE"
# Its pages so far are hundreds of megabytes, and nothing reads them.
rm -f out/p1/long-j*.prn out/p1/.long-j*.prn.part

# Every job's output is whole: the stream of its kind, decoding cleanly.
i=0
while [ $i -lt $JOBS ]; do
    kind=$(kind_of $i | cut -d: -f1)
    out=$(ls out/p*/"$kind-$i"-j[0-9]*.prn 2>/dev/null)
    cmp -s "$out" "ref-$kind.prn" || fail "job $i ($kind): $out differs from its reference"
    i=$((i + 1))
done
for kind in pwg raw gray jpeg png pdf; do
    "$TOOL" info --json "ref-$kind.prn" >/dev/null || fail "ref-$kind.prn does not decode"
done
# The least of three readings a second apart: a job thread that has just
# ended may not have given its memory back yet.
least=
for n in 1 2 3; do
    sleep 1
    usage "after $JOBS jobs ($n)"
    [ -z "$least" ] || [ "$rss" -lt "$least" ] && least=$rss
done
rss=$least
echo "$JOBS jobs from $CLIENTS clients, one cancelled among them: every output whole" \
     "($(grep -c "Print-Job server-error-busy" log) busy answers retried)"
# Margins: memory the job history and the allocator's arenas may take
# (PAPPL keeps completed jobs; with four clients at once the arenas' share
# differs by up to about 16 MB from run to run, while 400 jobs took no more
# than 200), and no descriptor lost per job.  A job that left its page
# behind (megabytes of rows) would pass this many times over.
[ "$rss" -le $((RSS_FIRST * 2 + 8192)) ] \
    || fail "resident memory grew from $RSS_FIRST kB to $rss kB"
[ "$fds" -le $((FDS_FIRST + 4)) ] || fail "descriptors grew from $FDS_FIRST to $fds"
echo "PASS: load"
