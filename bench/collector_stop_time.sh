#!/usr/bin/env bash
# How long the manager takes to end after SIGTERM in the middle of a large
# first ingestion: stops it with SIGTERM at random moments while it ingests a
# generated corpus of Claude Code transcripts, times each stop (signal to
# exit), restarts it each time, and checks that the final tasks, events and
# token totals equal those of an uninterrupted run.
#
#   bench/collector_stop_time.sh [sessions] [stops] [manager] [turns]    (after a build)
#
# Long sessions (say 60 sessions of 2000 turns, about 12 MB a file) make the
# manager stop in the middle of files of several chunks.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
manager="${3:-$root/build/libexec/quillmark-lite}"
bench="$root/build/bin/collector_ingest_bench"
sessions="${1:-1000}"
stops="${2:-8}"
turns="${4:-40}"
work="$(mktemp -d "${TMPDIR:-/tmp}/qlm-stop-time.XXXXXX")"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bench" --write-corpus "$work/logs" "$sessions" "$turns" >"$work/corpus.json"
files="$(find "$work/logs" -name '*.jsonl' | wc -l)"
echo "corpus: $(cat "$work/corpus.json")"

# Starts the manager on a data folder, in the background, with a sandboxed home.
start() {
  mkdir -p "$1/home"
  env HOME="$1/home" XDG_CONFIG_HOME="$1/home" XDG_STATE_HOME="$1/home" \
    QUILLMARK_DATA_DIR="$1" QUILLMARK_PORT="$2" QUILLMARK_CLAUDE_PATHS="$work/logs" \
    QUILLMARK_COLLECTOR_INTERVAL_MS=200 "$manager" --headless 2>>"$1/stderr.txt" &
  pid=$!
}

query() {
  sqlite3 "file:$1/quillmark-lite.db?mode=ro" "$2" 2>/dev/null || echo "?"
}

# Waits until every file has been read to its end.
wait_done() {
  for _ in $(seq 1 2400); do
    if [[ "$(query "$1" "SELECT COUNT(*) FROM ingestion_state WHERE byte_offset = file_size")" == "$files" ]]; then
      sleep 1 # one more poll re-evaluates the statuses
      return 0
    fi
    sleep 0.25
  done
  echo "ingestion did not finish" >&2
  return 1
}

totals() {
  query "$1" "SELECT (SELECT COUNT(*) FROM tasks), (SELECT COUNT(*) FROM events),
    (SELECT SUM(input_tokens + cache_write_tokens + cache_read_tokens) FROM events),
    (SELECT SUM(output_tokens) FROM events),
    (SELECT SUM(is_retry_signal) FROM events),
    (SELECT group_concat(status || ':' || n) FROM (SELECT status, COUNT(*) n FROM tasks GROUP BY status))"
}

# Sends SIGTERM and sets `seconds` to the time until the process ended.
seconds=""
stop() {
  local before after code=0
  before="$(date +%s.%N)"
  kill -TERM "$pid"
  wait "$pid" || code=$?
  after="$(date +%s.%N)"
  pid=""
  if [[ "$code" != 0 ]]; then
    echo "exit code $code after SIGTERM" >&2
    exit 1
  fi
  seconds="$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.3f", b - a }')"
}

port=$((20000 + RANDOM % 20000))
start "$work/clean" "$port"
wait_done "$work/clean"
stop
expected="$(totals "$work/clean")"
echo "uninterrupted: $expected"

echo "| stop | after | events so far | SIGTERM to exit |"
echo "|---|---|---|---|"
times=()
for i in $(seq 1 "$stops"); do
  start "$work/stopped" "$((port + i))"
  delay="$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.5 + (r % 4000) / 1000 }')"
  sleep "$delay"
  stop
  times+=("$seconds")
  echo "| $i | ${delay} s | $(query "$work/stopped" "SELECT COUNT(*) FROM events") | ${seconds} s |"
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
  printf "stop time: median %.3f s, slowest %.3f s over %d stops\n", t[int((NR + 1) / 2)], t[NR], NR }'

start "$work/stopped" "$((port + stops + 1))"
wait_done "$work/stopped"
stop
actual="$(totals "$work/stopped")"
echo "stopped $stops times: $actual"
if [[ "$actual" == "$expected" ]]; then
  echo "stop check: EQUAL"
else
  echo "stop check: DIFFERENT" >&2
  exit 1
fi
