#!/bin/bash
# Self-play positions in compressed chunks, one process per core, until stopped.
#
#   OUT=/data/vorn-r7 train/selfplay_chunks.sh
#
# Every process plays chunks of CHUNK positions, each chunk with its own seed
# (SEED_BASE + 1000 x process + chunk number) and file, at nice 19. A finished
# chunk becomes $OUT/chunks/sp-SEED.epd.xz; a chunk cut short by a kill keeps its
# finished games and is compressed the same way when the script starts again, so
# a restart loses at most the games that were being played. `touch $OUT/STOP`
# ends every process after its current chunk.
#
# Settings (environment): VORN_BIN (engine, default build/vorn), PROCS (nproc),
# NODES (soft node limit, 2000), MIN_DEPTH (5), CHUNK (100000), SEED_BASE (10000),
# HASH (16).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
OUT=${OUT:?set OUT to a directory outside the repository}
mkdir -p "$OUT/chunks" "$OUT/work"
OUT=$(cd "$OUT" && pwd)
case "$OUT/" in
  "$REPO"/*) echo "OUT must be outside the repository ($REPO)" >&2; exit 1 ;;
esac
VORN=$(realpath "${VORN_BIN:-$REPO/build/vorn}")
PROCS=${PROCS:-$(nproc)}
NODES=${NODES:-2000}
MIN_DEPTH=${MIN_DEPTH:-5}
CHUNK=${CHUNK:-100000}
SEED_BASE=${SEED_BASE:-10000}
HASH=${HASH:-16}
[ -x "$VORN" ] || { echo "no engine at $VORN (build it, or set VORN_BIN)" >&2; exit 1; }

if [ ! -s "$OUT/mybook_2mv.epd" ]; then
  /usr/bin/python3 "$REPO/train/make_openings.py" -o "$OUT/mybook_2mv.epd.tmp" > /dev/null
  mv "$OUT/mybook_2mv.epd.tmp" "$OUT/mybook_2mv.epd"
fi
ln -sf ../mybook_2mv.epd "$OUT/work/mybook_2mv.epd"

# Keeps the finished lines of a part file (a kill may leave half a line) as a chunk.
seal() {
  local seed=$1 part="$OUT/work/sp-$1.epd"
  grep -E ' gr [0-9.]+;$' "$part" > "$part.sealed" || true
  if [ -s "$part.sealed" ]; then
    xz -9 -T1 -c "$part.sealed" > "$OUT/chunks/sp-$seed.epd.xz.tmp"
    mv "$OUT/chunks/sp-$seed.epd.xz.tmp" "$OUT/chunks/sp-$seed.epd.xz"
  fi
  rm -f "$part" "$part.sealed"
}

worker() {
  local i=$1 k seed
  for ((k = 0; ; ++k)); do
    [ -e "$OUT/STOP" ] && return 0
    seed=$((SEED_BASE + 1000 * i + k))
    [ -e "$OUT/chunks/sp-$seed.epd.xz" ] && continue
    if [ -e "$OUT/work/sp-$seed.epd" ]; then seal "$seed"; continue; fi
    (cd "$OUT/work" && nice -n 19 "$VORN" -gentraindata "sp-$seed.epd" "$CHUNK" -mn "$NODES" \
        -md "$MIN_DEPTH" -seed "$seed" -hash "$HASH" > "sp-$seed.log" 2>&1) || true
    seal "$seed"
  done
}

echo "$(date -u +%H:%M:%S) $PROCS processes, $NODES nodes, depth $MIN_DEPTH, chunks of $CHUNK" >> "$OUT/log.txt"
for ((i = 0; i < PROCS; ++i)); do worker "$i" & done
wait
