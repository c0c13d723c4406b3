#!/usr/bin/env python3
# Prints which folder of Sources/ includes which (with the number of #include lines) and
# fails on an include that runs up the build order below: a folder may include only
# itself and the folders before it. Usage: scripts/include-graph.sh [--quiet]
import fnmatch
import os
import re
import sys

# The build order, from the bottom up: the shared look and the platform services at the
# bottom, the composition root at the top (it builds everything, so every one of its
# includes runs down). ZK_AREAS in Sources/CMakeLists.txt must list the same order.
ORDER = [
    "platform",
    "ui",
    "settings",
    "cloud",
    "updates",
    "audio",
    "shortcuts",
    "overlay",
    "history",
    "context",
    "session",
    "processing",
    "menubar",
    "onboarding",
    "settingssheet",
    "mainwindow",
    "settingswindow",
    "app",
]

# Includes that run up and stay, as (including file, included file) patterns.
ALLOWED = [
    # The central state object: views of every area observe it, and its members are defined
    # in the area that uses them (settings/AppStatePreferences.cpp, session/AppStateSession.cpp,
    # ...), so its header is included from below app/.
    ("*", "app/AppState.h"),
    # The session's members of the state object start the transcription run the recording
    # feeds (its context capture, privacy rule, realtime stream and run record), while the
    # run's own records name the session's intent, so processing/ stays above session/.
    ("session/AppState*.cpp", "processing/*"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"')


def main():
    quiet = "--quiet" in sys.argv[1:]
    sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Sources")
    sources = os.path.normpath(sources)
    folders = sorted(d for d in os.listdir(sources) if os.path.isdir(os.path.join(sources, d)))
    rank = {name: i for i, name in enumerate(ORDER)}
    failed = False
    with open(os.path.join(sources, "CMakeLists.txt"), encoding="utf-8") as f:
        listed = re.search(r"^set\(ZK_AREAS\s([^)]*)\)", f.read(), re.MULTILINE)
    if not listed or listed.group(1).split() != ORDER:
        print("include-graph: ZK_AREAS in Sources/CMakeLists.txt is not the order here", file=sys.stderr)
        failed = True
    for name in folders:
        if name not in rank:
            print(f"include-graph: Sources/{name}/ has no place in the build order", file=sys.stderr)
            failed = True
    edges = {}
    upward = []
    allowed_used = set()
    for root, _, files in os.walk(sources):
        for file_name in sorted(files):
            if not file_name.endswith((".h", ".cpp", ".in")):
                continue
            path = os.path.join(root, file_name)
            rel = os.path.relpath(path, sources)
            source_folder = rel.split(os.sep)[0]
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match or match.group(1) not in folders:
                        continue
                    target = match.group(1)
                    if target == source_folder:
                        continue
                    edges.setdefault(source_folder, {}).setdefault(target, 0)
                    edges[source_folder][target] += 1
                    if rank.get(target, -1) <= rank.get(source_folder, len(ORDER)):
                        continue
                    included = f"{target}/{match.group(2)}"
                    allowance = next((i for i, (a, b) in enumerate(ALLOWED)
                                      if fnmatch.fnmatch(rel, a) and fnmatch.fnmatch(included, b)), None)
                    if allowance is None:
                        upward.append(f"Sources/{rel}:{number}: {source_folder} includes {included}")
                    else:
                        allowed_used.add(allowance)
    if not quiet:
        for name in sorted(edges, key=lambda n: rank.get(n, len(ORDER))):
            targets = sorted(edges[name].items(), key=lambda item: rank.get(item[0], len(ORDER)))
            print(f"{name} -> " + ", ".join(f"{target} ({count})" for target, count in targets))
    for i, (a, b) in enumerate(ALLOWED):
        if i not in allowed_used:
            print(f"include-graph: the allowance ({a}, {b}) matches no include any more: drop it",
                  file=sys.stderr)
            failed = True
    for line in upward:
        print(f"include-graph: runs up the build order: {line}", file=sys.stderr)
    if upward:
        failed = True
    if failed:
        print("include-graph: FAILED", file=sys.stderr)
        return 1
    print("include-graph: every include runs down the build order ("
          + " < ".join(ORDER) + ")")
    return 0


if __name__ == "__main__":
    sys.exit(main())
