#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program.
#   ./run.sh --demo [FILE.scp ...]   the program against the recorder simulator
#   ./run.sh --demo live [SOURCE]    the same with the recorder's live signal
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh run
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMBRIX_TESTS=OFF -DLUMBRIX_BENCH=OFF
fi
cmake --build build/release
if [ "${1:-}" != "--demo" ]; then
  exec build/release/bin/lumbrix "$@"
fi

# Demo: a copy of the program folder with its own settings, store and
# runtime folder, and the recorder simulator on a pseudo-terminal that sends
# the given examinations (by default the public examples beside the clone).
shift
live=
if [ "${1:-}" = "live" ]; then
  live=${2:-synthetic:72}
  set --
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for f in ../shared/data/ecgtoolkit/Example.scp ../shared/data/ecg-contec/0000050.ECG.scp; do
    [ -f "$f" ] && files+=("$f")
  done
fi
if [ ${#files[@]} -eq 0 ] && [ -z "$live" ]; then
  echo "run.sh --demo: give one or more SCP-ECG files to send (../shared/data is not here)" >&2
  exit 2
fi
demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/config/Corvantis" "$demo/runtime"
chmod 700 "$demo/runtime"
cp -a build/release/bin "$demo/program"
rm -rf "$demo/program/DataBase" "$demo/program/temp_data" "$demo/program/stores.lst"
link=$demo/recorder
printf '[Communication]\nPortCom=%s\n' "$link" > "$demo/config/Corvantis/LumbrixII.conf"
sim_args=()
for f in "${files[@]}"; do sim_args+=(--file "$f"); done
if [ -n "$live" ]; then
  build/release/bin/recorder-sim live --source "$live" --link "$link" &
else
  build/release/bin/recorder-sim download --stay --wait 600 --link "$link" "${sim_args[@]}" &
fi
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
if [ -n "$live" ]; then
  echo "Demo: the recorder streams its live signal ($live). Import an examination (or add"
  echo "a patient), then Data > Show communication window; Start records 10 s (Auto)."
else
  echo "Demo: the recorder sends ${#files[@]} examination(s) a few seconds after the start;"
  echo "they appear in Examination > Received examination list."
fi
XDG_CONFIG_HOME=$demo/config XDG_RUNTIME_DIR=$demo/runtime "$demo/program/lumbrix"
