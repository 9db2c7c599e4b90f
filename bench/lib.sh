# Shell helpers the benchmark scripts source (after setting `repo`, `build` and `work_parent`).
# A benchmark binary prints what it measured as key=value; each run's seconds are kept in
# $work/<label>.s for the ratios.

# Builds the benchmark in bench/NAME (Release) into $build; its binary is $build/bench_NAME.
build_bench() {  # name
  cmake -S "$repo/bench/$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target "bench_$1" >/dev/null
}

# A fresh folder for the generated homes under $work_parent, in `work`, removed on exit.
make_work() {
  work="$(mktemp -d "$work_parent/oxtaven-bench-XXXXXX")"
  trap 'rm -rf "$work"' EXIT
}

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }  # key, output
mib() { awk -v k="$1" 'BEGIN {print k / 1024}'; }        # KiB

# Runs the command and sets `out` (the caller's, when it declares one local) to what it printed.
measure() {  # command...
  sync  # no run pays for the previous one's dirty pages
  out="$("$@")"
}

keep_seconds() { field seconds "$2" >"$work/$1.s"; }  # label, output
ratio() { awk -v a="$(cat "$work/$1.s")" -v b="$(cat "$work/$2.s")" 'BEGIN {printf "%.2f", a / b}'; }
