#!/bin/sh
# print with every file kind: a photo in JPEG, a two-page TIFF, a PDF made
# here from PostScript, --pages; broken files, no Ghostscript: exit 1, one
# line naming the file, no output left.
TOOL=$1
WORK=$2
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
. "$(dirname "$0")/lib/common.sh"

# A PostScript document of three Letter pages, and its PDF.
cat > "$WORK/report.ps" <<'PS'
%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 48 scalefont setfont
1 1 3 { 72 600 moveto (Page ) show 3 string cvs show showpage } for
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$WORK/report.pdf" "$WORK/report.ps" \
    || fail "making the PDF"

# A JPEG and a two-page TIFF, through Ghostscript's own devices.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r30 -sPageList=1 -sOutputFile="$WORK/holiday.jpg" \
    "$WORK/report.pdf" || fail "making the JPEG"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffgray -r30 -sPageList=1-2 -sOutputFile="$WORK/scan.tiff" \
    "$WORK/report.pdf" || fail "making the TIFF"

pages_of() {
    "$TOOL" info "$1" | awk '/pages?$/ { print $(NF - 1); exit }'
}

for f in holiday.jpg scan.tiff report.pdf report.ps; do
    "$TOOL" print -q --paper 4x6 "$WORK/$f" -o "$WORK/$f.prn" 2> "$WORK/err" \
        || fail "print $f: $(cat "$WORK/err")"
done
[ "$(pages_of "$WORK/holiday.jpg.prn")" = 1 ] || fail "holiday.jpg: not one page"
[ "$(pages_of "$WORK/scan.tiff.prn")" = 2 ] || fail "scan.tiff: not two pages"
[ "$(pages_of "$WORK/report.pdf.prn")" = 3 ] || fail "report.pdf: not three pages"
[ "$(pages_of "$WORK/report.ps.prn")" = 3 ] || fail "report.ps: not three pages"
"$TOOL" print -q --paper 4x6 --pages 1,3 "$WORK/report.pdf" -o "$WORK/two.prn" || fail "print --pages 1,3"
[ "$(pages_of "$WORK/two.prn")" = 2 ] || fail "--pages 1,3 of report.pdf: not two pages"
"$TOOL" print -q --pages 7 "$WORK/report.pdf" -o "$WORK/none.prn" 2> "$WORK/err"
[ $? -eq 1 ] || fail "--pages beyond the document is not a failure"
[ -e "$WORK/none.prn" ] && fail "--pages beyond the document left output"

# Broken files of each kind: exit 1, one line naming the file, nothing left.
printf '\377\330\377\340\000\020JFIF\000 cut short' > "$WORK/broken.jpg"
printf 'II*\000\010\000\000\000\377\377' > "$WORK/broken.tiff"
printf '%%PDF-1.4\nnot a document\n' > "$WORK/broken.pdf"
printf '%%!PS\n/nosuchoperator cvx exec\n' > "$WORK/broken.ps"
for f in broken.jpg broken.tiff broken.pdf broken.ps; do
    "$TOOL" print -q --paper 4x6 "$WORK/holiday.jpg" "$WORK/$f" -o "$WORK/out.prn" 2> "$WORK/err"
    status=$?
    [ $status -eq 1 ] || fail "$f: exit $status, not 1"
    [ "$(wc -l < "$WORK/err")" -eq 1 ] || fail "$f: not one line: $(cat "$WORK/err")"
    grep -q "$f" "$WORK/err" || fail "$f: the message does not name the file: $(cat "$WORK/err")"
    [ -e "$WORK/out.prn" ] && fail "$f: a failed job left its output"
done

# No Ghostscript on PATH: the PDF is refused with the reason; images still print.
mkdir -p "$WORK/nogs"
env PATH="$WORK/nogs" "$TOOL" print -q "$WORK/report.pdf" -o "$WORK/out.prn" 2> "$WORK/err"
[ $? -eq 1 ] || fail "without gs: not exit 1"
grep -q "report.pdf: Ghostscript (gs) is not installed" "$WORK/err" || fail "without gs: $(cat "$WORK/err")"
[ -e "$WORK/out.prn" ] && fail "without gs: output left"
env PATH="$WORK/nogs" "$TOOL" print -q "$WORK/holiday.jpg" -o "$WORK/out.prn" || fail "a JPEG needs no gs"

# No Ghostscript left behind by any of the above.
pgrep -f "sOutputFile=- -f $WORK" > /dev/null && fail "a Ghostscript process was left running"

finish
