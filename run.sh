#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game on the demo disc.
#
#   ./run.sh            plays the demo run from power-on to the results,
#                       headless and deterministic, and writes what there is
#                       to see and hear into $OUT (default out/demo_run/):
#                       frames/ (every picture as PNG), mix.wav, nand/ (the
#                       save), sheet.png (a contact sheet of the phases),
#                       progress.txt (the game's progress lines) and save.txt
#                       (the save, dumped); stderr.txt holds what the game
#                       reported
#   ./run.sh ARGS...    runs the game with ARGS (for example --deterministic
#                       --frames 600), in real time unless told otherwise
# BUILD_DIR and CMAKE_ARGS work as for scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")"
export BUILD_DIR=${BUILD_DIR:-build}
bash scripts/setup.sh
CMAKE_ARGS="-DVADIV_TESTS=OFF -DVADIV_BENCH=OFF ${CMAKE_ARGS:-}" bash scripts/build.sh
bin=$BUILD_DIR/bin data=$BUILD_DIR/data
if [ $# -gt 0 ]; then
  exec "$bin/vadiv" --disc "$data/demo_disc" "$@"
fi

OUT=${OUT:-out/demo_run}
FRAMES=2200  # the demo run reaches the results and the song select again
rm -rf "$OUT"
mkdir -p "$OUT/nand" "$OUT/frames"
echo "The demo run: power-on to the results, headless and deterministic (about a minute)."

# The phases come from the game's own progress lines:
#   vadiv: progress: TEXT (frame F, picture P)
status=0
"$bin/vadiv" --disc "$data/demo_disc" --nand "$OUT/nand" --deterministic \
    --remotes "$data/remotes/Demo_run_well.txt" --frames $FRAMES \
    --png "$OUT/frames" --wav "$OUT/mix.wav" --progress > "$OUT/progress.txt" 2> "$OUT/stderr.txt" &
game=$!
# Say each phase as the game enters it, with the number of its first picture.
tail -n +1 -f --pid=$game "$OUT/progress.txt" 2>/dev/null | while IFS= read -r line; do
  [[ $line =~ ^vadiv:\ progress:\ (.*)\ \(frame\ [0-9]+,\ picture\ ([0-9]+)\)$ ]] || continue
  what=${BASH_REMATCH[1]} picture=${BASH_REMATCH[2]}
  case "$what" in
    "screen title") what="title" ;;
    "screen loading") what="loading screen" ;;
    "screen results") what="results screen" ;;
    screen\ *) what="menu: ${what#screen }" ;;
    level\ *) what="song: the level ${what#level }" ;;
    results\ *) what="results: ${what#results }" ;;
  esac
  printf '  %-32s (picture %s)\n' "$what" "$picture"
done
wait $game || status=$?
if [ $status -ne 0 ]; then
  echo "The game ended with $status; its messages:" >&2
  tail -n 20 "$OUT/stderr.txt" >&2
  exit $status
fi

# The contact sheet: a picture from the middle of each phase but the short
# loading screens, and from each third of the song its busiest picture (the
# largest file), labelled with the phase and the picture number.
pictures=$(ls "$OUT/frames" | wc -l)
mapfile -t phases < <(sed -n 's/^vadiv: progress: \(.*\) (frame [0-9]*, picture \([0-9]*\))$/\2 \1/p' "$OUT/progress.txt" |
                      grep -v '^[0-9]* results player')
sheet_args=()
add_picture() {  # PICTURE LABEL
  local file
  file=$(printf '%s/frames/frame_%05d.png' "$OUT" "$1")
  if [ -f "$file" ]; then sheet_args+=("$file" "$2 #$1"); fi
}
declare -A sizes
while read -r name size; do
  name=${name##*frame_} name=${name%.png}
  sizes[$((10#$name))]=$size
done < <(stat -c '%n %s' "$OUT"/frames/frame_*.png)
busiest() {  # FIRST END: the picture of FIRST..END-1 with the largest file
  local best=$1 bestSize=0 p
  for ((p = $1; p < $2; ++p)); do
    if [ "${sizes[$p]:-0}" -gt "$bestSize" ]; then best=$p bestSize=${sizes[$p]}; fi
  done
  echo "$best"
}
for i in "${!phases[@]}"; do
  first=${phases[$i]%% *}
  name=${phases[$i]#* }
  name=${name#screen }
  if [ $((i + 1)) -lt ${#phases[@]} ]; then next=${phases[$((i + 1))]%% *}; else next=$pictures; fi
  [ "$next" -gt "$first" ] || continue
  [ "$name" != loading ] || continue
  if [[ $name == level* ]]; then
    for part in 0 1 2; do
      add_picture "$(busiest $((first + (next - first) * part / 3)) $((first + (next - first) * (part + 1) / 3)))" \
                  "song $((part + 1))/3"
    done
  else
    add_picture $(((first + next) / 2)) "$name"
  fi
done
"$bin/pictool" sheet "$OUT/sheet.png" 4 "${sheet_args[@]}" > /dev/null

"$bin/savetool" dump "$OUT/nand/title/00010000/52564445/data/GAME9.SAV" > "$OUT/save.txt" 2>&1 || true
results=$(sed -n 's/^vadiv: progress: results player 1 score \([0-9-]*\) stars \([0-9]*\) .*/score \1, \2 stars/p' \
          "$OUT/progress.txt" | tail -n 1)
echo "Result: ${results:-no results reached}"
echo "Output: $OUT/ (frames/: $pictures pictures, mix.wav, sheet.png, nand/, save.txt, progress.txt)"
