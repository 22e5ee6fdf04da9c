#!/bin/sh
# inkband(1) and "inkband --help" name the same options: one added to the
# tool and not to the page, or the other way round, fails here.
# Usage: man_options.sh PATHS.SH
. "$(dirname "$0")/common.sh"
[ "$HAVE_TOOL" = 1 ] || skip "the tool is not built"
command -v groff > /dev/null || skip "groff is not installed"

# The options a text names: -x and --long-name where they start a word.
options() {
    grep -oE '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' | sed 's/^[^-]*//' | sort -u
}
LD_LIBRARY_PATH=$S_LIBDIR "$S_BINDIR/inkband" --help > "$WORK/help.txt" || fail "inkband --help failed"
options < "$WORK/help.txt" > "$WORK/help.options"
# The page as plain text, no hyphenation, lines long enough not to break an
# option; its examples show other programs' options and are left out.
groff -man -Tascii -P-cbou -rLL=250n -rHY=0 "$S_MANDIR/man1/inkband.1" 2> /dev/null \
    | sed '/^EXAMPLES/,$d' | options > "$WORK/man.options"
[ -s "$WORK/help.options" ] && [ -s "$WORK/man.options" ] || fail "no options found"

only_help=$(comm -23 "$WORK/help.options" "$WORK/man.options" | tr '\n' ' ')
only_man=$(comm -13 "$WORK/help.options" "$WORK/man.options" | tr '\n' ' ')
[ -z "$only_help$only_man" ] || fail "inkband --help and inkband(1) differ: only in --help: ${only_help:-none}; only in the man page: ${only_man:-none}"
echo "$(wc -l < "$WORK/help.options") options in both"
