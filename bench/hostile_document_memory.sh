#!/usr/bin/env bash
# Peak memory and CPU of meeting hostile documents that a tool rewrites whole:
# a Cline task file of MEGABYTES (250 by default) of `[`, and one of a flat
# array `[0,0,0,…]` of the same size. Each is put alone in a fresh folder and
# read by `quillmark-lite ingest` under GNU time; the table gives the peak RSS,
# the CPU time and the bytes the collector read of it. Exits non-zero when a
# document was not refused (counted as skipped).
#
# usage: bench/hostile_document_memory.sh [MEGABYTES] [MANAGER]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
megabytes="${1:-250}"
manager="${2:-$root/build/libexec/quillmark-lite}"

work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-hostile-document.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "| document | size | peak RSS | CPU (user + sys) | wall time | skipped |"
echo "|---|---|---|---|---|---|"
status=0
for kind in brackets flat; do
  run="$work/$kind"
  mkdir -p "$run/cline/tasks/1790000000000" "$run/none" "$run/data" "$run/home"
  document="$run/cline/tasks/1790000000000/ui_messages.json"
  python3 - "$kind" "$megabytes" "$document" <<'PY'
import sys
kind, megabytes, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
size = megabytes * 1000 * 1000
with open(path, "wb") as out:
    if kind == "brackets":
        block = b"[" * (1 << 20)
    else:
        block = b"0," * (1 << 19)
        out.write(b"[")
        size -= 3
    while size > 0:
        out.write(block[:size])
        size -= len(block)
    if kind == "flat":
        out.write(b"0]")
PY
  none="$run/none"
  env HOME="$run/home" QUILLMARK_DATA_DIR="$run/data" QUILLMARK_CLINE_PATHS="$run/cline" \
    QUILLMARK_CLAUDE_PATHS="$none" QUILLMARK_CURSOR_PATHS="$none" QUILLMARK_WARP_PATHS="$none" \
    QUILLMARK_WINDSURF_PATHS="$none" QUILLMARK_CONTINUE_PATHS="$none" \
    QUILLMARK_AIDER_PATHS="$none" QUILLMARK_COPILOT_PATHS="$none" \
    /usr/bin/time -v -o "$run/time.txt" "$manager" ingest >"$run/ingest.txt" 2>&1 || true
  rss_kb="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$run/time.txt")"
  user="$(awk -F': ' '/User time \(seconds\)/ {print $2}' "$run/time.txt")"
  sys="$(awk -F': ' '/System time \(seconds\)/ {print $2}' "$run/time.txt")"
  wall="$(awk -F': ' '/Elapsed \(wall clock\) time/ {print $2}' "$run/time.txt")"
  skipped="no"
  if grep -q "ui_messages.json" "$run/data/ingest.log" 2>/dev/null; then
    skipped="yes"
  else
    status=1
  fi
  awk -v kind="$kind" -v bytes="$(stat -c %s "$document")" -v rss="$rss_kb" -v user="$user" \
    -v sys="$sys" -v wall="$wall" -v skipped="$skipped" \
    'BEGIN { printf "| %s | %.1f MB | %.1f MiB | %.2f s | %s | %s |\n", kind, bytes / 1e6, rss / 1024, user + sys, wall, skipped }'
done
exit "$status"
