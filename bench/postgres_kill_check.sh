#!/usr/bin/env bash
# Two managers writing into one PostgreSQL store at once, each with its own
# half of a generated Claude Code corpus, killed with SIGKILL at random moments
# and started again, must end with the same tasks, events and totals as the
# two running undisturbed, and aggregates equal to a recomputation from the
# events after every kill (store_check).
#
#   bench/postgres_kill_check.sh [sessions] [kills]   (after a build; default 300 sessions, 8 kills)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
manager="$root/build/libexec/quillmark-lite"
bench="$root/build/bin/collector_ingest_bench"
check="$root/build/bin/store_check"
sessions="${1:-300}"
kills="${2:-8}"
work="$(mktemp -d "${TMPDIR:-/tmp}/qlm-pg-kill.XXXXXX")"
chmod 755 "$work"
declare -A pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  "$root/scripts/postgres-scratch" stop "$work/server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
url="$("$root/scripts/postgres-scratch" start "$work/server")"

# One corpus, its projects shared out between the two machines.
"$bench" --write-corpus "$work/corpus" "$sessions" 40 >"$work/corpus.json"
mkdir -p "$work/m0/logs" "$work/m1/logs"
n=0
for project in "$work/corpus"/*/; do
  mv "$project" "$work/m$((n % 2))/logs/"
  n=$((n + 1))
done
files="$(find "$work/m0/logs" "$work/m1/logs" -name '*.jsonl' | wc -l)"
echo "corpus: $(cat "$work/corpus.json"), $files files over two managers"

port=$((20000 + RANDOM % 20000))
start() { # database manager-number
  local home="$work/$1-m$2"
  mkdir -p "$home/home"
  env HOME="$home/home" QUILLMARK_DATA_DIR="$home" QUILLMARK_PORT="$((port + 2 * ${#pids[@]} + $2 + RANDOM % 1000))" \
    QUILLMARK_DATABASE_URL="$url/$1" QUILLMARK_CLAUDE_PATHS="$work/m$2/logs" \
    QUILLMARK_COLLECTOR_INTERVAL_MS=200 "$manager" --headless 2>>"$home/stderr.txt" &
  pids[$2]=$!
}
stop_all() {
  for m in "${!pids[@]}"; do
    kill -TERM "${pids[$m]}" 2>/dev/null || true
    wait "${pids[$m]}" 2>/dev/null || true
  done
  pids=()
}
query() { psql -tA -F' ' "$url/$1" -c "$2" 2>/dev/null || echo "?"; }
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
    (SELECT SUM(output_tokens) FROM events), (SELECT SUM(is_retry_signal) FROM events),
    (SELECT string_agg(status || ':' || n, ',' ORDER BY status)
       FROM (SELECT status, COUNT(*) n FROM tasks GROUP BY status) s)"
}

psql -q "$url/postgres" -c "CREATE DATABASE clean" -c "CREATE DATABASE killed" >/dev/null
start clean 0
start clean 1
wait_done clean
stop_all
expected="$(totals clean)"
echo "undisturbed: $expected"

aggregates_differ=0
start killed 0
start killed 1
events_now() { query killed "SELECT COUNT(*) FROM events"; }
for i in $(seq 1 "$kills"); do
  # Mid-ingestion: once more has been committed since the last kill, at a
  # random moment of the next second and a half.
  before="$(events_now)"
  for _ in $(seq 1 600); do
    [[ "$(events_now)" != "$before" ]] && break
    sleep 0.1
  done
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", (r % 1500) / 1000 }')"
  victim=$((RANDOM % 2))
  kill -9 "${pids[$victim]}"
  wait "${pids[$victim]}" 2>/dev/null || true
  echo "killed manager $victim ($i): $(query killed "SELECT COUNT(*) FROM events") events so far"
  "$check" "$url/killed" || aggregates_differ=1
  start killed "$victim"
done
wait_done killed
stop_all
actual="$(totals killed)"
echo "interrupted $kills times: $actual"
"$check" "$url/killed" || aggregates_differ=1
if [[ "$actual" == "$expected" && "$aggregates_differ" == 0 ]]; then
  echo "kill check: EQUAL"
else
  echo "kill check: DIFFERENT" >&2
  exit 1
fi
