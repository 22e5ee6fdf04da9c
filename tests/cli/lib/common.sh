# Shared by the tool's end-to-end tests: test images and checks.
# Sourced with the tool as $TOOL and a fresh scratch directory as $WORK.

FAILURES=0

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# make_ppm W H FILE: plain PPM; colour ramps with a white band across the
# middle half (blank bands the printer skips), a black patch at the top
# left and a line in the last column, where odd widths end.
make_ppm() {
    awk -v w="$1" -v h="$2" 'BEGIN {
        print "P3"; print "# colour test page"; print w, h; print 255
        for (y = 0; y < h; y++) {
            line = ""
            for (x = 0; x < w; x++) {
                if (y >= int(h / 4) && y < int(3 * h / 4)) { r = 255; g = 255; b = 255 }
                else if (x < w / 5 && y < 6) { r = 0; g = 0; b = 0 }
                else if (x == w - 1) { r = 0; g = 0; b = 255 }
                else { r = int(x * 255 / (w - 1)); g = int(y * 255 / (h - 1)); b = (x * 7 + y * 3) % 256 }
                line = line r " " g " " b " "
            }
            print line
        }
    }' > "$3"
}

# make_pgm W H FILE: raw PGM; a gray ramp across, blank below two thirds.
make_pgm() {
    LC_ALL=C awk -v w="$1" -v h="$2" 'BEGIN {
        printf "P5\n%d %d\n255\n", w, h
        for (y = 0; y < h; y++)
            for (x = 0; x < w; x++)
                printf "%c", (y > 2 * h / 3) ? 255 : int(255 - x * 255 / (w - 1) + 0.5)
    }' > "$3"
}

# make_pbm W H FILE: plain PBM; white but for a diagonal line.
make_pbm() {
    awk -v w="$1" -v h="$2" 'BEGIN {
        print "P1"; print w, h
        for (y = 0; y < h; y++) {
            line = ""
            for (x = 0; x < w; x++) line = line ((x == y) ? "1" : "0")
            print line
        }
    }' > "$3"
}

# make_blank W H FILE: an all-white PGM, a page without any ink.
make_blank() {
    awk -v w="$1" -v h="$2" 'BEGIN {
        print "P2"; print w, h; print 1
        for (y = 0; y < h; y++) { line = ""; for (x = 0; x < w; x++) line = line "1 "; print line }
    }' > "$3"
}

# temporaries DIR: the names of the dot files in DIR, one a line; the tool
# writes a file under .NAME.XXXXXXXXXXXX until it is whole.
temporaries() {
    for file in "$1"/.?*; do
        [ "${file##*/}" = .. ] && continue
        if [ -e "$file" ] || [ -L "$file" ]; then
            echo "${file##*/}"
        fi
    done
}

# lines FILE: number of lines in FILE.
lines() {
    wc -l < "$1" | tr -d ' '
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
