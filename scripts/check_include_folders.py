#!/usr/bin/env python3
"""Fails when folders of src/ include each other around a loop.

Includes between src/ folders point down: a folder may include the folders below it, never one
that includes it back, directly or through others. The debugger's sub-folders count as folders
of their own. Usage: check_include_folders.py [src folder]
"""
import os
import re
import sys

src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
include = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    parts = os.path.relpath(path, src).split(os.sep)
    if len(parts) == 1:
        return None
    return "/".join(parts[:2]) if parts[0] == "debugger" and len(parts) > 2 else parts[0]


edges = {}
for root, _, files in os.walk(src):
    for name in files:
        if not name.endswith((".cpp", ".h")):
            continue
        path = os.path.join(root, name)
        here = folder_of(path)
        with open(path, errors="replace") as text:
            for line in text:
                match = include.match(line)
                if not match or not os.path.exists(os.path.join(src, match.group(1))):
                    continue
                there = folder_of(os.path.join(src, match.group(1)))
                if here and there and here != there:
                    edges.setdefault(here, {}).setdefault(there, f"{os.path.relpath(path, src)} includes {match.group(1)}")


def reaches(start, goal):
    seen, todo = set(), [start]
    while todo:
        for nxt in edges.get(todo.pop(), {}):
            if nxt == goal:
                return True
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return False


loops = [(a, b, why) for a in sorted(edges) for b, why in sorted(edges[a].items()) if reaches(b, a)]
for a, b, why in loops:
    print(f"include loop: {a} -> {b} ({why}), and {b} reaches {a} back")
print(f"{len(edges)} folders checked, {len(loops)} include links on loops")
sys.exit(1 if loops else 0)
