#!/usr/bin/env bash
# A full first ingestion by `quillmark-lite ingest` side by side with ccusage's
# daily report (which reads the same transcripts and stores nothing), on a
# generated corpus of Claude Code transcripts, alternately, in the same run:
# the time and peak memory of each, and whether both count the tokens the
# generator wrote.
#
#   bench/ingest_vs_ccusage.sh [sessions] [runs]    (after a build; default 2000 sessions, 3 runs)
#
# ccusage is the peer we measure against, pinned to the version of the figures
# in docs/manager.md:
#
#   npm install --save-exact ccusage@20.0.24     (in a folder of your choice)
#
# then put its node_modules/.bin on PATH or set CCUSAGE to the ccusage script.
# Without it the benchmark says so and stops. It also needs sqlite3, python3
# and GNU time (/usr/bin/time).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
manager="$root/build/libexec/quillmark-lite"
bench="$root/build/bin/collector_ingest_bench"
sessions="${1:-2000}"
runs="${2:-3}"
ccusage="${CCUSAGE:-$(command -v ccusage || true)}"

if [[ -z "$ccusage" || ! -x "$ccusage" ]]; then
  echo "skipped: ccusage is not installed (npm install --save-exact ccusage@20.0.24, then put" \
    "node_modules/.bin on PATH or set CCUSAGE)"
  exit 0
fi
for tool in sqlite3 python3 /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 0
  fi
done
if [[ ! -x "$manager" || ! -x "$bench" ]]; then
  echo "build first: $manager and $bench are missing" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qlm-vs-ccusage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# ccusage reads <CLAUDE_CONFIG_DIR>/projects; an empty home keeps both away
# from any real logs.
mkdir -p "$work/home"
"$bench" --write-corpus "$work/claude/projects" "$sessions" 40 >"$work/corpus.json"
files="$(find "$work/claude/projects" -name '*.jsonl' | wc -l)"
megabytes="$(find "$work/claude/projects" -type f -printf '%s\n' |
  awk '{ bytes += $1 } END { printf "%.1f", bytes / 1e6 }')"

run_ccusage() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" \
    env -i PATH="$PATH" HOME="$work/home" CLAUDE_CONFIG_DIR="$work/claude" \
    "$ccusage" claude daily --json --offline >"$work/ccusage.json"
  cat "$work/time.txt" >>"$work/ccusage.times"
}

run_manager() {
  rm -rf "$work/data"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" \
    env -i PATH="$PATH" HOME="$work/home" QUILLMARK_DATA_DIR="$work/data" \
    QUILLMARK_CLAUDE_PATHS="$work/claude/projects" "$manager" ingest 2>"$work/ingest.txt"
  cat "$work/time.txt" >>"$work/manager.times"
}

for _ in $(seq 1 "$runs"); do
  run_ccusage
  run_manager
done

# min, median and the peak RSS (MB) of the largest run, from "seconds KiB" lines.
summarise() {
  python3 - "$1" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
seconds = sorted(float(r[0]) for r in rows)
print(f"{min(seconds):.2f} {statistics.median(seconds):.2f} {max(int(r[1]) for r in rows) / 1024:.0f}")
PY
}
read -r cc_min cc_median cc_rss <<<"$(summarise "$work/ccusage.times")"
read -r qm_min qm_median qm_rss <<<"$(summarise "$work/manager.times")"

read -r gen_input gen_output <<<"$(python3 -c '
import json, sys
c = json.load(open(sys.argv[1]))
print(c["inputTokens"], c["outputTokens"])' "$work/corpus.json")"
read -r cc_input cc_output <<<"$(python3 -c '
import json, sys
t = json.load(open(sys.argv[1]))["totals"]
print(t["inputTokens"] + t["cacheCreationTokens"] + t["cacheReadTokens"], t["outputTokens"])' \
  "$work/ccusage.json")"
read -r qm_input qm_output <<<"$(sqlite3 -separator ' ' "file:$work/data/quillmark-lite.db?mode=ro" \
  "SELECT SUM(input_tokens + cache_write_tokens + cache_read_tokens), SUM(output_tokens) FROM events")"
if [[ "$cc_input $cc_output" == "$gen_input $gen_output" &&
      "$qm_input $qm_output" == "$gen_input $gen_output" ]]; then
  totals="equal"
else
  totals="DIFFERENT"
fi
ratio="$(python3 -c "print(f'{$qm_median / $cc_median:.2f}')")"

echo "corpus: $sessions sessions, $files files, $megabytes MB; $runs runs each, alternately"
echo "manager: $(cat "$work/ingest.txt")"
printf '%-28s %10s %10s %14s\n' "" "min s" "median s" "peak RSS MB"
printf '%-28s %10s %10s %14s\n' "ccusage claude daily" "$cc_min" "$cc_median" "$cc_rss"
printf '%-28s %10s %10s %14s\n' "quillmark-lite ingest" "$qm_min" "$qm_median" "$qm_rss"
echo "ratio (manager / ccusage, medians): $ratio"
echo "tokens (input with cache writes and reads / output):"
echo "  generator $gen_input / $gen_output"
echo "  ccusage   $cc_input / $cc_output"
echo "  manager   $qm_input / $qm_output"
echo "  $totals"
[[ "$totals" == "equal" ]]
