#!/usr/bin/env bash
# Kills the manager with SIGKILL at random moments while it ingests a generated
# corpus of Claude Code transcripts, restarts it each time, and checks that
# the final tasks, events and token totals equal those of an uninterrupted run,
# and that after every kill the store's aggregates equal a recomputation from
# its events.
#
#   bench/collector_kill_check.sh [sessions] [kills]    (after a build)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
manager="$root/build/libexec/quillmark-lite"
bench="$root/build/bin/collector_ingest_bench"
check="$root/build/bin/store_check"
sessions="${1:-300}"
kills="${2:-8}"
work="$(mktemp -d "${TMPDIR:-/tmp}/qlm-kill-check.XXXXXX")"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bench" --write-corpus "$work/logs" "$sessions" 40 >"$work/corpus.json"
files="$(find "$work/logs" -name '*.jsonl' | wc -l)"
echo "corpus: $(cat "$work/corpus.json")"

source "$root/bench/collector_manager.sh"

stop() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=""
}

aggregates_differ=0
port=$((20000 + RANDOM % 20000))
start "$work/clean" "$port"
wait_done "$work/clean"
stop
expected="$(totals "$work/clean")"
echo "uninterrupted: $expected"

for i in $(seq 1 "$kills"); do
  start "$work/killed" "$((port + i))"
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.3 + (r % 2500) / 1000 }')"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  echo "killed $i: $(query "$work/killed" "SELECT COUNT(*) FROM events") events so far"
  "$check" "$work/killed/quillmark-lite.db" || aggregates_differ=1
done
start "$work/killed" "$((port + kills + 1))"
wait_done "$work/killed"
stop
actual="$(totals "$work/killed")"
echo "interrupted $kills times: $actual"

"$check" "$work/killed/quillmark-lite.db" || aggregates_differ=1
if [[ "$actual" == "$expected" && "$aggregates_differ" == 0 ]]; then
  echo "kill check: EQUAL"
else
  echo "kill check: DIFFERENT" >&2
  exit 1
fi
