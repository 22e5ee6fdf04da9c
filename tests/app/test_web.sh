#!/bin/sh
# The web interface in a real browser: headless Chromium loads a printer's
# status and printing-defaults pages, and a page of script changes a
# default through PAPPL's own form (its session field included), which the
# next job then prints with.
. "$(dirname "$0")/lib.sh"
command -v gs >/dev/null || { echo "SKIP: Ghostscript is not installed"; exit 77; }
CHROMIUM=$(command -v chromium || command -v chromium-browser) || { echo "SKIP: chromium is not installed"; exit 77; }

cd "$WORK" || exit 1
page='<< /PageSize [288 432] >> setpagedevice 0 0.5 0 setrgbcolor 30 30 200 300 rectfill showpage'
gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
    -sOutputFile=page.pwg -c "$page" 2>/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=ppmraw -sOutputFile=page.ppm -c "$page"
[ -s page.pwg ] && [ -s page.ppm ] || fail "Ghostscript did not make the page"

start_server
add_printer p238 inkband_238

# browse URL: the DOM after the page's scripts ran (at most 30 s).
browse() {
    timeout 60 "$CHROMIUM" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$WORK/chromium" --disable-web-security --virtual-time-budget=30000 \
        --dump-dom "$1" 2>>chromium.log
}

browse "http://127.0.0.1:$PORT/p238" >status.html || fail "Chromium did not load the status page"
grep -q 'class="btn product" href="/">Inkband Printer Application</a>' status.html \
    || fail "the header does not name the product (status.html)"
for text in "Inkband 238" "Printing Defaults" "Supplies"; do
    grep -qF "$text" status.html || fail "the status page lacks '$text' (status.html)"
done
browse "http://127.0.0.1:$PORT/p238/supplies" >supplies.html || fail "Chromium did not load the supplies page"
for text in "Black Ink" "Light Magenta Ink" "Green Ink"; do
    grep -qF "$text" supplies.html || fail "the supplies page lacks '$text' (supplies.html)"
done
# The printer does not report its ink levels: eight levels shown unknown,
# no bar of -1 %.
unknown=$(grep -o 'data-level="unknown">Level unknown' supplies.html | wc -l)
[ "$unknown" -eq 8 ] || fail "the supplies page shows $unknown levels as unknown, not 8 (supplies.html)"
grep -qF '<span class="bar"' supplies.html && fail "the supplies page draws a bar of -1 % (supplies.html)"
browse "http://127.0.0.1:$PORT/p238/printing" >defaults.html || fail "Chromium did not load the defaults page"
for text in "Call sequence" "Alternate (form feed per page)" "Band height (lines)" "Quality code" \
            "From print quality"; do
    grep -qF "$text" defaults.html || fail "the printing defaults page lacks '$text' (defaults.html)"
done

# The Configuration page loads nothing from outside the server: the
# location's map is a link, not a frame of a map service.
browse "http://127.0.0.1:$PORT/config" >config.html || fail "Chromium did not load the configuration page"
grep -qF 'name="geo_location_lat"' config.html || fail "the configuration page has no location form (config.html)"
grep -qF 'Show on a map</a>' config.html || fail "the configuration page has no map link (config.html)"
grep -qi '<iframe' config.html && fail "the configuration page embeds a frame (config.html)"
curl -s "http://127.0.0.1:$PORT/config" | grep -qi '<iframe' && fail "the configuration page sends a frame"

# The form, filled in and sent by the browser as a person would.
cat >change.html <<HTML
<!DOCTYPE html>
<html><head><title>pending</title></head><body><script>
(async () => {
  const url = "http://127.0.0.1:$PORT/p238/printing";
  try {
    const html = await (await fetch(url)).text();
    const form = new DOMParser().parseFromString(html, "text/html").querySelector("form");
    const data = new FormData(form);
    data.set("inkband-call-sequence", "alternate");
    // PAPPL takes the form's type without a charset parameter.
    const reply = await fetch(url, {method: "POST",
                                    headers: {"Content-Type": "application/x-www-form-urlencoded"},
                                    body: new URLSearchParams(data).toString()});
    const text = await reply.text();
    const banner = new DOMParser().parseFromString(text, "text/html").querySelector(".banner");
    document.title = "done: " + reply.status + " " + (banner ? banner.textContent : "no banner");
  } catch (e) {
    document.title = "error: " + e;
  }
})();
</script></body></html>
HTML
result=$(browse "file://$WORK/change.html") || fail "Chromium did not run the form page"
title=$(echo "$result" | sed -n 's:.*<title>\(.*\)</title>.*:\1:p')
echo "$title" | grep -q "done: 200 Changes saved" || fail "the form was not taken: $title"

