#!/usr/bin/env bash
# Benchmarks the thread-history migration against the floor of the same work done by hand.
#
#   bench/thread_migration.sh                               # 1,000 threads, about 100 MB of rollouts
#   bench/thread_migration.sh --threads 10000 --size-mb 1024  # the full-size run
#   bench/thread_migration.sh --big-mb 0 --many-threads 0     # without the many-turn cases
#
# Options: --threads N, --size-mb M, --work DIR (where the generated homes go; default under
# $TMPDIR, which should be a real disk), --build DIR (default build-bench-thread-migration in the repository),
# --soft-limit N (the open-file soft limit the runs start with; default 256, what a macOS app
# starts with, so the migration runs as it does for a new user), --big-mb M (the size of the
# one-conversation case below; default 1024, 0 leaves it out), --big-turns T (its turn rows;
# default 250000), --few-turns T (the same file with fewer turn rows it is compared with; default
# 10000), --many-threads N and --many-turns T (the many-turn history below; default 3000
# conversations of 100 turns, 0 threads leaves it out), --many-size-mb M (its size; default 300).
# Needs cmake, ninja, a C++23 compiler and the project's libraries (scripts/setup installs them).
#
# Forward (openai -> Oxtaven, one byte longer): every header grows, so every rollout is backed
# up and rewritten whole, durably, with its offsets shifted. Its floor is one UPDATE in one
# transaction plus one plain copy of each rewritten file; the floor with flushes also flushes
# each copy, which separates the cost of durability from the rest.
# Back (Oxtaven -> openai): every header keeps its length and is patched in place; its floor
# is the UPDATE plus an in-place write of each header, and the floor with flushes flushes each
# patched file. Beside each migration the longest wait of an index writer is printed: it must
# stay below Codex's own 5 s busy time-out.
# Every run prints its peak resident memory and how far that lies above the process's resident
# size before the work began. The one-conversation case then takes a history of a single
# conversation of --big-mb MB (or the largest the disk allows, which it says) through a switch
# stopped after its migration whose next start rolls it back over 10 MB that Codex appended
# since, then through the same stopped switch whose recovery is killed inside its restore and
# the recovery after it (the second recovery), then through the switch each way with 10 MB
# appended in between: memory must not grow with the conversation. Both recoveries are timed
# again on the same file cut into --few-turns turn rows: the time must not grow faster than the
# rows do (each ratio at most 1.5).
# The many-turn case takes --many-threads conversations of --many-turns turn rows each through
# a switch stopped after its migration, 10 MB appended to one conversation and the recovery,
# then through the switch each way: memory must not grow with the turn rows.
set -euo pipefail

threads=1000
size_mb=100
work_parent="${TMPDIR:-/tmp}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/bench/lib.sh"
build="$repo/build-bench-thread-migration"
soft_limit=256
big_mb=1024
big_turns=250000
few_turns=10000
many_threads=3000
many_turns=100
many_size_mb=300
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads="$2"; shift 2 ;;
    --size-mb) size_mb="$2"; shift 2 ;;
    --work) work_parent="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --soft-limit) soft_limit="$2"; shift 2 ;;
    --big-mb) big_mb="$2"; shift 2 ;;
    --big-turns) big_turns="$2"; shift 2 ;;
    --few-turns) few_turns="$2"; shift 2 ;;
    --many-threads) many_threads="$2"; shift 2 ;;
    --many-turns) many_turns="$2"; shift 2 ;;
    --many-size-mb) many_size_mb="$2"; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

build_bench thread_migration
bin="$build/bench_thread_migration"
ulimit -S -n "$soft_limit"

make_work
bytes=$((size_mb * 1024 * 1024))
for home in migrated floor floor-flushed; do "$bin" generate "$work/$home" "$threads" "$bytes"; done
sync

run() {  # label, command...
  local label="$1"; shift
  local out; measure "$@"
  printf '%-28s %9.3f s   peak %7.1f MiB (%6.1f above idle)' "$label" "$(field seconds "$out")" \
    "$(mib "$(field peak_kib "$out")")" \
    "$(awk -v k="$(field peak_kib "$out")" -v i="$(field idle_kib "$out")" 'BEGIN {print (k - i) / 1024}')"
  local hold; hold="$(field lock_hold "$out")"
  if [ -n "$hold" ]; then printf '   longest index lock wait %7.3f s' "$hold"; echo "$hold" >"$work/$label.lock"; fi
  printf '\n'
  keep_seconds "$label" "$out"
}

