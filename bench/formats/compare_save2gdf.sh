#!/bin/sh
# Whole process against whole process: ecgtool csv and save2gdf -CSV of every
# public SCP-ECG file that save2gdf reads, each run N times, side by side.
# usage: bench/formats/compare_save2gdf.sh <build dir> [runs]
set -eu
build=${1:?build dir}; runs=${2:-20}
data=$(dirname "$0")/../../../shared/data
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for f in ecgtoolkit/Example.scp ecg-contec/0000050.ECG.scp; do
  t0=$(date +%s.%N)
  i=0; while [ $i -lt "$runs" ]; do "$build/bin/ecgtool" csv "$data/$f" >"$tmp/o.csv"; i=$((i+1)); done
  t1=$(date +%s.%N)
  i=0; while [ $i -lt "$runs" ]; do save2gdf -CSV "$data/$f" "$tmp/b.csv" >/dev/null 2>&1; i=$((i+1)); done
  t2=$(date +%s.%N)
  echo "$f: ecgtool csv $(echo "($t1-$t0)*1000/$runs" | bc -l | cut -c1-6) ms, save2gdf -CSV $(echo "($t2-$t1)*1000/$runs" | bc -l | cut -c1-6) ms"
done
