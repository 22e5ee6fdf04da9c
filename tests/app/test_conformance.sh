#!/bin/sh
# The IPP conformance suites that cups-ipp-utils ships, against a printer
# of each model: ipp-1.1.test, ipp-2.0.test and ipp-everywhere.test.  The
# few failures that come from PAPPL 1.3 itself are expected, by name; any
# other failure fails the test.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }
SUITES=/usr/share/cups/ipptool
[ -f "$SUITES/ipp-everywhere.test" ] || { echo "SKIP: the ipptool suites are not installed"; exit 77; }

# Tests PAPPL 1.3 fails whatever the driver does, and why.
EXPECTED="$WORK/expected-failures"
cat >"$EXPECTED" <<'LIST'
# Print-Job with job-hold-until: PAPPL's reply lacks job-state-reasons.
RFC 8011 section 4.2.1: Print-Job Operation
# overrides-supported: PAPPL does not support page overrides.
PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes
LIST

cd "$WORK" || exit 1
# The document the suites print: a 4 x 6 in page of PWG raster at 600 dpi.
gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
    -sOutputFile=testfile.pwg -c '<< /PageSize [288 432] >> setpagedevice 0 0 1 setrgbcolor 30 30 100 100 rectfill showpage' 2>/dev/null
[ -s testfile.pwg ] || fail "Ghostscript did not make testfile.pwg"

start_server
status=0
for model in 237 238; do
    add_printer "p$model" "inkband_$model"
    for suite in ipp-1.1 ipp-2.0 ipp-everywhere; do
        ipptool -I -T 30 -V 2.0 -t -f testfile.pwg "$(printer_uri "p$model")" "$SUITES/$suite.test" \
            >"$suite-$model.out" 2>&1
        grep -E '\[(PASS|FAIL|SKIP)\]' "$suite-$model.out" | sed -n 's/^ *\(.*[^ ]\) *\[FAIL\]$/\1/p' \
            >"$suite-$model.failed"
        while IFS= read -r name; do
            if grep -qxF "$name" "$EXPECTED"; then
                echo "expected failure ($suite, $model): $name"
            else
                echo "FAIL ($suite, $model): $name" >&2
                status=1
            fi
        done <"$suite-$model.failed"
        grep -E '^(Summary|Score)' "$suite-$model.out" | sed "s/^/$suite $model: /"
        grep -q '^Summary' "$suite-$model.out" || { echo "FAIL: $suite did not run to its end" >&2; status=1; }
    done
done
[ $status -eq 0 ] || { echo "details: $WORK/*.out" >&2; exit 1; }
echo "PASS: the conformance suites, with only the expected failures"
