#!/usr/bin/env bash
# How long SQLite alone takes to write what a first ingestion stores: a
# generated corpus of Claude Code transcripts is ingested by
# `quillmark-lite ingest`, then the rows it stored (tasks, events, line keys,
# response claims, the parser notes, the aggregates and the file cursors) are
# copied into an empty store of the same schema with one INSERT … SELECT per
# table in one transaction: no parsing, no per-row calls, no aggregates to
# work out, no foreign key checks. That is less work than any ingestion can
# do, so its time is a floor under the ingestion's writing thread.
#
# The copy runs twice: with the line keys and response claims in the order
# an ingestion meets them (their keys are hashes, so random), and in key
# order, the cheapest order there is. ccusage's daily report on the same
# corpus is timed in the same run when it is installed (see
# bench/ingest_vs_ccusage.sh).
#
#   bench/store_write_floor.sh [sessions]    (after a build; default 2000 sessions)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
manager="$root/build/libexec/quillmark-lite"
bench="$root/build/bin/collector_ingest_bench"
sessions="${1:-2000}"
ccusage="${CCUSAGE:-$(command -v ccusage || true)}"

for tool in sqlite3 /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 0
  fi
done
if [[ ! -x "$manager" || ! -x "$bench" ]]; then
  echo "build first: $manager and $bench are missing" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qlm-write-floor.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/nothing"
"$bench" --write-corpus "$work/claude/projects" "$sessions" 40 >/dev/null
megabytes="$(find "$work/claude/projects" -type f -printf '%s\n' |
  awk '{ bytes += $1 } END { printf "%.1f", bytes / 1e6 }')"

ingest() { # data folder, transcripts folder
  env -i PATH="$PATH" HOME="$work/home" QUILLMARK_DATA_DIR="$1" QUILLMARK_CLAUDE_PATHS="$2" \
    "$manager" ingest 2>/dev/null
}

cc_seconds="not installed"
if [[ -n "$ccusage" && -x "$ccusage" ]]; then
  /usr/bin/time -f "%e" -o "$work/cc.txt" env -i PATH="$PATH" HOME="$work/home" \
    CLAUDE_CONFIG_DIR="$work/claude" "$ccusage" claude daily --json --offline >/dev/null
  cc_seconds="$(cat "$work/cc.txt")"
fi
/usr/bin/time -f "%e" -o "$work/ingest.txt" \
  env -i PATH="$PATH" HOME="$work/home" QUILLMARK_DATA_DIR="$work/full" \
  QUILLMARK_CLAUDE_PATHS="$work/claude/projects" "$manager" ingest 2>/dev/null
ingest "$work/empty" "$work/nothing" # the schema, and nothing in it

tables=(tasks events collected_lines counted_responses collector_tasks event_rollup task_rollup
  repo_rollup model_use_rollup activity_days task_models ingestion_state)

# Copies every table into a fresh empty store; $1 orders the keys: "random"
# or "key". Prints "table seconds" lines, then "commit seconds".
copy() {
  cp "$work/empty/quillmark-lite.db" "$work/floor.db"
  rm -f "$work/floor.db-wal" "$work/floor.db-shm"
  {
    echo "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -40960;"
    echo "ATTACH 'file:$work/full/quillmark-lite.db?mode=ro' AS stored;"
    for keyed in collected_lines counted_responses; do
      echo "CREATE TEMP TABLE ordered_$keyed AS SELECT * FROM stored.$keyed ORDER BY" \
        "$([[ "$1" == random ]] && echo "random()" || echo "1, 2");"
    done
    echo ".timer on"
    echo "BEGIN;"
    for table in "${tables[@]}"; do
      case "$table" in
      collected_lines | counted_responses) source="temp.ordered_$table" ;;
      events) source="stored.events ORDER BY id" ;; # in the order it was written
      *) source="stored.$table" ;;
      esac
      echo "INSERT INTO main.$table SELECT * FROM $source;"
    done
    echo "COMMIT;"
  } | sqlite3 "$work/floor.db" | grep '^Run Time' | tail -n +2 | awk '{ print $4 }' >"$work/times.txt"
  paste -d' ' <(printf '%s\n' "${tables[@]}" commit) "$work/times.txt"
}

copy random >"$work/random.txt"
copy key >"$work/key.txt"

echo "corpus: $sessions sessions, $megabytes MB; store $(du -m "$work/full/quillmark-lite.db" |
  cut -f1) MB, $(sqlite3 "$work/full/quillmark-lite.db" "SELECT COUNT(*) FROM events") events"
printf '%-20s %14s %14s %8s\n' "table" "random keys s" "key order s" "rows"
paste -d' ' "$work/random.txt" <(cut -d' ' -f2 "$work/key.txt") | while read -r table random key; do
  rows="-"
  [[ "$table" != commit ]] &&
    rows="$(sqlite3 "$work/full/quillmark-lite.db" "SELECT COUNT(*) FROM $table")"
  printf '%-20s %14s %14s %8s\n' "$table" "$random" "$key" "$rows"
done
total() { awk '{ s += $2 } END { printf "%.2f", s }' "$1"; }
printf '%-20s %14s %14s\n' "all" "$(total "$work/random.txt")" "$(total "$work/key.txt")"
echo "quillmark-lite ingest: $(cat "$work/ingest.txt") s; ccusage claude daily: $cc_seconds s"
