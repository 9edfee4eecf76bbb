#!/bin/sh
# Times `quillmark-lite report daily` on a store of about 1.1 million events
# (`seed --tasks 100000 --days 365`) beside what it saves: the same per-day
# sums read from the events with one SQL statement (the sqlite3 tool), and
# the report without its aggregates (--model, which sums the events). Then
# `export events` to a file: rows per second, MB per second and peak RSS.
#
#   bench/report_store_bench.sh [data dir] [runs]
#
# The data directory is seeded when it holds no store yet (a few minutes) and
# kept, so later runs reuse it. BUILD names the build folder (default build).
# Whole-process figures from GNU time; the median of `runs` (default 5).
set -eu
build=${BUILD:-build}
data=${1:-/tmp/quillmark-report-bench}
runs=${2:-5}
manager="$build/libexec/quillmark-lite"
mkdir -p "$data/home"
export HOME="$data/home" QUILLMARK_DATA_DIR="$data/data"
if [ ! -f "$data/data/quillmark-lite.db" ]; then
  "$manager" seed --tasks 100000 --days 365 --seed 1 --until 2026-12-17T12:00:00Z >/dev/null
fi
db="$data/data/quillmark-lite.db"
events=$(sqlite3 -readonly "$db" "SELECT COUNT(*) FROM events")
echo "store: $events events, $(du -m "$db" | cut -f1) MB"

# median wall seconds and peak RSS (MB) of `runs` runs of the command
measure() {
  : >"$data/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f '%e %M' -a -o "$data/times" "$@" >/dev/null 2>"$data/err" ||
      { cat "$data/err"; exit 1; }
    i=$((i + 1))
  done
  sort -n "$data/times" | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%8.3f s %8.1f MB", $1, $2 / 1024 }'
}

printf '%-58s %10s %11s\n' "command" "wall" "peak RSS"
row() {
  label=$1
  shift
  printf '%-58s %s\n' "$label" "$(measure "$@")"
}
row "report daily --no-ingest --timezone UTC" "$manager" report daily --no-ingest --timezone UTC
row "report daily --no-ingest --timezone Asia/Kolkata" "$manager" report daily --no-ingest --timezone Asia/Kolkata
row "report daily --json (with its ingestion pass)" "$manager" report daily --json
row "report daily --no-ingest --model gpt-4o (from the events)" "$manager" report daily --no-ingest --model gpt-4o
row "sqlite3: per-day sums of the events" sqlite3 -readonly "$db" \
  "SELECT occurred_ms / 86400000, COUNT(*), SUM(input_tokens), SUM(output_tokens), SUM(cache_write_tokens), SUM(cache_read_tokens), SUM(cost_usd) FROM events WHERE event_type = 'TOKEN_USAGE' GROUP BY 1"

# The manager maps the store into memory to read it: the peak RSS counts the
# store's pages it touched (file-backed, shared with the page cache). Its own
# memory is the anonymous part, sampled from /proc while it runs.
for format in csv jsonl; do
  /usr/bin/time -f '%e %M' -o "$data/times" "$manager" export events --no-ingest --format "$format" \
    >"$data/events.$format" &
  sleep 0.05
  pid=$(pgrep -P $! || true) # the export, GNU time's child
  anon=0
  while [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do
    now=$(awk '/^RssAnon/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ "${now:-0}" -gt "$anon" ] && anon=$now
    sleep 0.05
  done
  wait
  read -r seconds kb <"$data/times"
  bytes=$(stat -c %s "$data/events.$format")
  echo "export events --format $format: $events rows, $(echo "scale=1; $bytes / 1000000" | bc) MB in $seconds s:" \
    "$(echo "$events / $seconds" | bc) rows/s, $(echo "scale=1; $bytes / 1000000 / $seconds" | bc) MB/s," \
    "peak RSS $(echo "scale=1; $kb / 1024" | bc) MB (anonymous $(echo "scale=1; $anon / 1024" | bc) MB)"
  rm -f "$data/events.$format"
done
