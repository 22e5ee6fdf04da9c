# Shared by the printer application's tests: a server of its own on
# 127.0.0.1 at a free port, state, spool, log and printer output under the
# test's work directory, stopped by its process id however the test ends.
#
#   . lib.sh APP TOOL WORK      (the calling script's arguments)
set -u

APP=$(readlink -f "$1")
TOOL=$(readlink -f "$2")
WORK=$3
HERE=$(dirname "$(readlink -f "$0")")

command -v ipptool >/dev/null || { echo "SKIP: ipptool (cups-ipp-utils) is not installed"; exit 77; }
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 77; }

rm -rf "$WORK"
mkdir -p "$WORK/out" "$WORK/spool" "$WORK/bin" "$WORK/jobs" "$WORK/tmp"
WORK=$(readlink -f "$WORK")
# PAPPL's sub-commands find their server through a socket named after the
# program: each test's server gets a name of its own.
export TMPDIR="$WORK/tmp"
SERVER_PID=""
PORT=""
BIN=""

fail() {
    echo "FAIL: $*" >&2
    [ -f "$WORK/log" ] && { echo "--- last lines of the server log:" >&2; tail -n 15 "$WORK/log" >&2; }
    exit 1
}

# A TCP port nobody listens on (from /proc/net/tcp, no other tool needed).
free_port() {
    tries=0
    while [ $tries -lt 50 ]; do
        port=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
        hex=$(printf '%04X' "$port")
        if ! grep -q ":$hex " /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
            echo "$port"
            return 0
        fi
        tries=$((tries + 1))
    done
    return 1
}

stop_server() {
    [ -n "$SERVER_PID" ] || return 0
    kill -TERM "$SERVER_PID" 2>/dev/null
    n=0
    while kill -0 "$SERVER_PID" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
    kill -KILL "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
    SERVER_PID=""
}
# leave STATUS: the end of every test.  A test that passed leaves nothing
# behind (its printers' output runs to hundreds of megabytes); one that
# failed keeps its work directory to be read.
leave() {
    stop_server
    [ "$1" != 0 ] || rm -rf "$WORK"
}
trap 'leave $?' EXIT
trap 'exit 1' INT TERM HUP

# Starts the server (again, with the same state when restarted) and waits
# until it answers.
start_server() {
    [ -n "$PORT" ] || PORT=$(free_port) || fail "no free port"
    BIN="$WORK/bin/inkband-app-$PORT"
    ln -sf "$APP" "$BIN"
    "$BIN" server -o state-file="$WORK/state" -o spool-directory="$WORK/spool" \
        -o log-file="$WORK/log" -o log-level=info -o server-port="$PORT" \
        -o listen-hostname=127.0.0.1 -o server-options=no-tls >>"$WORK/server.out" 2>&1 &
    SERVER_PID=$!
    n=0
    until curl -s -o /dev/null "http://127.0.0.1:$PORT/"; do
        kill -0 "$SERVER_PID" 2>/dev/null || fail "the server did not start"
        [ $n -lt 300 ] || fail "the server does not answer on port $PORT"
        sleep 0.1
        n=$((n + 1))
    done
    SYSTEM_URI="ipp://127.0.0.1:$PORT/ipp/system"
}

printer_uri() {
    echo "ipp://127.0.0.1:$PORT/ipp/print/$1"
}

# add_printer NAME DRIVER: a printer whose device writes files into out/NAME,
# one per job: JOBNAME-jJOBID.prn, written as .JOBNAME-jJOBID.prn.part.
add_printer() {
    mkdir -p "$WORK/out/$1"
    "$BIN" add -d "$1" -v "file://$WORK/out/$1" -m "$2" || fail "add $1 ($2)"
}

# output PRINTER JOBNAME: the file the printer's job JOBNAME printed (waits
# up to five seconds for it to be complete); empty when there is none.
output() {
    _wait=0
    while :; do
        _file=$(ls "$WORK/out/$1/$2"-j[0-9]*.prn 2>/dev/null | head -n 1)
        [ -z "$_file" ] && [ $_wait -lt 50 ] || break
        sleep 0.1
        _wait=$((_wait + 1))
    done
    echo "$_file"
}

