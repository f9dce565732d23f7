#!/bin/bash
# Packs finished self-play chunks for the repository: 40-byte training records,
# xz-compressed (about 5 bytes a position, a third smaller than compressed EPD).
#
#   train/pack_chunks.sh CHUNK_DIR DEST_DIR
#
# Every CHUNK_DIR/sp-SEED.epd.xz without a DEST_DIR/sp-SEED.bin.xz is read, its
# positions whose placement is one of train/gate_openings.epd are dropped, and
# the rest go through `vorn -epd2bin` into DEST_DIR/sp-SEED.bin.xz.
# VORN_BIN names the engine (default build/vorn).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
SRC=${1:?chunk directory}
DEST=${2:?destination directory}
VORN=$(realpath "${VORN_BIN:-$REPO/build/vorn}")
mkdir -p "$DEST"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
awk '{print $1 " "}' "$REPO/train/gate_openings.epd" > "$WORK/gate"

for chunk in "$SRC"/sp-*.epd.xz; do
  [ -e "$chunk" ] || continue
  name=$(basename "$chunk" .epd.xz)
  [ -e "$DEST/$name.bin.xz" ] && continue
  xz -dc "$chunk" | grep -v -F -f "$WORK/gate" > "$WORK/$name.epd" || true
  (cd "$WORK" && "$VORN" -epd2bin "$name.epd" > /dev/null)
  xz -9 -T1 -c "$WORK/$name.bin" > "$DEST/$name.bin.xz.tmp"
  mv "$DEST/$name.bin.xz.tmp" "$DEST/$name.bin.xz"
  rm -f "$WORK/$name.epd" "$WORK/$name.bin"
  echo "$name: $(( $(xz -dc "$DEST/$name.bin.xz" | wc -c) / 40 )) positions"
done
