#!/usr/bin/env bash
# Line coverage of the demo runs: builds the game and actor_sim with
# --coverage in their own build folder (build-coverage/, or $BUILD_DIR),
# builds the demo disc there, clears the counters its tools left, then
# plays the program runs the tests make:
#   1. the game's well-run demo (vadiv --deterministic, 2200 frames),
#   2. the game's stand-still demo (the same song, danced badly),
#   3. the menu tour (options, badges, the song's pause and quit screens),
#   4. the proving ground through actor_sim --world (240 frames, with its
#      events printed and the collision view on for frames 150 to 179),
#   5. the workshop through actor_sim --world (400 frames on its camera
#      path, with the physics debug view on for frames 100 to 130, long
#      enough for the stunt walker to fall and get up),
#   6. the cinema through actor_sim --world (540 frames: the level
#      cinematic, the streamed flight and the hero's perch),
# and after each prints, per folder, the share of the product's lines that
# ran (cumulative: each table holds the runs before it too). With
# COVERAGE_FILES=1 the last table is followed by every file of those
# folders, least executed first. Lines are
# counted once per source line, over every object that compiles it, from
# gcov's JSON output (gcovr is not needed). It is not part of the default
# build and takes a while (the programs run unoptimised).
#
#   bash scripts/coverage.sh [-jN]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
BUILD_DIR=${BUILD_DIR:-build-coverage}
jobs=${1:--j3}

# Unoptimised, so that each line's count is its own.
cmake -S . -B "$BUILD_DIR" -G Ninja -DVADIV_TESTS=OFF -DVADIV_BENCH=OFF -DCMAKE_BUILD_TYPE=Coverage \
    -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_C_FLAGS="--coverage -O0" \
    -DCMAKE_EXE_LINKER_FLAGS="--coverage" >/dev/null
cmake --build "$BUILD_DIR" "$jobs" --target vadiv actor_sim demo_disc

disc="$BUILD_DIR/data/demo_disc"
scratch="$BUILD_DIR/coverage_runs"
rm -rf "$scratch"
mkdir -p "$scratch/nand" "$scratch/png"
# The data tools ran the engine's readers while the disc was built: start
# from zero.
find "$BUILD_DIR" -name '*.gcda' -delete

table() {
    python3 - "$root" "$BUILD_DIR" "$@" <<'EOF'
import json, os, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

root, build, title = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
per_file = len(sys.argv) > 4
folders = ["engine/collide", "engine/physics", "engine/world", "engine/fx", "engine/actors", "game/actors"]
product = ("engine/", "game/", "sound/")

# Every object's notes file: a source line counts once, executed when any
# object that compiles it ran it; lines no object ran, of objects never
# run, count as not executed.
notes = []
for d, _, files in os.walk(build):
    notes += [os.path.join(d, f) for f in files if f.endswith(".gcno")]

def lines_of(gcno):
    r = subprocess.run(["gcov", "--json-format", "--stdout", gcno[:-5] + ".o"], cwd=os.path.dirname(gcno),
                       capture_output=True, text=True)
    out = []
    for doc in r.stdout.splitlines():
        doc = doc.strip()
        if not doc.startswith("{"):
            continue
        for f in json.loads(doc).get("files", []):
            out.append((f["file"], [(l["line_number"], l["count"] > 0) for l in f["lines"]]))
    return out

lines = {}
with ThreadPoolExecutor(3) as pool:
    for result in pool.map(lines_of, notes):
        for path, ls in result:
            path = os.path.normpath(path if os.path.isabs(path) else os.path.join(build, path))
            if not path.startswith(root + "/"):
                continue
            rel = path[len(root) + 1:]
            if not rel.startswith(product):
                continue
            seen = lines.setdefault(rel, {})
            for n, ran in ls:
                seen[n] = seen.get(n, False) or ran

def share(match):
    total = ran = 0
    for rel, ls in lines.items():
        if match(rel):
            total += len(ls)
            ran += sum(ls.values())
    return ran, total

print("\n" + title)
print("%-22s %9s %9s %7s" % ("folder", "executed", "lines", "share"))
rows = [(f, (lambda f: lambda r: r.startswith(f + "/"))(f)) for f in folders]
rows.append(("the rest", lambda r: not any(r.startswith(f + "/") for f in folders)))
rows.append(("product", lambda r: True))
for name, match in rows:
    ran, total = share(match)
    print("%-22s %9d %9d %6.1f%%" % (name, ran, total, 100.0 * ran / total if total else 0.0))

if per_file:
    print("\nfiles of those folders, least executed first")
    listed = []
    for rel, ls in lines.items():
        if any(rel.startswith(f + "/") for f in folders) and ls:
            ran = sum(ls.values())
            listed.append((ran / len(ls), rel, ran, len(ls)))
    for part, rel, ran, total in sorted(listed):
        print("%6.1f%% %6d/%-6d %s" % (100.0 * part, ran, total, rel))
EOF
}

# One game run from power-on with the given remote script and frames; the
# rest of the arguments go to the program as they stand.
game_run() {
    local remotes=$1 frames=$2 name=$3
    shift 3
    rm -rf "$scratch/nand" && mkdir -p "$scratch/nand"
    "$BUILD_DIR/bin/vadiv" --disc "$disc" --nand "$scratch/nand" --deterministic \
        --remotes "$BUILD_DIR/data/remotes/$remotes" --frames "$frames" --wav "$scratch/$name.wav" "$@" >/dev/null
}

echo "coverage: the well-run demo (2200 frames)"
game_run Demo_run_well.txt 2200 demo
table "After the well-run demo"

echo "coverage: the stand-still demo (2200 frames)"
game_run Demo_run_still.txt 2200 still
table "After the well-run and stand-still demos"

echo "coverage: the menu tour (1358 frames)"
game_run Menu_tour.txt 1358 tour --png "$scratch/png" --png-pictures 850,1040,1480,1776,1866,2026
table "After the demos and the menu tour"

echo "coverage: the proving ground through actor_sim --world (240 frames)"
"$BUILD_DIR/bin/actor_sim" Proving --world --disc "$disc" --frames 240 --orbit Tumblers,14,0.03,8 --events \
    --tweak "150:Rendering/Render collision geometry=1" --tweak "180:Rendering/Render collision geometry=0" \
    --png "$scratch/png" --wav "$scratch/proving.wav" >/dev/null
table "After the demos, the menu tour and the proving ground"

echo "coverage: the workshop through actor_sim --world (400 frames)"
"$BUILD_DIR/bin/actor_sim" Workshop --world --disc "$disc" --frames 400 --camera-path Tour \
    --physics-debug 100,130 --trace Ball --trace Crate_1 --trace Crate_2 --trace Crate_3 --trace Crate_4 \
    --png "$scratch/png" --wav "$scratch/workshop.wav" >/dev/null
table "After the demos, the menu tour, the proving ground and the workshop"

echo "coverage: the cinema through actor_sim --world (540 frames)"
"$BUILD_DIR/bin/actor_sim" Cinema --world --disc "$disc" --frames 540 --trace Flyer \
    --png "$scratch/png" --wav "$scratch/cinema.wav" >/dev/null
table "After every run" ${COVERAGE_FILES:+files}
