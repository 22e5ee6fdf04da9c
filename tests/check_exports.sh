#!/bin/sh
# The shared library exports the ten entry points and nothing else.
set -e
lib="$1"
expected="OutputClose OutputComplete OutputFlush OutputFormFeed OutputInit OutputInitPart OutputInitTwo OutputOpen OutputProduce OutputProduceTwo"
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWi]$/ {print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
    echo "exports of $lib:"
    echo "  expected: $expected"
    echo "  actual:   $actual"
    exit 1
fi
echo "exports: the ten entry points"
