#!/usr/bin/env python3
"""Prices a Claude Code corpus from a price file, independently of the manager.

    bench/corpus_cost.py [--daily] CORPUS_DIR [PRICE_FILE]

Reads every transcript under CORPUS_DIR, counts each API response once (its
lines share a message id and request id; the largest count of each kind
wins), and prices each response at the price its model had at the response's
time, with the tier its whole input reaches and its one-hour cache writes
apart. Prints {"requests", "inputTokens", "outputTokens", "costUsd"} as JSON;
with --daily, those per UTC day of the responses' times instead, each with its
tokens by kind: {"YYYY-MM-DD": {"requests", "input", "output", "cacheWrite",
"cacheRead", "costUsd"}, ...}.
"""
import datetime
import json
import pathlib
import re
import sys


def clause_matches(clause, name):
    (kind, value), = clause.items()
    if kind == "equals":
        return name == value
    if kind == "starts_with":
        return name.startswith(value)
    if kind == "ends_with":
        return name.endswith(value)
    if kind == "contains":
        return value in name
    if kind == "regex":
        return re.search(value, name) is not None
    if kind == "or":
        return any(clause_matches(c, name) for c in value)
    if kind == "and":
        return all(clause_matches(c, name) for c in value)
    raise ValueError(kind)


def find_model(providers, name):
    for provider in providers:
        rule = provider.get("model_match")
        if rule and clause_matches(rule, name):
            for model in provider["models"]:
                if clause_matches(model["match"], name):
                    return model
    return None


def prices_at(model, when):
    prices = model["prices"]
    if isinstance(prices, dict):
        return prices
    for entry in reversed(prices):
        start = entry.get("constraint", {}).get("start_date")
        if start is None or when.date() >= datetime.date.fromisoformat(start):
            if "start_time" in entry.get("constraint", {}):
                continue  # no daily windows among these models
            return entry["prices"]
    return prices[0]["prices"]


def rate(prices, key, total_input, fallback):
    value = prices.get(key)
    if value is None:
        return fallback
    if isinstance(value, (int, float)):
        return value
    price = value["base"]
    for tier in value["tiers"]:
        if total_input > tier["start"]:
            price = tier["price"]
    return price


def main():
    args = sys.argv[1:]
    daily = args[:1] == ["--daily"]
    if daily:
        args = args[1:]
    corpus = pathlib.Path(args[0])
    price_file = pathlib.Path(args[1]) if len(args) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent / "manager/data/prices/prices.json"
    providers = json.loads(price_file.read_text())
    responses = {}
    for path in sorted(corpus.rglob("*.jsonl")):
        for line in path.open(encoding="utf-8"):
            try:
                record = json.loads(line)
            except json.JSONDecodeError:
                continue
            message = record.get("message")
            if record.get("type") != "assistant" or not isinstance(message, dict):
                continue
            usage = message.get("usage")
            if not isinstance(usage, dict):
                continue
            split = usage.get("cache_creation") or {}
            counts = {
                "input": usage.get("input_tokens", 0),
                "output": usage.get("output_tokens", 0),
                "cache_read": usage.get("cache_read_input_tokens", 0),
                "cache_write": usage.get("cache_creation_input_tokens", 0),
                "cache_write_1h": split.get("ephemeral_1h_input_tokens", 0),
            }
            key = (message["id"], record.get("requestId"))
            if key not in responses:
                responses[key] = {"model": message["model"], "time": record["timestamp"], **counts}
            else:
                for field, value in counts.items():
                    responses[key][field] = max(responses[key][field], value)
    total = 0.0
    input_tokens = output_tokens = 0
    days = {}
    for r in responses.values():
        model = find_model(providers, r["model"])
        when = datetime.datetime.fromisoformat(r["time"].replace("Z", "+00:00"))
        prices = prices_at(model, when)
        whole_input = r["input"] + r["cache_read"] + r["cache_write"]
        input_rate = rate(prices, "input_mtok", whole_input, 0)
        write_rate = rate(prices, "cache_write_mtok", whole_input, input_rate)
        write_5m = r["cache_write"] - r["cache_write_1h"]
        cost = (r["input"] * input_rate
                + r["output"] * rate(prices, "output_mtok", whole_input, 0)
                + r["cache_read"] * rate(prices, "cache_read_mtok", whole_input, input_rate)
                + write_5m * rate(prices, "cache_write_5m_mtok", whole_input, write_rate)
                + r["cache_write_1h"] * rate(prices, "cache_write_1h_mtok", whole_input,
                                             write_rate)) / 1e6
        total += cost
        input_tokens += whole_input
        output_tokens += r["output"]
        day = days.setdefault(when.astimezone(datetime.timezone.utc).date().isoformat(),
                              {"requests": 0, "input": 0, "output": 0, "cacheWrite": 0,
                               "cacheRead": 0, "costUsd": 0.0})
        day["requests"] += 1
        day["input"] += r["input"]
        day["output"] += r["output"]
        day["cacheWrite"] += r["cache_write"]
        day["cacheRead"] += r["cache_read"]
        day["costUsd"] += cost
    if daily:
        for day in days.values():
            day["costUsd"] = round(day["costUsd"], 6)
        print(json.dumps(dict(sorted(days.items()))))
        return
    print(json.dumps({"requests": len(responses), "inputTokens": input_tokens,
                      "outputTokens": output_tokens, "costUsd": round(total, 6)}))


if __name__ == "__main__":
    main()
