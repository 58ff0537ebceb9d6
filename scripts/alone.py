#!/usr/bin/env python3
"""Compiles every C++ source of a unity build on its own, as a build without batches would.

    python3 scripts/alone.py <build folder> [jobs]

A source inside a batch sees the names, includes and macros of the sources before it, so one that
lacks an include of its own still builds there and fails everywhere else. Each such source is
compiled alone with its batch's command, syntax only; the first source of a batch and sources
built outside any batch are compiled alone by the build itself. Any error or warning the
compiler gives fails the run, as it fails the build, and so does a database with no source to check.
"""

import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

build = sys.argv[1]
jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
included = re.compile(r'^#include "([^"]+)"$', re.M)
# The build's compiler cache, when it has one (the compile database leaves the launcher out): a
# source whose text and headers are as they were is looked up, not compiled again.
launcher = []
with open(os.path.join(build, "CMakeCache.txt")) as cache:
    for line in cache:
        if line.startswith("CMAKE_CXX_COMPILER_LAUNCHER:"):
            launcher = [word for word in line.split("=", 1)[1].strip().split(";") if word]


def alone(entry, source):
    """The batch's command for SOURCE alone: syntax only, its object and the batch left out."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    command = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-c"):
            skip = True
        elif word != entry["file"]:
            command.append(word)
    return launcher + command + ["-fsyntax-only", source]


checks = []
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    if "/Unity/" not in entry["file"]:
        continue
    sources = included.findall(open(entry["file"]).read())
    checks += [(entry, source) for source in sources[1:]]
if not checks:
    sys.exit(f"alone: {build} has no source inside a unity batch to check")


def run(check):
    entry, source = check
    done = subprocess.run(alone(entry, source), cwd=entry["directory"], capture_output=True, text=True)
    return source, done.returncode, done.stderr


failed = 0
with ThreadPoolExecutor(jobs) as pool:
    for source, code, errors in pool.map(run, checks):
        if code != 0 or errors:
            failed += 1
            print(f"{source} does not compile alone:\n{errors}", flush=True)
print(f"alone: {len(checks) - failed} of {len(checks)} sources of unity batches compile on their own")
sys.exit(1 if failed else 0)
