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

wait_polls=2400
source "$root/bench/collector_manager.sh"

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
