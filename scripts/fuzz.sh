#!/usr/bin/env bash
# Runs every libFuzzer target (or the ones named) for MINUTES each with its
# seed corpus, then prints executions, executions per second and findings
# per target. With --runs a target also stops after RUNS executions, so a
# campaign of a given depth spends no more time on the fast targets than
# they need. New inputs go to build/corpus/<target>, crashes, leaks and
# time-outs to build/fuzz-findings/<target>. Exit status 1 when anything
# was found.
#
#   scripts/fuzz.sh [--runs RUNS] [MINUTES] [TARGET...]   (default: 1 minute, all)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

usage() {
  echo "usage: scripts/fuzz.sh [--runs RUNS] [MINUTES] [TARGET...]" >&2
  exit 2
}
runs_limit=-1
if [ "${1:-}" = "--runs" ]; then
  [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage
  runs_limit="$2"
  shift 2
fi
minutes="${1:-1}"
shift || true
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -eq 0 ]; then
  usage
fi

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(sed -n 's/^orb_fuzz(\(fuzz_[a-z_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
cmake --build --preset fuzz --target "${targets[@]}"

# Targets whose sessions stay open across inputs. Their state grows by
# design, so nearly every input allocates more than it frees, and the leak
# check libFuzzer then runs after the input scans the whole heap: it took
# most of the run. Leaks are still looked for when the run ends.
keeps_state=" fuzz_session_reports "

printf '%-26s %14s %10s %9s\n' target executions exec/s findings
found=0
for target in "${targets[@]}"; do
  corpus="build/corpus/$target"
  findings="build/fuzz-findings/$target"
  mkdir -p "$corpus" "$findings"
  log="build/fuzz-findings/$target.log"
  seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
  options=()
  [[ "$keeps_state" == *" $target "* ]] && options=(-detect_leaks=0)
  # Only this run's artefacts count: older ones stay for whoever reads them.
  started="$findings/.run-started"
  touch "$started"
  # A crash ends the run early; the artefact and the log tell what it was.
  "build/fuzz/fuzz/$target" -max_total_time=$((minutes * 60)) -runs="$runs_limit" -print_final_stats=1 \
    "${options[@]}" -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  count=$(find "$findings" -maxdepth 1 -type f -newer "$started" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-26s %14s %10s %9s\n' "$target" "${runs:-?}" "${rate:-?}" "$count"
  [ "$count" -eq 0 ] || found=1
done
exit "$found"
