#!/usr/bin/env bash
# The PostgreSQL store next to the SQLite one, in the same run, on this
# machine: a first ingestion of a generated Claude Code corpus into each
# (alternately), with the stored totals compared; then, with --dashboard
# STORE_DIR, the dashboard's p50/p99 per range and filter over an existing
# SQLite store (e.g. `quillmark-lite seed --tasks 100000 --days 365`) and
# over the same history copied into PostgreSQL by `quillmark-lite migrate`.
#
#   bench/postgres_vs_sqlite.sh [sessions] [runs] [--dashboard STORE_DIR]
#                                              (after a build; default 300 sessions, 2 runs)
#
# It starts a throw-away PostgreSQL server (scripts/postgres-scratch: loopback,
# no durability, as SQLite's synchronous=NORMAL in WAL mode neither syncs at
# each commit) and stops it at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
manager="$root/build/libexec/quillmark-lite"
corpus_bench="$root/build/bin/collector_ingest_bench"
dashboard_bench="$root/build/bin/manager_dashboard_bench"
sessions="${1:-300}"
runs="${2:-2}"
dashboard_store=""
if [[ "${3:-}" == "--dashboard" ]]; then
  dashboard_store="${4:?--dashboard needs a data folder}"
fi
for tool in psql python3 /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 0
  fi
done
if [[ ! -x "$manager" || ! -x "$corpus_bench" || ! -x "$dashboard_bench" ]]; then
  echo "build first: the manager and the benchmarks are missing" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qlm-pg-bench.XXXXXX")"
chmod 755 "$work"
server="$work/server"
trap '"$root/scripts/postgres-scratch" stop "$server" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
url="$("$root/scripts/postgres-scratch" start "$server")"

"$corpus_bench" --write-corpus "$work/claude/projects" "$sessions" 40 >/dev/null
megabytes="$(find "$work/claude/projects" -type f -printf '%s\n' |
  awk '{ bytes += $1 } END { printf "%.1f", bytes / 1e6 }')"
echo "corpus: $sessions sessions, $megabytes MB"

totals_sql="SELECT COUNT(*), SUM(input_tokens), SUM(output_tokens), SUM(cache_read_tokens) FROM events"
ingest() { # store-kind run-number
  local data="$work/data-$1-$2" location
  mkdir -p "$data"
  if [[ "$1" == "postgres" ]]; then
    psql -q "$url/postgres" -c "CREATE DATABASE ingest_$2" >/dev/null
    location=(QUILLMARK_DATABASE_URL="$url/ingest_$2")
  else
    location=()
  fi
  /usr/bin/time -f "%e %M" -o "$work/time.txt" env -i PATH="$PATH" HOME="$work" \
    QUILLMARK_DATA_DIR="$data" QUILLMARK_CLAUDE_PATHS="$work/claude/projects" "${location[@]}" \
    "$manager" ingest 2>"$work/ingest.txt"
  local totals
  if [[ "$1" == "postgres" ]]; then
    totals="$(psql -tA -F' ' "$url/ingest_$2" -c "$totals_sql")"
  else
    totals="$(python3 -c "import sqlite3,sys; print(*sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone())" \
      "$data/quillmark-lite.db" "$totals_sql")"
  fi
  printf '%-8s run %s: %6.2f s, peak RSS %4d MB, events/tokens stored: %s\n' "$1" "$2" \
    "$(cut -d' ' -f1 "$work/time.txt")" "$(( $(cut -d' ' -f2 "$work/time.txt") / 1024 ))" "$totals"
}
for ((run = 1; run <= runs; run++)); do
  ingest sqlite "$run"
  ingest postgres "$run"
done

if [[ -n "$dashboard_store" ]]; then
  psql -q "$url/postgres" -c "CREATE DATABASE dashboard" >/dev/null
  echo "copying $dashboard_store into PostgreSQL (quillmark-lite migrate)"
  env QUILLMARK_DATA_DIR="$dashboard_store" QUILLMARK_DATABASE_URL="$url/dashboard" \
    "$manager" migrate 2>&1 | tail -1
  psql -tA "$url/dashboard" -c "SELECT 'PostgreSQL store: ' || pg_size_pretty(pg_database_size(current_database()))"
  echo "== SQLite"
  "$dashboard_bench" --store "$dashboard_store" --runs 50 --seconds 8
  echo "== PostgreSQL"
  "$dashboard_bench" --database-url "$url/dashboard" --runs 50 --seconds 8
fi
