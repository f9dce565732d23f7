#!/bin/bash
# Self-play data, training and export of Vorn's network, in one command.
#
#   VORN_TRAIN_DIR=/data/vorn-round1 train/pipeline.sh
#
# Everything goes to $VORN_TRAIN_DIR (outside the repository). Each step skips
# what is already done, so a run that was cut short goes on where it stopped:
#   1. openings      mybook_2mv.epd from train/make_openings.py
#   2. generate      -gentraindata, one process per core, each with its own seed (nice 10)
#   3. join          the finished lines of every part (and train/data/*.epd.xz) into all.epd
#   4. convert       -epd2bin: all.epd -> all.bin, then the packed records of train/data/**/*.bin.xz
#   5. walk          walk_positions: quiet positions near those of all.epd, with
#                    the hand-crafted static score, for the first epoch -> walk.bin;
#                    then others labelled by a search to WALK_DEPTH, for the
#                    second epoch -> walk_searched.bin
#   6. train         train/train.py, checkpoints and a network file per epoch in run/
#   7. pick          the network with the lowest held-out loss -> best.bin
#
# Settings (environment): VORN_BIN (engine, default build/vorn), VORN_PROBE
# (default build/network_probe), VORN_WALK (default build/walk_positions),
# POSITIONS (4000000), NODES (soft node limit, 5000), PROCS (nproc), WALKS
# (random walks per position, 5), SEARCHED_WALKS (walks per position labelled
# by search, 3; 0 leaves that stage out), WALK_DEPTH (4), EPOCHS (5), SEED (1),
# VORN_TRAIN_THREADS (trainer threads, nproc).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
DIR=${VORN_TRAIN_DIR:?set VORN_TRAIN_DIR to a directory outside the repository}
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
case "$DIR/" in
  "$REPO"/*) echo "VORN_TRAIN_DIR must be outside the repository ($REPO)" >&2; exit 1 ;;
esac
VORN=$(realpath "${VORN_BIN:-$REPO/build/vorn}")
PROBE=$(realpath "${VORN_PROBE:-$REPO/build/network_probe}")
WALK=$(realpath "${VORN_WALK:-$REPO/build/walk_positions}")
WALKS=${WALKS:-5}
POSITIONS=${POSITIONS:-4000000}
NODES=${NODES:-5000}
PROCS=${PROCS:-$(nproc)}
SEARCHED_WALKS=${SEARCHED_WALKS:-3}
WALK_DEPTH=${WALK_DEPTH:-4}
EPOCHS=${EPOCHS:-5}
SEED=${SEED:-1}
PY=/usr/bin/python3
export MALLOC_MMAP_MAX_=0

log() { echo "$(date -u +%H:%M:%S) $*" | tee -a "$DIR/pipeline.log"; }
[ -x "$VORN" ] || { echo "no engine at $VORN (build it, or set VORN_BIN)" >&2; exit 1; }
[ -x "$WALK" ] || { echo "no walk_positions at $WALK (build it, or set VORN_WALK)" >&2; exit 1; }

# 1. Openings.
if [ ! -s "$DIR/mybook_2mv.epd" ]; then
  log "openings"
  "$PY" "$REPO/train/make_openings.py" -o "$DIR/mybook_2mv.epd.tmp"
  mv "$DIR/mybook_2mv.epd.tmp" "$DIR/mybook_2mv.epd"
fi

# Finished lines of a part file (a cut run may leave half a line at the end).
finished() { grep -hE ' gr [0-9.]+;$' "$@" 2>/dev/null || true; }

# 2. Generation: part i runs in rounds until its share is reached; a round cut
# short keeps its finished lines and the next round, with a new seed, makes the rest.
mkdir -p "$DIR/gen"
ln -sf ../mybook_2mv.epd "$DIR/gen/mybook_2mv.epd"
SHARE=$(( (POSITIONS + PROCS - 1) / PROCS ))
generate_part() {
  local i=$1 round have want
  while :; do
    have=$(finished "$DIR"/gen/part"$i"_r*.epd | wc -l)
    want=$(( SHARE - have ))
    if [ "$want" -lt 100 ]; then touch "$DIR/gen/part$i.done"; return 0; fi
    round=$(find "$DIR/gen" -maxdepth 1 -name "part${i}_r*.epd" | wc -l)
    (cd "$DIR/gen" && nice -n 10 "$VORN" -gentraindata "part${i}_r${round}.epd" "$want" -mn "$NODES" \
        -seed $(( SEED * 100000 + i * 100 + round )) > "part${i}_r${round}.log" 2>&1) || return 1
  done
}
if [ ! -e "$DIR/gen.done" ]; then
  START=$(date +%s)
  log "generating $POSITIONS positions at $NODES nodes in $PROCS processes"
  pids=()
  for i in $(seq 1 "$PROCS"); do
    [ -e "$DIR/gen/part$i.done" ] && continue
    generate_part "$i" & pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  for i in $(seq 1 "$PROCS"); do [ -e "$DIR/gen/part$i.done" ] || { log "part $i failed"; exit 1; }; done
  log "generated $(finished "$DIR"/gen/part*_r*.epd | wc -l) positions in $(( $(date +%s) - START )) s"
  touch "$DIR/gen.done"
fi

# 3. Join.
if [ ! -e "$DIR/join.done" ]; then
  log "joining"
  {
    for i in $(seq 1 "$PROCS"); do finished "$DIR"/gen/part"$i"_r*.epd; done
    for chunk in "$REPO"/train/data/*.epd.xz; do
      if [ -e "$chunk" ]; then xz -dc "$chunk" | grep -E ' gr [0-9.]+;$' || true; fi
    done
  } > "$DIR/all.epd.tmp"
  mv "$DIR/all.epd.tmp" "$DIR/all.epd"
  touch "$DIR/join.done"
  log "all.epd: $(wc -l < "$DIR/all.epd") lines"
fi

# 4. Convert.
if [ ! -e "$DIR/convert.done" ]; then
  log "converting"
  rm -f "$DIR/all.bin"
  (cd "$DIR" && "$VORN" -epd2bin all.epd > convert.log 2>&1)
  [ -s "$DIR/all.bin" ] || { log "conversion wrote nothing (see $DIR/convert.log)"; exit 1; }
  # Packed chunks (train/pack_chunks.sh) are records already.
  find "$REPO/train/data" -name '*.bin.xz' | sort | while read -r packed; do xz -dc "$packed" >> "$DIR/all.bin"; done
  touch "$DIR/convert.done"
  log "all.bin: $(( $(stat -c %s "$DIR/all.bin") / 40 )) records"
fi

# 5. Walk: one part per process, each with its own seed; NAME WALKS [DEPTH].
walk_set() {
  local name=$1 walks=$2 depth=("${@:3}") part n pids=()
  [ -e "$DIR/$name.done" ] && return 0
  log "$name: walking $walks times from each position${depth:+, labels from depth-$depth searches}"
  mkdir -p "$DIR/$name"
  rm -f "$DIR/$name"/part_* "$DIR/$name.bin"
  split -n l/"$PROCS" -d -a 3 "$DIR/all.epd" "$DIR/$name/part_"
  for part in "$DIR/$name"/part_[0-9][0-9][0-9]; do
    n=$((10#${part##*_}))
    nice -n 10 "$WALK" "$part" "$part.bin" "$walks" $(( SEED * 1000 + n + ${#depth[@]} * 500 )) "${depth[@]}" \
        > /dev/null 2>> "$DIR/walk.log" & pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || { log "walk failed (see $DIR/walk.log)"; exit 1; }; done
  cat "$DIR/$name"/part_*.bin > "$DIR/$name.bin.tmp"
  mv "$DIR/$name.bin.tmp" "$DIR/$name.bin"
  rm -f "$DIR/$name"/part_*
  touch "$DIR/$name.done"
  log "$name.bin: $(( $(stat -c %s "$DIR/$name.bin") / 40 )) records"
}
walk_set walk "$WALKS"
stages=()
if [ "$SEARCHED_WALKS" -gt 0 ]; then
  walk_set walk_searched "$SEARCHED_WALKS" "$WALK_DEPTH"
  stages=(--stage "1:$DIR/walk_searched.bin")
fi

# 6. Train (the trainer resumes from its latest checkpoint by itself).
log "training $EPOCHS epochs, the first on walk.bin${stages:+, the second on walk_searched.bin}"
probe=()
[ -x "$PROBE" ] && probe=(--probe "$PROBE")
nice -n 10 "$PY" "$REPO/train/train.py" "$DIR/all.bin" --dir "$DIR/run" --epochs "$EPOCHS" \
    --pretrain "$DIR/walk.bin" --pretrain-epochs 1 "${stages[@]}" --batch 2048 "${probe[@]}"

# 7. Pick the network of the lowest held-out loss.
best=$("$PY" - "$DIR/run/log.txt" <<'EOF'
import re, sys
losses = {}
for line in open(sys.argv[1]):
    m = re.search(r"epoch (\d+): .*held-out loss ([0-9.]+)", line)
    if m:
        losses[int(m.group(1))] = float(m.group(2))
epoch = min(losses, key=lambda e: (losses[e], -e))
print(f"{epoch:03d} {losses[epoch]}")
EOF
)
cp "$DIR/run/nets/epoch_${best%% *}.bin" "$DIR/best.bin"
log "best.bin = epoch ${best%% *} (held-out loss ${best##* })"
