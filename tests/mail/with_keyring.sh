#!/bin/sh
# Runs a test program on a session bus of its own with an unlocked
# gnome-keyring (a Secret Service provider) in a fresh home folder. When no
# provider can be started, LUMBRIX_KEYRING says why and the test skips.
set -u
if [ -z "${LUMBRIX_IN_TEST_BUS:-}" ]; then
  if command -v dbus-run-session >/dev/null 2>&1; then
    LUMBRIX_IN_TEST_BUS=1 exec dbus-run-session -- sh "$0" "$@"
  fi
  LUMBRIX_KEYRING="dbus-run-session is not installed (package dbus)" exec "$@"
fi
home=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
LUMBRIX_KEYRING="gnome-keyring-daemon is not installed (package gnome-keyring)"
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  if out=$(printf 'lumbrix-test-keyring' | gnome-keyring-daemon --unlock --components=secrets 2>&1); then
    eval "$(printf '%s\n' "$out" | grep '^GNOME_KEYRING')"
    export GNOME_KEYRING_CONTROL
    LUMBRIX_KEYRING=started
  else
    LUMBRIX_KEYRING="gnome-keyring-daemon did not start: $out"
  fi
fi
export LUMBRIX_KEYRING
"$@"
rc=$?
rm -rf "$home"
exit $rc
