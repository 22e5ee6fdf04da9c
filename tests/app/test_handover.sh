#!/bin/sh
# A job sent as the job before it ends prints on a device of its own, after
# that end: the end is held (slow_job_end.cpp, preloaded into the server)
# at the moment PAPPL 1.3.1 has let go of the printer and is about to close
# its device, and the next job, long enough to be printing still when the
# device is closed, is sent then; the end goes on once that job has
# started writing, or after two seconds in which it did not start.  Both
# jobs must print whole, each into its own file, and the server must go
# on.
. "$(dirname "$0")/lib.sh"
[ -n "${INKBAND_SLOW_JOB_END:-}" ] || { echo "SKIP: the job-end library is built with PAPPL 1.3 only"; exit 77; }
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }

cd "$WORK" || exit 1
page='<< /PageSize [288 432] >> setpagedevice 0.2 0 0.6 setrgbcolor 30 30 200 300 rectfill showpage'
gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=ppmraw -sOutputFile=page.ppm -c "$page"
# Twelve 4 x 6 pages inked all over: a few seconds of printing.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=long.pdf -c \
    '1 1 12 { << /PageSize [288 432] >> setpagedevice 0.1 0.6 0.3 setrgbcolor 0 0 288 432 rectfill showpage pop } for'
for f in page.ppm long.pdf; do [ -s $f ] || fail "Ghostscript did not make $f"; done
"$TOOL" print -q --paper image page.ppm -o page.prn || fail "the tool did not print the page"
"$TOOL" print -q --paper 4x6in long.pdf -o long.prn || fail "the tool did not print the long document"
SIZE="ATTR keyword media na_index-4x6_4x6in"

export SLOW_JOB_END_MARK="$WORK/job-ends"
export SLOW_JOB_END_RELEASE="$WORK/job-end-release"
export LD_PRELOAD="$INKBAND_SLOW_JOB_END"
start_server
unset LD_PRELOAD
add_printer p238 inkband_238

# Two rounds: a job, then the next one sent while the first one's end is
# held with the device still open.
for round in 1 2; do
    : >"$SLOW_JOB_END_MARK"
    rm -f "$SLOW_JOB_END_RELEASE"
    NOWAIT=1 submit p238 "first-$round" page.prn application/vnd.inkband
    first=$JOB_ID
    n=0
    until [ -s "$SLOW_JOB_END_MARK" ]; do
        [ $n -lt 300 ] || fail "round $round: the first job's end was not met (is this PAPPL 1.3.1?)"
        sleep 0.1; n=$((n + 1))
    done
    NOWAIT=1 submit p238 "second-$round" long.pdf application/pdf "$SIZE"
    second=$JOB_ID
    n=0
    until writing p238 "second-$round" || [ $n -ge 20 ]; do sleep 0.1; n=$((n + 1)); done
    : >"$SLOW_JOB_END_RELEASE"
    for id in $first $second; do
        wait_job p238 "$id" || fail "round $round: job $id did not end"
        [ "$JOB_STATE" = completed ] || fail "round $round: job $id ended $JOB_STATE ($JOB_MESSAGE)"
    done
    kill -0 "$SERVER_PID" 2>/dev/null || fail "round $round: the server ended"
    # Each file gets its final name as the device closes, after the job.
    for job in "first-$round page.prn" "second-$round long.prn"; do
        set -- $job
        file=$(output p238 "$1")
        [ -n "$file" ] || fail "round $round: job $1 left no complete output"
        cmp -s "$file" "$2" || fail "round $round: job $1's output is not its whole stream"
    done
done
ls out/p238/.*.part >/dev/null 2>&1 && fail "partial files are left: $(ls out/p238/.*.part)"
echo "PASS: jobs sent as the job before them ends print whole, each on its own device"
