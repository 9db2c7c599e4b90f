#!/usr/bin/env bash
# Usage: node_version_test.sh <source folder>
# Which Node versions scripts/setup keeps and the build accepts (scripts/node-accepted), and that a
# configure with one the web UI's tools refuse stops with a pointer to scripts/setup.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
fake_node() {
  printf '#!/bin/sh\n%s\n' "$1" >"$work/node"
  chmod +x "$work/node"
}

# Each line: what the stand-in node prints for --version, then whether it is accepted.
while read -r printed want; do
  fake_node "echo '$printed'"
  if "$root/scripts/node-accepted" "$work/node" >/dev/null; then got=yes; else got=no; fi
  [ "$got" = "$want" ] || fail "node printing '$printed': accepted=$got, expected $want"
done <<'CASES'
v18.20.4 no
v20.18.3 no
v20.19.0 yes
v20.20.2 yes
v21.7.3 no
v22.11.0 no
v22.12.0 yes
v22.24.0 yes
v23.11.0 no
v24.0.0 yes
v26.15.0 yes
22.24.0 no
v22.12 no
v22.12.0-rc.1 no
CASES
fake_node 'exit 0'
! "$root/scripts/node-accepted" "$work/node" >/dev/null || fail "a node that prints nothing is accepted"
! "$root/scripts/node-accepted" "$work/missing" >/dev/null || fail "a missing node is accepted"

# A configure with Debian 12's own Node stops before the web build could fail on it.
fake_node "echo v18.20.4"
if out=$(cmake -S "$root" -B "$work/build" -G Ninja -DOXTAVEN_BUILD_TESTS=OFF "-DOXTAVEN_NODE=$work/node" 2>&1); then
  fail "a configure with Node 18 succeeded"
elif ! tr -s ' \n' '  ' <<<"$out" | grep -q "Node v18.20.4, which the web UI's tools do not accept: run scripts/setup"; then
  fail "a configure with Node 18 failed without naming it: $out"
fi

echo "node versions: $failures failed"
[ "$failures" -eq 0 ]
