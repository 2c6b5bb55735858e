#!/usr/bin/env bash
# What one start costs each program, in counts that machine load does not move: instructions
# executed (valgrind's callgrind, one run) and page faults (GNU time, median of RUNS runs).
#
#   bench/tovin/startup_cost.sh STDIN_FILE NAME=PROGRAM[,ARG...] ...
#
# Every run gets STDIN_FILE on standard input; output goes to /dev/null. Prints a Markdown table.
set -euo pipefail

runs="${RUNS:-21}"
stdin_file="$1"
shift
times="$(mktemp)"
trap 'rm -f "${times}"' EXIT

echo "| command | instructions | page faults (minor) | major |"
echo "|---|---:|---:|---:|"
for subject in "$@"; do
  name="${subject%%=*}"
  IFS=, read -r -a argv <<<"${subject#*=}"
  instructions="n/a"
  if command -v valgrind >/dev/null; then
    instructions="$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "${argv[@]}" \
      <"${stdin_file}" 2>&1 >/dev/null | awk '/Collected :/ { print $NF }')"
  fi
  faults="$(for _ in $(seq "${runs}"); do
    /usr/bin/time -o "${times}" -f '%R %F' "${argv[@]}" <"${stdin_file}" >/dev/null 2>&1
    cat "${times}"
  done | sort -n | awk -v n="${runs}" 'NR == int((n + 1) / 2) { print $1 " | " $2 }')"
  echo "| ${name} | ${instructions} | ${faults} |"
done
