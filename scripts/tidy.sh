#!/usr/bin/env bash
# clang-tidy over the program's own sources, with the checks of .clang-tidy: every translation unit
# of the libraries and programs in a build's compile database (tests, benchmarks and the fakes
# aside), in parallel. A finding fails the run, and so does a database with none of the program's
# sources in it.
#   bash scripts/tidy.sh <build folder> [jobs]
set -euo pipefail
build=${1:?the build folder with compile_commands.json}
jobs=${2:-$(nproc)}
# The targets whose sources make the program and the install guard.
program='larkwell_base|larkwell_core|larkwell_platform|larkwell_platform_dialogs|larkwell_platform_desktop|larkwell_test_seams|larkwell_no_test_seams|tesselcore|larkwell_web_extension|larkwell_app|larkwell-desktop|larkwell_guard|setup-guard'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program's translation units, chosen by the target their object belongs to
# (CMakeFiles/<target>.dir/), which names them alike with or without unity batches; counted by the
# sources they compile (a batch's are its #include lines).
python3 - "$build/compile_commands.json" "$program" "$work/compile_commands.json" <<'EOF'
import json, re, shlex, sys

database, targets, chosen_path = sys.argv[1:]
target = re.compile(r"(?:^|/)CMakeFiles/(?:" + targets + r")\.dir/")
included = re.compile(r'^#include "([^"]+)"$', re.M)
chosen, sources = [], set()
for entry in json.load(open(database)):
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    output = entry.get("output") or next((b for a, b in zip(words, words[1:]) if a == "-o"), "")
    if not target.search(output):
        continue
    chosen.append(entry)
    if "/Unity/" in entry["file"]:
        sources.update(included.findall(open(entry["file"]).read()))
    else:
        sources.add(entry["file"])
if not sources:
    sys.exit(f"tidy: none of the program's sources is in {database}")
json.dump(chosen, open(chosen_path, "w"))
print(f"clang-tidy: {len(sources)} sources of the program in {len(chosen)} translation units")
EOF

log="$work/log"
result=0
# The build's own warnings are the compiler's to give (-w); a unity translation unit would also show
# warnings between files that are never compiled together otherwise.
run-clang-tidy -quiet -p "$work" -j "$jobs" -extra-arg=-w >"$log" 2>&1 || result=$?
# The findings alone, without the tool's own progress lines.
grep -v -E '^(Running clang-tidy|clang-tidy(-[0-9]+)? |[0-9]+ warnings?( and [0-9]+ errors?)? generated|Suppressed [0-9]+ warnings|Use -header-filter|$)' "$log" || true
exit "$result"
