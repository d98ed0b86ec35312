#!/bin/sh
# Whole-process times of `ecgtool info` and `ecgtool csv` with hyperfine
# (Debian package "hyperfine"), for each build given (before and after a
# change, side by side), and BioSig's save2gdf -CSV as the reference for csv.
# usage: bench/formats/ecgtool_start.sh <build dir> [<other build dir> ...]
set -eu
data=$(cd "$(dirname "$0")/../../../shared/data" && pwd)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for f in ecgtoolkit/Example.scp ecg-contec/0000050.ECG.scp; do
  for b in "$@"; do
    hyperfine -w 3 -r 30 "$b/bin/ecgtool info $data/$f >/dev/null" "$b/bin/ecgtool csv $data/$f >$tmp/o.csv"
  done
  hyperfine -w 3 -r 30 "save2gdf -CSV $data/$f $tmp/b.csv >/dev/null 2>&1"
done
