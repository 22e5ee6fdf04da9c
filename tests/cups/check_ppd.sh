#!/bin/sh
# The PPD through cupstestppd, its filter check included: a scratch root
# holds the built filter where the *cupsFilter2 line sends the scheduler.
# Exit 77 (skipped) where cupstestppd is missing.
# Usage: check_ppd.sh FILTER PPD ROOT
FILTER=$1
PPD=$2
ROOT=$3
if ! command -v cupstestppd > /dev/null 2>&1; then
    echo "SKIP: cupstestppd is not installed (Debian package cups-client); $PPD is not checked"
    exit 77
fi
SERVERBIN=$(cups-config --serverbin 2> /dev/null || echo /usr/lib/cups)
rm -rf "$ROOT" && mkdir -p "$ROOT$SERVERBIN/filter" || exit 1
ln -s "$FILTER" "$ROOT$SERVERBIN/filter/rastertoinkband" || exit 1
cupstestppd -R "$ROOT" "$PPD" || { cupstestppd -R "$ROOT" -v "$PPD" | grep -E 'FAIL|WARN'; exit 1; }
