#!/usr/bin/env bash
# Builds the fuzz targets and runs one (or every one) for a limited time. The seed corpus
# under fuzz/ is only read: new inputs and any crash go to build/fuzz/scratch/TARGET/, so
# the checkout stays clean.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]     e.g. scripts/fuzz.sh xml_parse 300
#
# TARGET is a fuzz target's name without _fuzz (default: all of them, one after the other);
# SECONDS is each target's time (default 60). Exits non-zero when a target finds a fault,
# including an input that takes longer than 60 s.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-60}
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: SECONDS must be a positive number, not \"$seconds\"" >&2
  echo "usage: scripts/fuzz.sh [TARGET|all] [SECONDS]" >&2
  exit 2
fi

scripts/setup.sh --fuzz
cmake --preset fuzz >/dev/null
log=build/fuzz-build.log
cmake --build --preset fuzz -j "$(nproc)" >"$log" 2>&1 || {
  cat "$log" >&2
  echo "fuzz: the build failed (its output is above and in $log)" >&2
  exit 1
}

names=()
for program in build/fuzz/bin/*_fuzz; do
  [[ -x "$program" ]] && names+=("$(basename "$program" _fuzz)")
done
if [[ "$target" != all ]]; then
  if [[ ! -x build/fuzz/bin/${target}_fuzz ]]; then
    echo "fuzz: no target $target (there are: ${names[*]})" >&2
    exit 2
  fi
  names=("$target")
fi

for name in "${names[@]}"; do
  scratch=build/fuzz/scratch/$name
  mkdir -p "$scratch/corpus"
  seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
  dict=()
  [[ -f fuzz/$name.dict ]] && dict=("-dict=fuzz/$name.dict")
  echo "fuzz: $name for $seconds s (inputs and findings in $scratch)"
  status=0
  "build/fuzz/bin/${name}_fuzz" "$scratch/corpus" "${seeds[@]}" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=60 -print_final_stats=1 -artifact_prefix="$scratch/" \
    >"$scratch/log" 2>&1 || status=$?
  tail -n 5 "$scratch/log"
  if ((status != 0)); then
    echo "fuzz: $name found a fault (exit $status); see $scratch/log and $scratch/crash-*" >&2
    exit 1
  fi
done
