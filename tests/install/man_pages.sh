#!/bin/sh
# Every man page renders without a warning: the staged ones as man shows
# them (the entry-point pages are links to inkband(3)), and every page of
# the tree, installed by this build or not.
# Usage: man_pages.sh PATHS.SH
. "$(dirname "$0")/common.sh"
command -v groff > /dev/null || skip "groff is not installed"
export LC_ALL=C.UTF-8 MANWIDTH=80

count=0
# groff -ww: every warning; its output is thrown away, its complaints kept.
render() {
    groff -ww -z -t -man -Tutf8 "$1" > /dev/null 2> "$WORK/groff.err" || fail "groff failed on $1"
    [ -s "$WORK/groff.err" ] && fail "groff warns on $1: $(head -n 5 "$WORK/groff.err")"
    grep -q '@[A-Z_]*@' "$1" && fail "$1 has a placeholder left: $(grep -o '@[A-Z_]*@' "$1" | head -n 1)"
    count=$((count + 1))
}
for page in "$BUILT_MAN"/*.[1-8]; do
    render "$page"
done
cd "$S_MANDIR" || fail "no man pages staged"
for page in man*/*.[1-8]; do
    render "$page"
    if command -v man > /dev/null; then
        man --warnings=w -l "$page" > "$WORK/man.out" 2> "$WORK/man.err" || fail "man -l $page failed"
        [ -s "$WORK/man.err" ] && fail "man -l $page warns: $(head -n 5 "$WORK/man.err")"
        [ -s "$WORK/man.out" ] || fail "man -l $page is empty"
    fi
done
echo "$count pages render without warnings"
