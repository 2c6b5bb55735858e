#!/usr/bin/env bash
# Writes tovin/hot_path.order: the functions `tovin hook-idle` runs on the equal path, which the
# release link places side by side so that the idle moment faults in a few pages of code instead
# of one page here and there across the whole program. Run it again after changes to the equal
# path; a stale list only costs page faults (names that no longer exist are skipped).
#
#   bench/tovin/hot_path_order.sh      # BUILD_DIR: the bench build to trace (build/bench)
#
# The list: every function callgrind sees run (C library start-up, static initialisers, the hook),
# then every indirect function of the C library, whose resolvers run at start, and the AVX2 and
# AVX-512 variants of the string functions on the list (valgrind's CPU picks other variants than
# the hardware does).
# BENCH_SMOKE=1 only shows that it still works (scripts/bench-smoke): the list goes to a temporary
# file and tovin/hot_path.order stays as it is.
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
cd "$root"
source bench/tovin/release_tovin.sh
tovin="${TOVIN}"

sandbox="$(mktemp -d)"
trap 'rm -rf "${sandbox}"' EXIT
source bench/tovin/equal_path_sandbox.sh
make_equal_path_sandbox "${sandbox}"
order=tovin/hot_path.order
[[ "${BENCH_SMOKE:-}" == 1 ]] && order="${sandbox}/hot_path.order"

valgrind --tool=callgrind --demangle=no --callgrind-out-file="${sandbox}/callgrind.out" \
  "${tovin}" hook-idle <"${sandbox}/payload.json" 2>/dev/null
if [[ -e "${sandbox}/tovinery/bench-perch/spool.db" ]]; then
  echo "hot_path_order: the equal path wrote a spool; the trace is void" >&2
  exit 1
fi
nm "${tovin}" >"${sandbox}/symbols"

python3 - "${sandbox}/callgrind.out" "${sandbox}/symbols" >"${order}" <<'PY'
import re
import sys

trace, symbol_file = sys.argv[1], sys.argv[2]
# callgrind names a function once, "(id) name", then by id alone; "fn=" lines are functions run.
names, run = {}, []
for line in open(trace):
    m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if not m:
        continue
    kind, ident, name = m.groups()
    if name:
        names[ident] = re.sub(r"'\d+$", "", name)  # recursion depth marks
    if kind == "fn" and ident not in run:
        run.append(ident)
symbols = []
indirect = []
for line in open(symbol_file):
    parts = line.split()
    if len(parts) == 3:
        symbols.append(parts[2])
        if parts[1] == "i":
            indirect.append(parts[2])
# The program's entry and the C library's start, which callgrind reports under other names, and
# what the C library runs at start on the hardware but not under valgrind.
order = ["_start", "__libc_start_main_impl", "__libc_start_call_main", "_dl_new_object",
         "___pthread_mutex_lock", "___pthread_mutex_unlock"]
order += [names[i] for i in run if i in names and not names[i].startswith(("0x", "("))]
order += indirect
variant = re.compile(r"^(__\w+?)_(sse2|ssse3|sse4_1|sse4_2|avx|avx2|evex|avx512\w*|erms)\b")
families = {m.group(1) for name in order if (m := variant.match(name))}
if "__memcpy" in families:
    families.add("__memmove")  # one implementation serves both
order += [s for s in symbols if (m := variant.match(s)) and m.group(1) in families
          and m.group(2).startswith(("avx2", "evex", "avx512"))]
seen = set()
for name in order:
    if name not in seen:
        seen.add(name)
        print(name)
PY
echo "hot_path_order: $(wc -l <"${order}") functions in ${order}" >&2
