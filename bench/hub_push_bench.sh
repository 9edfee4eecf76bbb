#!/usr/bin/env bash
# Team mode beside a shared store, in the same run, on this machine: a
# generated Claude Code corpus reaches a PostgreSQL store either by a manager
# writing into it directly (every machine on the database, the shared store),
# or by an agent that ingests into its own SQLite store and pushes to a hub
# over HTTPS (the hub writing into PostgreSQL). Runs alternate; each checks
# that the hub's stored totals equal the agent's.
#
#   bench/hub_push_bench.sh [sessions] [runs]     (after a build; default 300 sessions, 2 runs)
#
# It starts a throw-away PostgreSQL server (scripts/postgres-scratch) and
# makes a throw-away certificate authority with openssl; both go at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
manager="$root/build/libexec/quillmark-lite"
corpus_bench="$root/build/bin/collector_ingest_bench"
sessions="${1:-300}"
runs="${2:-2}"
for tool in psql python3 openssl curl /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 0
  fi
done
if [[ ! -x "$manager" || ! -x "$corpus_bench" ]]; then
  echo "build first: the manager and the benchmarks are missing" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qlm-hub-bench.XXXXXX")"
chmod 755 "$work"
server="$work/server"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$root/scripts/postgres-scratch" stop "$server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
url="$("$root/scripts/postgres-scratch" start "$server")"

# A throw-away authority and the hub's certificate for localhost.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj "/CN=bench CA" -keyout "$work/ca-key.pem" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
  -keyout "$work/hub-key.pem" -out "$work/hub.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$work/san.cnf"
openssl x509 -req -in "$work/hub.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" \
  -CAcreateserial -days 1 -extfile "$work/san.cnf" -out "$work/hub.pem" 2>/dev/null

"$corpus_bench" --write-corpus "$work/claude/projects" "$sessions" 40 >/dev/null
mkdir -p "$work/nothing"
megabytes="$(find "$work/claude/projects" -type f -printf '%s\n' |
  awk '{ bytes += $1 } END { printf "%.1f", bytes / 1e6 }')"
echo "corpus: $sessions sessions, $megabytes MB"

totals_sql="SELECT COUNT(*), SUM(input_tokens), SUM(output_tokens), SUM(cache_read_tokens) FROM events"
sqlite_totals() {
  python3 -c "import sqlite3,sys; print(*sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone())" "$1" "$totals_sql"
}
now() { date +%s.%N; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
base_env=(env -i PATH="$PATH" HOME="$work" QUILLMARK_CURSOR_PATHS="$work/nothing")

direct() { # run
  local data="$work/direct-$1"
  mkdir -p "$data"
  psql -q "$url/postgres" -c "CREATE DATABASE direct_$1" >/dev/null
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "${base_env[@]}" QUILLMARK_DATA_DIR="$data" \
    QUILLMARK_CLAUDE_PATHS="$work/claude/projects" QUILLMARK_DATABASE_URL="$url/direct_$1" \
    "$manager" ingest 2>/dev/null
  printf '%-22s run %s: %6.2f s, peak RSS %4d MB, stored: %s\n' "direct into PostgreSQL" "$1" \
    "$(cut -d' ' -f1 "$work/time.txt")" "$(( $(cut -d' ' -f2 "$work/time.txt") / 1024 ))" \
    "$(psql -tA -F' ' "$url/direct_$1" -c "$totals_sql")"
}

via_hub() { # run
  local hub="$work/hub-$1" agent="$work/agent-$1" port agent_port token
  mkdir -p "$hub" "$agent"
  psql -q "$url/postgres" -c "CREATE DATABASE hub_$1" >/dev/null
  port="$(free_port)"
  local hub_env=("${base_env[@]}" QUILLMARK_DATA_DIR="$hub" QUILLMARK_DATABASE_URL="$url/hub_$1"
    QUILLMARK_CLAUDE_PATHS="$work/nothing" QUILLMARK_PORT="$port"
    QUILLMARK_TLS_CERT="$work/hub.pem" QUILLMARK_TLS_KEY="$work/hub-key.pem")
  token="$("${hub_env[@]}" "$manager" token create --agent "bench-$1" 2>/dev/null)"
  "${hub_env[@]}" "$manager" --headless 2>"$work/hub-$1.log" &
  pids+=("$!")
  until curl -sf --cacert "$work/ca.pem" "https://localhost:$port/api/v1/health" >/dev/null; do
    sleep 0.1
  done
  # The agent reads its logs into its own store first, as a machine does.
  local agent_env=("${base_env[@]}" QUILLMARK_DATA_DIR="$agent"
    QUILLMARK_CLAUDE_PATHS="$work/claude/projects")
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "${agent_env[@]}" "$manager" ingest 2>/dev/null
  local ingest_s expected
  ingest_s="$(cut -d' ' -f1 "$work/time.txt")"
  expected="$(sqlite_totals "$agent/quillmark-lite.db")"
  agent_port="$(free_port)"
  local start end
  start="$(now)"
  "${agent_env[@]}" QUILLMARK_PORT="$agent_port" QUILLMARK_COLLECTOR_INTERVAL_MS=200 \
    QUILLMARK_AGENT_ID="bench-agent-$1" QUILLMARK_HUB_URL="https://localhost:$port" \
    QUILLMARK_HUB_TOKEN="$token" QUILLMARK_HUB_CA="$work/ca.pem" \
    "$manager" --headless 2>"$work/agent-$1.log" &
  local agent_pid=$!
  pids+=("$agent_pid")
  until [[ "$(psql -tA -F' ' "$url/hub_$1" -c "$totals_sql")" == "$expected" ]]; do
    sleep 0.05
    if ! kill -0 "$agent_pid" 2>/dev/null; then
      echo "the agent ended early:" >&2
      cat "$work/agent-$1.log" >&2
      exit 1
    fi
  done
  end="$(now)"
  local push_s events
  push_s="$(python3 -c "print(f'{$end - $start:.2f}')")"
  events="${expected%% *}"
  printf '%-22s run %s: %6.2f s (agent ingest %s s + push %s s, %s events/s pushed), hub stored: %s (= agent)\n' \
    "agent + hub over TLS" "$1" "$(python3 -c "print(f'{$ingest_s + $push_s:.2f}')")" "$ingest_s" \
    "$push_s" "$(python3 -c "print(round($events / $push_s))")" "$expected"
  kill "$agent_pid" 2>/dev/null || true
  kill "${pids[-2]}" 2>/dev/null || true
  wait 2>/dev/null || true
}

for ((run = 1; run <= runs; run++)); do
  direct "$run"
  via_hub "$run"
done
