#!/usr/bin/env python3
"""Checks that no program, test or benchmark of a build shadows a library
member: a strong symbol that one of its own objects defines must not also
be defined by a member of a project library it links. The target's own
objects come first on its link line, so such a definition would silently
replace the library's wherever that member is not otherwise pulled in (a
test stand-in swapped in at link time), and the library's other code
would run against it.

Reads the link commands CMake wrote (CMakeFiles/*/link.txt) under BUILD_DIR
and the symbols with nm; exits 1 and lists every shadowed symbol, else 0.
"""
import glob
import os
import re
import subprocess
import sys

STRONG = re.compile(r"^[0-9a-f]+ ([TDBR]) (.+)$")


def strong_symbols(path):
    """{symbol: member} of the strong definitions in an object or archive."""
    out = subprocess.run(["nm", "-C", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    found, member = {}, os.path.basename(path)
    for line in out.splitlines():
        if line.endswith(":"):
            member = line[:-1]
            continue
        m = STRONG.match(line)
        if m:
            found.setdefault(m.group(2), member)
    return found


def main():
    build = os.environ.get("BUILD_DIR") or sys.argv[1]
    archives = {}
    problems = []
    links = 0
    for link in sorted(glob.glob(os.path.join(build, "**", "CMakeFiles", "*", "link.txt"), recursive=True)):
        words = open(link).read().split()
        if "-o" not in words:
            continue  # an archive's commands, not a link
        links += 1
        # Paths in a link command are relative to the target's directory.
        where = os.path.dirname(os.path.dirname(os.path.dirname(link)))
        target = os.path.basename(os.path.dirname(link))
        own = {}
        for word in words:
            path = os.path.abspath(os.path.join(where, word))
            if word.endswith(".o") and os.path.isfile(path):
                for symbol in strong_symbols(path):
                    own[symbol] = os.path.basename(word)
        for word in words:
            path = os.path.abspath(os.path.join(where, word))
            if not word.endswith(".a") or not os.path.isfile(path) or not path.startswith(os.path.abspath(build)):
                continue
            if path not in archives:
                archives[path] = strong_symbols(path)
            for symbol, member in archives[path].items():
                if symbol in own:
                    problems.append(f"{target}: {symbol} in {own[symbol]} shadows {os.path.basename(path)}({member})")
    if links == 0:
        sys.exit(f"no link commands under {build}")
    for line in problems:
        print(line)
    print(f"{links} links read, {len(problems)} shadowed symbols")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
