#!/usr/bin/env python3
"""Checks the layering of the product folders from their #include lines:
a folder may include only folders below it in the order

    platform < host < util < {sieve, kernels} < files < search < driver

(sieve and kernels share a level and include nothing of each other). Reads
every source and header of the product folders under SOURCE_DIR (or the
first argument); exits 1 and lists every include that goes up or sideways,
else 0.
"""
import os
import re
import sys

LEVEL = {"platform": 0, "host": 1, "util": 2, "sieve": 3, "kernels": 3, "files": 4, "search": 5, "driver": 6}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z_]+)/[^"]+"')
SOURCES = (".h", ".cpp", ".cl")


def offending_includes(root):
    """(file, line number, included folder) of every include against the order."""
    found = []
    for folder in sorted(LEVEL):
        top = os.path.join(root, folder)
        for dirpath, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) not in LEVEL or m.group(1) == folder:
                            continue
                        if LEVEL[m.group(1)] >= LEVEL[folder]:
                            found.append((os.path.relpath(path, root), number, m.group(1)))
    return found


def main():
    root = os.environ.get("SOURCE_DIR") or sys.argv[1]
    found = offending_includes(root)
    for path, number, target in found:
        print(f"{path}:{number}: includes {target}/, which is not below {path.split(os.sep)[0]}/")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
