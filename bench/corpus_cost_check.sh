#!/bin/sh
# Prices a generated Claude Code corpus twice, by the real manager and by
# bench/corpus_cost.py (an independent reading of the same price file), and
# compares the totals to the cent.
#
#   bench/corpus_cost_check.sh [sessions] [turns per session]
#
# BUILD names the build folder (default build).
set -eu
build=${BUILD:-build}
sessions=${1:-20}
turns=${2:-40}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

"$build/bin/collector_ingest_bench" --write-corpus "$dir/logs" "$sessions" "$turns" >/dev/null
expected=$(python3 "$here/corpus_cost.py" "$dir/logs")
echo "independent: $expected"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$dir/home"
HOME="$dir/home" QUILLMARK_DATA_DIR="$dir/data" QUILLMARK_PORT="$port" \
  QUILLMARK_CLAUDE_PATHS="$dir/logs" "$build/libexec/quillmark-lite" --headless 2>"$dir/manager.log" &
pid=$!

python3 - "$port" "$dir/data/admin-token" "$expected" <<'PY'
import json, sys, time, urllib.request
port, token_file, expected = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
deadline = time.time() + 600
while True:
    try:
        token = open(token_file).read().strip()
        request = urllib.request.Request(f"http://127.0.0.1:{port}/api/v1/dashboard",
                                         headers={"Authorization": f"Bearer {token}"})
        body = json.load(urllib.request.urlopen(request, timeout=30))
        if (body["inputTokens"], body["outputTokens"]) == (expected["inputTokens"],
                                                           expected["outputTokens"]):
            break
    except OSError:
        pass
    if time.time() > deadline:
        sys.exit("the manager did not reach the corpus' token totals in time")
    time.sleep(1)
manager, independent = body["estimatedCostUsd"], expected["costUsd"]
print(f"manager:     {{\"inputTokens\": {body['inputTokens']}, \"outputTokens\": "
      f"{body['outputTokens']}, \"costUsd\": {manager}}}")
same = round(manager, 2) == round(independent, 2)
print(f"to the cent: {'equal' if same else 'DIFFERENT'} (difference {manager - independent:+.6f} USD)")
sys.exit(0 if same else 1)
PY
