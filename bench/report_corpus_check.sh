#!/bin/sh
# Checks `quillmark-lite report daily --json` against an independent count of
# a generated Claude Code corpus: the manager reads the transcripts itself
# (the report's own ingestion pass, into a fresh data directory), and
# bench/corpus_cost.py counts and prices the same files per UTC day. Every
# day's tokens of each kind and requests must be equal, each day's cost and
# the total cost equal to the cent (and the total to corpus_cost.py's own
# total).
#
#   bench/report_corpus_check.sh [sessions] [turns per session]
#
# BUILD names the build folder (default build).
set -eu
build=${BUILD:-build}
sessions=${1:-200}
turns=${2:-40}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$build/bin/collector_ingest_bench" --write-corpus "$dir/projects" "$sessions" "$turns"
python3 "$here/corpus_cost.py" --daily "$dir/projects" >"$dir/independent.json"
python3 "$here/corpus_cost.py" "$dir/projects" >"$dir/total.json"

mkdir -p "$dir/home"
start=$(date +%s.%N)
HOME="$dir/home" QUILLMARK_DATA_DIR="$dir/data" QUILLMARK_CLAUDE_PATHS="$dir/projects" \
  "$build/libexec/quillmark-lite" report daily --json --timezone UTC >"$dir/report.json"
end=$(date +%s.%N)
echo "report daily (with its first ingestion): $(echo "$end - $start" | bc) s"
start=$(date +%s.%N)
HOME="$dir/home" QUILLMARK_DATA_DIR="$dir/data" QUILLMARK_CLAUDE_PATHS="$dir/projects" \
  "$build/libexec/quillmark-lite" report daily --json --timezone UTC >"$dir/again.json"
end=$(date +%s.%N)
echo "report daily again (nothing new to read): $(echo "$end - $start" | bc) s"
cmp -s "$dir/report.json" "$dir/again.json" || { echo "the second report differs"; exit 1; }

python3 - "$dir/report.json" "$dir/independent.json" "$dir/total.json" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
independent = json.load(open(sys.argv[2]))
total = json.load(open(sys.argv[3]))
rows = {row["period"]: row for row in report["rows"]}
ok = sorted(rows) == sorted(independent)
print(f"{'day':<12}{'requests':>10}{'input':>10}{'output':>12}{'cache write':>14}"
      f"{'cache read':>14}{'cost (report)':>15}{'cost (count)':>14}  same")
for day in sorted(set(rows) | set(independent)):
    r, i = rows.get(day), independent.get(day)
    if r is None or i is None:
        print(f"{day:<12} only in {'the count' if r is None else 'the report'}")
        ok = False
        continue
    t = r["tokens"]
    same = (r["requests"], t["input"], t["output"], t["cacheWrite"], t["cacheRead"]) == \
        (i["requests"], i["input"], i["output"], i["cacheWrite"], i["cacheRead"]) and \
        round(r["costUsd"], 2) == round(i["costUsd"], 2)
    ok = ok and same
    print(f"{day:<12}{r['requests']:>10}{t['input']:>10}{t['output']:>12}{t['cacheWrite']:>14}"
          f"{t['cacheRead']:>14}{r['costUsd']:>15.6f}{i['costUsd']:>14.6f}  "
          f"{'yes' if same else 'NO'}")
totals = report["totals"]
cost_same = round(totals["costUsd"], 2) == round(total["costUsd"], 2)
whole_input = totals["tokens"]["input"] + totals["tokens"]["cacheWrite"] + totals["tokens"]["cacheRead"]
tokens_same = (totals["requests"], whole_input, totals["tokens"]["output"]) == \
    (total["requests"], total["inputTokens"], total["outputTokens"])
print(f"total: report {totals['costUsd']:.6f} USD, corpus_cost.py {total['costUsd']:.6f} USD "
      f"(difference {totals['costUsd'] - total['costUsd']:+.6f}); to the cent "
      f"{'equal' if cost_same else 'DIFFERENT'}; requests and tokens "
      f"{'equal' if tokens_same else 'DIFFERENT'}")
sys.exit(0 if ok and cost_same and tokens_same else 1)
PY
