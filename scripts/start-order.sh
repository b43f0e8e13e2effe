#!/usr/bin/env bash
# Writes app/start_order.txt: the functions of libapp.so that a first start runs until the sign-in
# page has been on the screen for two seconds, one symbol a line. The linker places them together
# at the front of the library's code (app/CMakeLists.txt), so the start touches a few hundred KB
# of it instead of pages all over its 6 MB; each page the start touches stays resident, and the
# system maps the pages around each one as well.
#
#   scripts/start-order.sh [release tree, default build-release]
#
# Run it after changing what the start does; a function missing from the list still works, it is
# only placed with the rest. Needs valgrind and an X server (xvfb-run), as bench_cold_start does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$(cd "${1:-$root/build-release}" && pwd)"
program="$tree/bin/OrvanEng"
[ -x "$program" ] || { echo "缺少 $program，请先构建发布版本" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$0" "$tree"; fi

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home/run"
chmod 700 "$work/home/run"
# A first start, as the bench measures it: an empty home, nobody signed in, no credential store.
(
  cd "$work"
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" ORVAN_DOCUMENTS_DIR="$work/home/documents"
  export QT_QPA_PLATFORM=xcb ORVAN_REPORT_FIRST_FRAME=loginButton
  unset DBUS_SESSION_BUS_ADDRESS
  exec valgrind --tool=callgrind --demangle=no --dump-instr=no --callgrind-out-file="$work/profile" \
    "$program" > "$work/stdout" 2> "$work/stderr"
) &
pid=$!
for _ in $(seq 1 1200); do
  grep -q first-frame "$work/stdout" 2> /dev/null && break
  sleep 0.1
done
grep -q first-frame "$work/stdout" || { echo "没有等到首帧" >&2; exit 1; }
# Two seconds of the idle page at the program's own pace under the profiler.
sleep 10
callgrind_control -d "$pid" > /dev/null 2>&1
for _ in $(seq 1 100); do
  compgen -G "$work/profile.*" > /dev/null && break
  sleep 0.1
done
sleep 1
kill "$pid" 2> /dev/null || true
wait "$pid" 2> /dev/null || true

# The functions whose object is libapp.so. Callgrind names a function once in full, later by its
# number; "'2" marks a recursion level.
python3 - "$work"/profile.* > "$root/app/start_order.txt" << 'EOF'
import re, sys
names = {"ob": {}, "fn": {}}
current = None
found = set()
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if not m:
        continue
    kind, number, name = m.groups()
    table = names[kind[-2:]]
    if name:
        table[number] = name
    if kind == "ob":
        current = table[number]
    elif kind == "fn" and current and current.endswith("/libapp.so"):
        symbol = re.sub(r"'\d+$", "", table[number])
        if not symbol.startswith("0x"):
            found.add(symbol)
print("\n".join(sorted(found)))
EOF
echo "$(wc -l < "$root/app/start_order.txt") 个函数写入 app/start_order.txt"