# writing PRINTER JOBNAME: true once the job has written output.
writing() {
    _file=$(ls "$WORK/out/$1/.$2"-j[0-9]*.prn.part "$WORK/out/$1/$2"-j[0-9]*.prn 2>/dev/null | head -n 1)
    [ -s "$_file" ]
}

# submit PRINTER JOBNAME FILE FORMAT [ATTR LINE ...]: prints the job and
# waits for its end; sets JOB_ID, JOB_STATE (completed, aborted, ...) and
# JOB_MESSAGE (with NOWAIT set, returns once the job is accepted).
submit() {
    printer=$1 name=$2 file=$3 format=$4
    shift 4
    test="$WORK/jobs/$name.test"
    {
        echo "{"
        echo " NAME \"print $name\""
        echo " OPERATION Print-Job"
        echo " GROUP operation-attributes-tag"
        echo " ATTR charset attributes-charset utf-8"
        echo " ATTR language attributes-natural-language en"
        echo " ATTR uri printer-uri \$uri"
        echo " ATTR name requesting-user-name tester"
        echo " ATTR name job-name \"$name\""
        echo " ATTR mimeMediaType document-format $format"
        echo " GROUP job-attributes-tag"
        for line in "$@"; do echo " $line"; done
        echo " FILE \"$file\""
        echo " STATUS successful-ok"
        echo " STATUS successful-ok-ignored-or-substituted-attributes"
        echo " STATUS server-error-busy REPEAT-MATCH REPEAT-LIMIT 100"
        echo " EXPECT job-id"
        echo "}"
    } >"$test"
    out=$(ipptool -T 30 -tv "$(printer_uri "$printer")" "$test" 2>&1)
    JOB_ID=$(echo "$out" | sed -n 's/^ *job-id (integer) = //p' | head -n 1)
    [ -n "$JOB_ID" ] || { echo "$out" >&2; fail "job $name was not accepted"; }
    [ -z "${NOWAIT:-}" ] || return 0
    wait_job "$printer" "$JOB_ID" || fail "job $name ($JOB_ID) did not end"
}

# wait_job PRINTER JOB-ID: waits until the job ends (at most two minutes);
# sets JOB_STATE and JOB_MESSAGE.
wait_job() {
    n=0
    while [ $n -lt 600 ]; do
        job_status "$1" "$2"
        case $JOB_STATE in canceled|aborted|completed) return 0 ;; esac
        sleep 0.2
        n=$((n + 1))
    done
    return 1
}

# job_status PRINTER JOB-ID: sets JOB_STATE and JOB_MESSAGE as they are now.
job_status() {
    out=$(ipp_request "$(printer_uri "$1")" Get-Job-Attributes "ATTR integer job-id $2" 2>&1)
    JOB_STATE=$(echo "$out" | sed -n 's/^ *job-state (enum) = //p' | tail -n 1)
    JOB_MESSAGE=$(echo "$out" | sed -n 's/^ *job-state-message (textWithoutLanguage) = //p' | tail -n 1)
}

# ipp_request URI OPERATION [ATTR LINE ...]: one request that must succeed.
ipp_request() {
    uri=$1 op=$2
    shift 2
    test="$WORK/jobs/request.test"
    {
        echo "{"
        echo " OPERATION $op"
        echo " GROUP operation-attributes-tag"
        echo " ATTR charset attributes-charset utf-8"
        echo " ATTR language attributes-natural-language en"
        echo " ATTR uri printer-uri \$uri"
        echo " ATTR name requesting-user-name tester"
        for line in "$@"; do echo " $line"; done
        echo " STATUS successful-ok"
        echo "}"
    } >"$test"
    ipptool -T 30 -tv "$uri" "$test"
}
