# Sourced by the collector benchmarks that start the manager on a generated
# corpus. The caller sets `manager` (the binary), `work` (its temporary
# folder, with the corpus in $work/logs) and `files` (how many log files it
# holds); `wait_polls` (default 1200, a quarter of a second each) bounds
# wait_done. start() leaves the manager's pid in `pid`.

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
  for _ in $(seq 1 "${wait_polls:-1200}"); do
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
