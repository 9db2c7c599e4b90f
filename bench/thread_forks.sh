#!/usr/bin/env bash
# Benchmarks the lookups of the history a conversation continues: a home of conversations spread
# over a year of day folders, once as they are and once with forks (each names its source's file
# as the history it continues) and reverts whose revision lies in another day's folder than the
# file it continues. The home without them is the baseline: the relay write and the way back
# with them must stay within 1.2x of it.
#
#   bench/thread_forks.sh                                  # 10,000 conversations, 500 forks, 500 reverts
#   bench/thread_forks.sh --conversations 2000 --forks 100 --reverts 100
#
# Options: --conversations N, --forks F, --reverts R, --work DIR (where the generated homes go;
# default under $TMPDIR, which should be a real disk), --build DIR (default
# build-bench-thread-forks in the repository). Needs cmake, ninja, a C++23 compiler and the
# project's libraries (scripts/setup installs them).
set -euo pipefail

conversations=10000
forks=500
reverts=500
work_parent="${TMPDIR:-/tmp}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/bench/lib.sh"
build="$repo/build-bench-thread-forks"
while [ $# -gt 0 ]; do
  case "$1" in
    --conversations) conversations="$2"; shift 2 ;;
    --forks) forks="$2"; shift 2 ;;
    --reverts) reverts="$2"; shift 2 ;;
    --work) work_parent="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

build_bench thread_forks
bin="$build/bench_thread_forks"

make_work
"$bin" generate "$work/plain" "$conversations" 0 0
"$bin" generate "$work/forked" "$conversations" "$forks" "$reverts"
sync

run() {  # label, command...
  local label="$1"; shift
  local out; measure "$@"
  printf '%-34s %9.3f s   peak %7.1f MiB\n' "$label" "$(field seconds "$out")" "$(mib "$(field peak_kib "$out")")"
  keep_seconds "$label" "$out"
}

echo "conversations: $conversations over $(find "$work/plain/sessions" -mindepth 3 -maxdepth 3 -type d | wc -l) day folders;" \
  "with $forks forks and $reverts reverts across days"
run "relay write, baseline" "$bin" migrate "$work/plain" openai Oxtaven-relay
run "relay write, forks and reverts" "$bin" migrate "$work/forked" openai Oxtaven-relay
run "way back, baseline" "$bin" migrate "$work/plain" Oxtaven-relay openai
run "way back, forks and reverts" "$bin" migrate "$work/forked" Oxtaven-relay openai
echo "relay write ratio (forks and reverts / baseline): $(ratio "relay write, forks and reverts" "relay write, baseline")"
echo "way back ratio (forks and reverts / baseline):    $(ratio "way back, forks and reverts" "way back, baseline")"
