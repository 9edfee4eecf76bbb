#!/usr/bin/env bash
# Peak memory of reading one large Continue session document: writes a
# session of MEGABYTES (250 by default) with continue_session_doc.py, lets
# `quillmark-lite ingest` read it into a fresh data directory under GNU time,
# and prints the document's size, the peak RSS and the wall time. Exits
# non-zero when the store's token totals differ from the generator's count.
#
# usage: bench/continue_session_memory.sh [MEGABYTES] [MANAGER]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
megabytes="${1:-250}"
manager="${2:-$root/build/libexec/quillmark-lite}"

work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-continue-memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/continue/sessions" "$work/none" "$work/data" "$work/home"

expected="$(python3 "$root/bench/continue_session_doc.py" "$megabytes" "$work/continue")"
document="$(find "$work/continue/sessions" -name '*.json')"

# Every other tool's folder is empty: only the document is read.
none="$work/none"
if ! env HOME="$work/home" QUILLMARK_DATA_DIR="$work/data" \
    QUILLMARK_CONTINUE_PATHS="$work/continue" \
    QUILLMARK_CLAUDE_PATHS="$none" QUILLMARK_CURSOR_PATHS="$none" QUILLMARK_WARP_PATHS="$none" \
    QUILLMARK_WINDSURF_PATHS="$none" QUILLMARK_CLINE_PATHS="$none" QUILLMARK_AIDER_PATHS="$none" \
    QUILLMARK_COPILOT_PATHS="$none" \
    /usr/bin/time -v -o "$work/time.txt" "$manager" ingest >"$work/ingest.txt" 2>&1; then
  cat "$work/ingest.txt" "$work/time.txt" >&2
  exit 1
fi

stored="$(python3 - "$work/data/quillmark-lite.db" <<'PY'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
answers, prompt, completion = db.execute(
    "SELECT COUNT(*), SUM(input_tokens + cache_write_tokens + cache_read_tokens), "
    "SUM(output_tokens) FROM events WHERE event_type = 'TOKEN_USAGE'").fetchone()
print(json.dumps({"answers": answers, "promptTokens": prompt, "completionTokens": completion}))
PY
)"

rss_kb="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")"
wall="$(awk -F': ' '/Elapsed \(wall clock\) time/ {print $2}' "$work/time.txt")"
echo "| document | peak RSS | wall time |"
echo "|---|---|---|"
awk -v bytes="$(stat -c %s "$document")" -v rss="$rss_kb" -v wall="$wall" \
  'BEGIN { printf "| %.1f MB | %.1f MiB | %s |\n", bytes / 1e6, rss / 1024, wall }'
cat "$work/ingest.txt"
if [[ "$expected" != "$stored" ]]; then
  echo "token totals differ: generated $expected, stored $stored" >&2
  exit 1
fi
echo "token totals agree: $stored"
