#!/bin/sh
# Runs a command on a session bus of its own with an unlocked login keyring in a temp folder.
# The password must not be empty: an empty one creates no login keyring.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/data" "$dir/run"
chmod 700 "$dir/run"
export XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run"
dbus-run-session -- sh -c '
  printf "%s" "orvane-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@"
