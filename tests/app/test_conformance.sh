#!/bin/sh
# The IPP conformance suites that cups-ipp-utils ships, against a printer
# of each model: ipp-1.1.test, ipp-2.0.test and ipp-everywhere.test.  The
# few failures that come from PAPPL 1.3 itself are expected, by name; any
# other failure fails the test.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }
SUITES=/usr/share/cups/ipptool
[ -f "$SUITES/ipp-everywhere.test" ] || { echo "SKIP: the ipptool suites are not installed"; exit 77; }

# Failures that come from PAPPL 1.3 itself, whatever the driver does: the
# test's name, a tab, and what every problem line of that failure must
# contain; a further problem in the same
# test is a failure.  Why: PAPPL has no overrides-supported (page
# overrides).
EXPECTED="$WORK/expected-failures"
tab=$(printf '\t')
cat >"$EXPECTED" <<LIST
PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes${tab}EXPECTED: overrides-supported
LIST

cd "$WORK" || exit 1
# ipptool gives up on a suite when a file it names is missing, even for
# tests that would be skipped: the suites run from a copy beside files of
# every name they use.  The samples at this printer's resolution in the
# raster types it takes, PDF, JPEG and PostScript are real pages (4 x 6 in,
# to keep the run short), the others never print and stay empty.
mkdir -p suites
cp "$SUITES/ipp-1.1.test" "$SUITES/ipp-2.0.test" "$SUITES/ipp-everywhere.test" suites/
page='<< /PageSize [288 432] >> setpagedevice 0 0 1 setrgbcolor 30 30 100 100 rectfill showpage'
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=srgb.pwg -c "$page" 2>/dev/null
$GS -r600 -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=8 -sOutputFile=sgray.pwg -c "$page" 2>/dev/null
$GS -sDEVICE=pdfwrite -sOutputFile=page.pdf -c "$page"
$GS -r72 -sDEVICE=jpeg -sOutputFile=page.jpg -c "$page"
for f in srgb.pwg sgray.pwg page.pdf page.jpg; do [ -s "$f" ] || fail "Ghostscript did not make $f"; done
cp srgb.pwg testfile.pwg
grep -ho 'FILE [^ $]*' suites/*.test | sed 's/^FILE //' | sort -u | while read -r f; do
    [ -n "$f" ] || continue
    mkdir -p "suites/$(dirname "$f")"
    case $f in
        *600dpi/srgb-8/*) cp srgb.pwg "suites/$f" ;;
        *600dpi/sgray-8/*) cp sgray.pwg "suites/$f" ;;
        *.pdf) cp page.pdf "suites/$f" ;;
        *.jpg) cp page.jpg "suites/$f" ;;
        *.ps) printf '%%!PS\n%s\n' "$page" >"suites/$f" ;;
        *) : >"suites/$f" ;;
    esac
done

start_server
# A printer for each run: jobs a suite leaves held must not be released
# into the next suite's.  PAPPL 1.3 can then start two jobs of one printer
# at once, and the first to finish closes the device under the other.
runs="238:ipp-1.1 238:ipp-2.0 238:ipp-everywhere 237:ipp-everywhere"
for run in $runs; do
    add_printer "p${run%%:*}-${run#*:}" "inkband_${run%%:*}"
done
# printer-up-time must be above 0.
sleep 1
status=0
# Each suite includes the one before; model 237 runs the whole of them once.
for run in $runs; do
    model=${run%%:*} suite=${run#*:}
    ipptool -I -T 30 -V 2.0 -t -f testfile.pwg "$(printer_uri "p$model-$suite")" "suites/$suite.test" \
        >"$suite-$model.out" 2>&1
    # Every failed test, and then each of its problem lines: "NAME<tab>LINE".
    awk '/\[(PASS|FAIL|SKIP)\]$/ { failed = ($NF == "[FAIL]"); name = $0
                                   sub(/^ +/, "", name); sub(/ +\[FAIL\]$/, "", name)
                                   if (failed) print name "\t"; next }
         failed && /EXPECTED:|Duplicate |Bad |Missing |Unexpected |must |should / { line = $0; sub(/^ +/, "", line)
                                                                print name "\t" line }' \
        "$suite-$model.out" >"$suite-$model.failed"
    while IFS="$tab" read -r name problem; do
        allowed=$(awk -F "$tab" -v n="$name" '$1 == n { print $2 }' "$EXPECTED")
        if [ -z "$allowed" ]; then
            echo "FAIL ($suite, $model): $name${problem:+: $problem}" >&2
            status=1
        elif [ -n "$problem" ] && ! echo "$problem" | grep -qF "$allowed"; then
            echo "FAIL ($suite, $model): $name: $problem" >&2
            status=1
        elif [ -z "$problem" ]; then
            echo "expected failure ($suite, $model): $name"
        fi
    done <"$suite-$model.failed"
    grep -E '^(Summary|Score)' "$suite-$model.out" | sed "s/^/$suite $model: /"
    # A suite that stopped early says why on a line of ipptool's own.
    if grep '^ipptool:' "$suite-$model.out" >&2; then
        echo "FAIL: $suite did not run to its end" >&2
        status=1
    fi
done
[ $status -eq 0 ] || { echo "details: $WORK/*.out" >&2; exit 1; }
echo "PASS: the conformance suites, with only the expected failures"
