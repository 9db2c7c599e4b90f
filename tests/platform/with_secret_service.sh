#!/bin/sh
# Runs a keychain test program twice: once with no session bus at all (the WithoutSecretService
# cases), then against a Secret Service of its own: a private D-Bus session with an unlocked
# gnome-keyring-daemon whose keyrings live in a temporary folder. The daemon ends with the session.
set -eu
test_program="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$test_program" --gtest_filter='WithoutSecretService.*'
HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
  dbus-run-session -- sh -c \
  'printf test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$0" --gtest_filter="-WithoutSecretService.*"' \
  "$test_program"
