#!/bin/sh
# Builds the benchmark pages into bench/corpus/ and checks them against
# bench/corpus.sha256.  Pages that already match are kept.
#   bench/make-corpus.sh GENERATOR
# GENERATOR is the built inkband_make_corpus.  Ghostscript renders the
# PostScript pages in bench/pages/; the photographs come from Debian's
# python3-skimage package, unpacked here and never installed.
set -e

generator=$1
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
sums=$here/corpus.sha256

if [ -f "$sums" ] && (cd "$corpus" 2>/dev/null && sha256sum --quiet -c "$sums" >/dev/null 2>&1); then
    exit 0
fi

mkdir -p "$corpus/render" "$corpus/photos"
for page in nearblank text art office; do
    device=png16m
    case $page in nearblank|text) device=pnggray ;; esac
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=$device -r600 -sPAPERSIZE=letter -dFIXEDMEDIA \
       -I"$here/pages" -sOutputFile="$corpus/render/$page.png" "$here/pages/$page.ps"
done

photos="astronaut.png coffee.png chelsea.png motorcycle_left.png"
missing=""
for p in $photos; do [ -f "$corpus/photos/$p" ] || missing=yes; done
if [ -n "$missing" ]; then
    work=$(mktemp -d)
    (cd "$work" && { apt-get download python3-skimage >/dev/null 2>&1 \
        || { apt-get update -qq >/dev/null && apt-get download python3-skimage >/dev/null; }; })
    dpkg-deb -x "$work"/python3-skimage_*.deb "$work/root"
    for p in $photos; do
        cp "$work/root/usr/lib/python3/dist-packages/skimage/data/$p" "$corpus/photos/"
    done
    rm -rf "$work"
fi

"$generator" "$corpus/render" "$corpus/photos" "$corpus"
if [ -f "$sums" ]; then
    (cd "$corpus" && sha256sum --quiet -c "$sums") || {
        echo "make-corpus: the pages differ from bench/corpus.sha256" >&2
        exit 1
    }
fi