submit p238 after-form page.pwg image/pwg-raster "ATTR keyword media na_index-4x6_4x6in"
[ "$JOB_STATE" = completed ] || fail "after-form: $JOB_STATE ($JOB_MESSAGE)"
"$TOOL" print -q --paper image --alternate page.ppm -o ref.prn
cmp -s "$(output p238 after-form)" ref.prn || fail "the default set through the form did not reach the job"
# The printer's icons are the application's own (8-bit RGB, where PAPPL's
# default icons are colour-mapped), at the sizes IPP clients ask for.
for size in sm:48 md:128 lg:512; do
    curl -s -o "icon-${size%%:*}.png" "http://127.0.0.1:$PORT/p238/icon-${size%%:*}.png" \
        || fail "no printer icon ${size%%:*}"
    header=$(od -An -tu1 -j16 -N10 "icon-${size%%:*}.png" | tr -s ' ' | sed 's/^ //')
    px=${size#*:}
    want="0 0 $((px / 256)) $((px % 256)) 0 0 $((px / 256)) $((px % 256)) 8 2"
    [ "$header" = "$want" ] || fail "icon-${size%%:*}.png is not the application's ${px}-pixel icon ($header)"
done
# and so is the small icon in every page's header.
curl -s -o navicon.png "http://127.0.0.1:$PORT/navicon.png" || fail "no header icon"
cmp -s navicon.png icon-sm.png || fail "the header's icon is not the application's"

# "Print Test Page" on the printer's page prints the built-in test page.
cat >testpage.html <<HTML
<!DOCTYPE html>
<html><head><title>pending</title></head><body><script>
(async () => {
  const url = "http://127.0.0.1:$PORT/p238";
  try {
    const html = await (await fetch(url)).text();
    const doc = new DOMParser().parseFromString(html, "text/html");
    const action = doc.querySelector('input[name="action"][value="print-test-page"]');
    if (!action) { document.title = "no test page button"; return; }
    const data = new FormData(action.form);
    const reply = await fetch(url, {method: "POST",
                                    headers: {"Content-Type": "application/x-www-form-urlencoded"},
                                    body: new URLSearchParams(data).toString()});
    const text = await reply.text();
    const banner = new DOMParser().parseFromString(text, "text/html").querySelector(".banner");
    document.title = "done: " + reply.status + " " + (banner ? banner.textContent : "no banner");
  } catch (e) {
    document.title = "error: " + e;
  }
})();
</script></body></html>
HTML
result=$(browse "file://$WORK/testpage.html") || fail "Chromium did not run the test page form"
title=$(echo "$result" | sed -n 's:.*<title>\(.*\)</title>.*:\1:p')
echo "$title" | grep -q "done: 200 Test page printed" || fail "Print Test Page: $title"
testpage=$(output p238 Test_Page)
n=0
while [ -z "$testpage" ] && [ $n -lt 12 ]; do
    sleep 5; n=$((n + 1)); testpage=$(output p238 Test_Page)
done
[ -n "$testpage" ] || fail "Print Test Page printed nothing"
json=$("$TOOL" info --json "$testpage") || fail "the test page's stream does not decode"
echo "$json" | grep -q '"summary":{"pages":1[,}]' || fail "the test page is not one page: $json"

# Add Printer lists what it can find, and the server lives on, with or
# without avahi-daemon.
browse "http://127.0.0.1:$PORT/addprinter" >addprinter.html || fail "Chromium did not load Add Printer"
grep -q "Network Printer" addprinter.html || fail "the Add Printer page is incomplete (addprinter.html)"
kill -0 "$SERVER_PID" 2>/dev/null || fail "the Add Printer page ended the server"

echo "PASS: the web interface"
