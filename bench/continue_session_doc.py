#!/usr/bin/env python3
"""Writes one large Continue session document (sessions/<id>.json) for the
memory check of the session reader: a long agent conversation whose tool
outputs and context items are kept whole, as Continue keeps them.

usage: continue_session_doc.py MEGABYTES FOLDER
Prints the number of answers with usage and their prompt and completion
tokens, which the ingested store must hold."""
import json
import random
import sys

SESSION = "5e5510aa-0000-4000-8000-00000000beef"


def code_block(rng, lines):
    words = ["users", "page", "cursor", "limit", "offset", "query", "result", "items", "next"]
    out = []
    for i in range(lines):
        a, b = rng.choice(words), rng.choice(words)
        out.append(f'  const {a}{i} = await fetch{b.title()}({{ "{a}": {i}, "{b}": "\\t" }});')
    return "\n".join(out)


def main():
    megabytes, folder = int(sys.argv[1]), sys.argv[2]
    target = megabytes * 1_000_000
    rng = random.Random(7)
    path = f"{folder}/sessions/{SESSION}.json"
    answers = prompt = completion = 0
    with open(path, "w", encoding="utf-8") as out:
        out.write(json.dumps({"sessionId": SESSION, "title": "A very long session",
                              "workspaceDirectory": "file:///home/dev/big%20repo",
                              "mode": "agent", "chatModelTitle": "Claude Sonnet 4.5"})[:-1])
        out.write(', "history": [')
        written = 0
        turn = 0
        while written < target:
            turn += 1
            start = f"2026-09-03T09:{turn // 60 % 60:02d}:{turn % 60:02d}.000Z"
            call = f"call_{turn}"
            p, c = 20_000 + turn, 100 + turn % 50
            answers += 1
            prompt += p
            completion += c
            items = [
                {"message": {"role": "user", "content": f"Step {turn}: page through the users"},
                 "contextItems": [{"name": "users.ts", "description": "src/users.ts",
                                   "content": code_block(rng, 60)}]},
                {"message": {"role": "assistant", "content": "Reading the file.",
                             "toolCalls": [{"id": call, "type": "function",
                                            "function": {"name": "read_file",
                                                         "arguments": "{\"filepath\": \"src/users.ts\"}"}}],
                             "usage": {"promptTokens": p, "completionTokens": c}},
                 "reasoning": {"active": False, "text": "Look at the handler first.",
                               "startAt": start, "endAt": start},
                 "contextItems": [],
                 "toolCallStates": [{"toolCallId": call,
                                     "toolCall": {"id": call, "type": "function",
                                                  "function": {"name": "read_file",
                                                               "arguments": "{}"}},
                                     "status": "done",
                                     "parsedArgs": {"filepath": "src/users.ts"},
                                     "output": [{"name": "File", "description": "src/users.ts",
                                                 "content": code_block(rng, 120)}]}]},
            ]
            for item in items:
                text = ("" if written == 0 else ", ") + json.dumps(item)
                out.write(text)
                written += len(text)
        out.write("]}\n")
    print(json.dumps({"answers": answers, "promptTokens": prompt, "completionTokens": completion}))


if __name__ == "__main__":
    main()