total_mb=$(du -sm "$work/migrated/sessions" "$work/migrated/archived_sessions" | awk '{s+=$1} END {print s}')
largest_kb=$(find "$work/migrated" -name '*.jsonl' -printf '%s\n' | sort -n | tail -1 | awk '{printf "%.0f", $1/1024}')
echo "threads: $threads   rollouts: ${total_mb} MB   largest rollout: ${largest_kb} KiB   open-file soft limit: $(ulimit -S -n)"
run "forward floor" "$bin" floor "$work/floor" openai Oxtaven
run "forward floor with flushes" "$bin" floor "$work/floor-flushed" openai Oxtaven flush
run "forward migrate + finish" "$bin" migrate "$work/migrated" openai Oxtaven
run "back floor" "$bin" floor "$work/floor" Oxtaven openai
run "back floor with flushes" "$bin" floor "$work/floor-flushed" Oxtaven openai flush
run "back migrate + finish" "$bin" migrate "$work/migrated" Oxtaven openai

echo "forward ratio (migrate / floor):              $(ratio "forward migrate + finish" "forward floor")"
echo "forward ratio (migrate / floor with flushes): $(ratio "forward migrate + finish" "forward floor with flushes")"
echo "back ratio (migrate / floor):                 $(ratio "back migrate + finish" "back floor")"
echo "back ratio (migrate / floor with flushes):    $(ratio "back migrate + finish" "back floor with flushes")"
echo "longest index lock wait: forward $(cat "$work/forward migrate + finish.lock") s, back $(cat "$work/back migrate + finish.lock") s"

rm -rf "$work/migrated" "$work/floor" "$work/floor-flushed"
appended=$((10 * 1024 * 1024))

if [ "$many_threads" -gt 0 ]; then
  "$bin" generate "$work/many" "$many_threads" $((many_size_mb * 1024 * 1024)) "$many_turns"
  echo "many turns: $many_threads conversations of $many_turns turns," \
    "$(du -sm "$work/many/sessions" "$work/many/archived_sessions" | awk '{s+=$1} END {print s}') MB"
  # The stopped switch first: once switched back, every header keeps its grown length.
  run "many: forward, stopped" "$bin" migrate-cut "$work/many" openai Oxtaven
  "$bin" append "$work/many" "$appended"
  run "many: recovery, 10 MB kept" "$bin" recover "$work/many"
  run "many: forward" "$bin" migrate "$work/many" openai Oxtaven
  run "many: back" "$bin" migrate "$work/many" Oxtaven openai
  rm -rf "$work/many"
fi

[ "$big_mb" -gt 0 ] || exit 0
# One conversation: its file, the backup the migration takes and the 10 MB appended twice must
# fit, with room to spare.
free_mb=$(df -Pm "$work" | awk 'NR == 2 {print $4}')
fits_mb=$(((free_mb - 1024) / 3))
one_mb=$big_mb
if [ "$fits_mb" -lt "$one_mb" ]; then
  one_mb=$fits_mb
  echo "the disk holds $free_mb MB free: the one-conversation case takes $one_mb MB instead of $big_mb MB"
fi
[ "$one_mb" -gt 0 ] || { echo "no room for the one-conversation case"; exit 0; }

# One conversation of `turns` turn rows: its switch stopped after the migration, 10 MB appended,
# then the recovery, measured as `label`. Then the same again, with the recovery killed inside its
# restore (its first MiB written), and the recovery after it measured as `label2`.
one_case() {  # turns, label, label2
  "$bin" generate-one "$work/one" $((one_mb * 1024 * 1024)) "$1"
  echo "one conversation of $(find "$work/one" -name '*.jsonl' -printf '%s\n' | awk '{printf "%.0f", $1 / 1048576}') MB," \
    "$1 turns"
  run "one: forward, stopped" "$bin" migrate-cut "$work/one" openai Oxtaven
  "$bin" append "$work/one" "$appended"
  run "$2" "$bin" recover "$work/one"
  run "one: forward, stopped again" "$bin" migrate-cut "$work/one" openai Oxtaven
  "$bin" append "$work/one" "$appended"
  run "one: recovery, killed" "$bin" recover-cut "$work/one"
  run "$3" "$bin" recover "$work/one"
}
# The recoveries of the same file cut into fewer turn rows, for comparison.
one_case "$few_turns" "one: recovery, few turns" "one: second, few turns"
rm -rf "$work/one"
one_case "$big_turns" "one: recovery, 10 MB kept" "one: second recovery"
echo "recovery ratio ($big_turns turns / $few_turns turns): $(ratio "one: recovery, 10 MB kept" "one: recovery, few turns")"
echo "second recovery ratio ($big_turns turns / $few_turns turns): $(ratio "one: second recovery" "one: second, few turns")"
run "one: forward" "$bin" migrate "$work/one" openai Oxtaven
"$bin" append "$work/one" "$appended"
run "one: back, 10 MB appended" "$bin" migrate "$work/one" Oxtaven openai
