#!/usr/bin/python3
"""Trains Vorn's evaluation network on 40-byte training records.

    train.py DATA.bin [MORE.bin ...] --dir DIR [--epochs N] [--batch B] [--lr X] ...
             [--pretrain WALK.bin --pretrain-epochs K] [--stage K:FILE[,FILE...]]

DIR receives checkpoints/epoch_NNN.npz, nets/epoch_NNN.bin (the network file of
each epoch) and log.txt. A run that finds checkpoints in DIR resumes after the
latest one. The last slice of the data (--val, default 2%) is held out and its
loss reported every epoch (--held-out names other files to hold out instead:
the same slice for every round of data); with --probe the engine's own scores of that slice
(hand-crafted, and through each exported network) are scored the same way.

With --pretrain, the first K epochs (default 1) train on those records instead:
positions near the self-play ones labelled with the hand-crafted static score
(build/walk_positions). A network that starts from what that evaluation knows
learns the search labels with far less noise than one that starts from nothing.
--stage K:FILES adds a later pretraining stage of K epochs on other records
(repeatable, in order): walks labelled by a shallow search (walk_positions
with a depth) after those labelled by the static score take the network a
long way towards the search labels, again from cheap positions.
The held-out slice is always the one of DATA. With --init, training starts from
the weights of a network file this trainer exported (a later round goes on from
an earlier round's network) instead of random ones.

The model is the engine's network in floating point: one first layer for both
perspectives with one bias shared by both halves, the activation that divides
negative sums by 64, five material buckets of output weights applied side to
move first, no output bias; score = outputScale x output. The export keeps every
sum inside the engine's 16-bit range, so no saturation is modelled. Its loops
are kernels.cpp; the optimiser is AdamW.
"""

import argparse
import functools
import glob
import multiprocessing
import os
import re
import subprocess
import sys
import time

os.environ.setdefault("MALLOC_MMAP_MAX_", "0")

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kernels  # noqa: E402
import vorn_net as vn  # noqa: E402

PARAM_LIMIT = vn.WEIGHT_LIMIT / vn.WEIGHT_SCALE
BIAS_ROW = vn.PAD + 1          # the shared hidden bias, a first-layer row every position adds
DECODE_CHUNK = 1 << 17
EVAL_CHUNK = 4096


class Inputs:
    """Decoded positions: the side to move's and the other side's feature rows
    ((n, 32) int16, PAD in empty slots), output bucket, target."""

    def __init__(self, us, them, bucket, target):
        self.us, self.them, self.bucket, self.target = us, them, bucket, target

    def __len__(self):
        return len(self.target)

    def take(self, idx):
        return Inputs(self.us[idx], self.them[idx], self.bucket[idx], self.target[idx])

    def slice(self, start, end):
        return Inputs(self.us[start:end], self.them[start:end], self.bucket[start:end], self.target[start:end])


def decode_chunk(records, result_weight=vn.RESULT_WEIGHT):
    white, black, stm, bucket, target = vn.records_to_inputs(records, result_weight)
    black_to_move = (stm == 1)[:, None]
    us = np.where(black_to_move, black, white).astype(np.int16)
    them = np.where(black_to_move, white, black).astype(np.int16)
    return us, them, bucket.astype(np.int8), target.astype(np.float32)


def decode(records, workers, result_weight=vn.RESULT_WEIGHT):
    """Inputs of the usable records, decoded on `workers` processes."""
    chunks = [np.array(records[i:i + DECODE_CHUNK]) for i in range(0, len(records), DECODE_CHUNK)]
    one = functools.partial(decode_chunk, result_weight=result_weight)
    if workers > 1 and len(chunks) > 1:
        with multiprocessing.get_context("fork").Pool(min(workers, len(chunks))) as pool:
            parts = pool.map(one, chunks)
    else:
        parts = [one(c) for c in chunks]
    if not parts:
        parts = [one(np.zeros(0, dtype=vn.RECORD))]
    return Inputs(*(np.ascontiguousarray(np.concatenate([p[k] for p in parts])) for k in range(4)))


class Model:
    """Parameters and AdamW moments, as float32 arrays."""

    def __init__(self, seed=1):
        rng = np.random.default_rng(seed)
        self.first = rng.normal(0.0, 0.05, (vn.ROWS + 2, vn.HIDDEN)).astype(np.float32)
        self.first[vn.PAD] = 0
        self.first[BIAS_ROW] = 0
        self.output = (rng.standard_normal((5, 2 * vn.HIDDEN)) * 0.01).astype(np.float32)
        self.moments = {name: (np.zeros_like(a), np.zeros_like(a)) for name, a in self.params().items()}
        self.steps = 0

    def params(self):
        return {"first": self.first, "output": self.output}

    def load_net_(self, net):
        """Starts from an exported network file: its stored weights, exactly."""
        h = vn.HIDDEN
        if tuple(net.header) != vn.HEADER or not (net.biases[:h] == net.biases[h:]).all():
            raise ValueError("not a network of this trainer's shape with one shared bias")
        self.first[:vn.ROWS] = net.first / vn.WEIGHT_SCALE
        self.first[BIAS_ROW] = net.biases[:h] / vn.WEIGHT_SCALE
        self.output[:] = net.output[:5] / vn.WEIGHT_SCALE

    def float_weights(self):
        """First layer (rows, h), shared bias (h,), output (5, 2h), as float64."""
        w = self.first.astype(np.float64)
        return w[:vn.ROWS], w[BIAS_ROW], self.output.astype(np.float64)

    def state(self):
        s = {"steps": np.int64(self.steps)}
        for name, a in self.params().items():
            s[name] = a
            s[name + "_m"], s[name + "_v"] = self.moments[name]
        return s

    def load_state_(self, s):
        self.steps = int(s["steps"])
        for name, a in self.params().items():
            a[:] = s[name]
            self.moments[name][0][:] = s[name + "_m"]
            self.moments[name][1][:] = s[name + "_v"]


class Trainer:
    """One model, its gradient buffers and the step's work space."""

    def __init__(self, model, batch, threads, decay):
        self.model, self.threads, self.decay = model, threads, decay
        self.grads = {name: np.zeros_like(a) for name, a in model.params().items()}
        self.scratch = kernels.Scratch(max(batch, EVAL_CHUNK), vn.HIDDEN)

    def _step(self, x, with_gradients):
        g = self.grads
        return kernels.step(x.us, x.them, x.bucket, x.target, self.model.first, self.model.output, vn.PAD,
                            BIAS_ROW, vn.OUTPUT_SCALE, self.scratch, self.threads,
                            g["first"] if with_gradients else None, g["output"] if with_gradients else None)

    def train_batch(self, x, lr):
        loss = self._step(x, True)
        m = self.model
        m.steps += 1
        for name, a in m.params().items():
            kernels.adamw(a, self.grads[name], *m.moments[name], lr, m.steps, PARAM_LIMIT, self.threads,
                          decay=self.decay)
        m.first[vn.PAD] = 0
        return loss

    def loss(self, x):
        total = 0.0
        for start in range(0, len(x), EVAL_CHUNK):
            part = x.slice(start, start + EVAL_CHUNK)
            total += self._step(part, False) * len(part)
        return total / max(len(x), 1)


def export(model, path, log):
    report = {}
    net = vn.quantise(*model.float_weights(), report)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    vn.write_net(path, net)
    log(f"exported {path}: {report['clipped_weights']} weights clipped to the limit, "
        f"{report['saturation_cuts']} neuron columns cut back against 16-bit saturation")
    return net


def probe_loss(probe, net_path, fens, targets):
    """Loss of the engine's scores (network file, or hand-crafted when None)."""
    args = [probe, "-hce"] if net_path is None else [probe, net_path]
    out = subprocess.run(args, input="\n".join(fens) + "\n", capture_output=True, text=True, check=True).stdout
    scores = np.array([int(v) if v != "none" else 0 for v in out.split()], dtype=np.float64)
    p = 1.0 / (1.0 + np.exp(-0.006 * scores))
    return float(np.mean((p - targets) ** 2))


def latest_checkpoint(directory):
    found = []
    for path in glob.glob(os.path.join(directory, "checkpoints", "epoch_*.npz")):
        m = re.search(r"epoch_(\d+)\.npz$", path)
        if m:
            found.append((int(m.group(1)), path))
    return max(found) if found else (0, None)


def save_checkpoint(directory, epoch, model, train_loss, val_loss):
    os.makedirs(os.path.join(directory, "checkpoints"), exist_ok=True)
    path = os.path.join(directory, "checkpoints", f"epoch_{epoch:03d}.npz")
    with open(path + ".tmp", "wb") as f:
        np.savez(f, epoch=epoch, train_loss=train_loss, val_loss=val_loss, **model.state())
    os.replace(path + ".tmp", path)


def read_records(paths):
    return np.concatenate([np.fromfile(path, dtype=vn.RECORD) for path in paths])


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("data", nargs="+", help="training-data files (.bin)")
    ap.add_argument("--dir", required=True, help="output directory (checkpoints, nets, log)")
    ap.add_argument("--epochs", type=int, default=10)
    ap.add_argument("--batch", type=int, default=16384)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--gamma", type=float, default=0.75, help="learning-rate factor per epoch")
    ap.add_argument("--val", type=float, default=0.02, help="held-out fraction at the end of the data")
    ap.add_argument("--held-out", nargs="+", default=[], help="held-out records (.bin) instead of the --val slice")
    ap.add_argument("--threads", type=int, default=int(os.environ.get("VORN_TRAIN_THREADS", os.cpu_count() or 1)))
    ap.add_argument("--wd", type=float, default=0.1, help="decoupled weight decay (AdamW)")
    ap.add_argument("--result-weight", type=float, default=vn.RESULT_WEIGHT,
                    help="share of the game result in the target (the rest: the search score)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--pretrain", nargs="+", default=[], help="records for the first epochs (.bin)")
    ap.add_argument("--pretrain-epochs", type=int, default=1)
    ap.add_argument("--stage", action="append", default=[], metavar="K:FILE[,FILE...]",
                    help="a further pretraining stage: K epochs on these records, after --pretrain")
    ap.add_argument("--init", help="network file to start from instead of random weights")
    ap.add_argument("--probe", help="network_probe binary: also score the held-out slice with the engine")
    ap.add_argument("--probe-positions", type=int, default=20000)
    args = ap.parse_args(argv)

    os.makedirs(args.dir, exist_ok=True)
    log_file = open(os.path.join(args.dir, "log.txt"), "a")

    def log(text):
        line = f"{time.strftime('%H:%M:%S')} {text}"
        print(line, flush=True)
        log_file.write(line + "\n")
        log_file.flush()

    threads = max(1, args.threads)
    records = read_records(args.data)
    if args.held_out:
        train_recs, val_recs = records, read_records(args.held_out)
    else:
        n_val = max(1, int(len(records) * args.val)) if len(records) > 1 else 0
        train_recs, val_recs = records[:len(records) - n_val], records[len(records) - n_val:]
    log(f"{len(train_recs)} records for training, {len(val_recs)} held out; {threads} threads")
    if not len(train_recs):
        log("no training records")
        return 1

    model = Model(args.seed)
    done, path = latest_checkpoint(args.dir)
    if args.init and not path:
        try:
            model.load_net_(vn.read_net(args.init))
        except (OSError, ValueError) as e:
            log(f"can't start from {args.init}: {e}")
            return 1
        log(f"starting from {args.init}")
    if path:
        with np.load(path) as state:
            model.load_state_(state)
        log(f"resumed after epoch {done} from {path}")
    trainer = Trainer(model, args.batch, threads, args.wd)

    start = time.time()
    w = args.result_weight
    train_x, val_x = decode(train_recs, threads, w), decode(val_recs, threads, w)
    # Losses of different weightings compare only on one target: the standard one.
    standard_val_x = val_x if w == vn.RESULT_WEIGHT else decode(val_recs, threads)
    probe_fens = probe_targets = probe_x = None
    if args.probe and len(val_recs):
        sample = val_recs[:args.probe_positions]
        sample = sample[vn.usable_records(sample)]
        probe_x = decode(sample, threads)
        probe_fens = vn.record_fens(sample)
        probe_targets = vn.targets_of(sample).astype(np.float64)
        log(f"held-out loss of the hand-crafted evaluation: "
            f"{probe_loss(args.probe, None, probe_fens, probe_targets):.6f} ({len(probe_fens)} positions)")
    if done == 0 and len(val_x):
        log(f"held-out loss before training: {trainer.loss(val_x):.6f}")

    stages = []       # (last epoch of the stage, its inputs)
    plan = [(args.pretrain_epochs, args.pretrain)] if args.pretrain else []
    for text in args.stage:
        count, _, files = text.partition(":")
        if not count.isdigit() or not files:
            log(f"a stage is K:FILE[,FILE...], not {text}")
            return 1
        plan.append((int(count), files.split(",")))
    for count, files in plan:
        if count <= 0:
            continue
        first = stages[-1][0] + 1 if stages else 1
        stages.append((first + count - 1, decode(read_records(files), threads, w)))
        epochs = f"epoch {first}" if count == 1 else f"epochs {first}-{first + count - 1}"
        log(f"{epochs} train on {len(stages[-1][1])} pretraining records")
    log(f"decoded in {time.time() - start:.0f} s")

    rng = np.random.default_rng(args.seed)
    for epoch in range(1, args.epochs + 1):
        epoch_x = next((x for last, x in stages if epoch <= last), train_x)
        order = rng.permutation(len(epoch_x))     # drawn every epoch so a resumed run continues alike
        if epoch <= done:
            continue
        lr = args.lr * args.gamma ** (epoch - 1)
        start = time.time()
        total = 0.0
        for begin in range(0, len(order), args.batch):
            batch = epoch_x.take(np.sort(order[begin:begin + args.batch]))
            total += trainer.train_batch(batch, lr) * len(batch)
        train_loss = total / max(len(order), 1)
        val = trainer.loss(val_x) if len(val_x) else float("nan")
        seconds = time.time() - start
        log(f"epoch {epoch}: training loss {train_loss:.6f}, held-out loss {val:.6f}, "
            f"lr {lr:.2e}, {seconds:.0f} s ({len(order) / max(seconds, 1e-9):.0f} positions/s)")
        if standard_val_x is not val_x and len(val_x):
            log(f"epoch {epoch}: held-out loss at result weight {vn.RESULT_WEIGHT}: "
                f"{trainer.loss(standard_val_x):.6f}")
        save_checkpoint(args.dir, epoch, model, train_loss, val)
        net_path = os.path.join(args.dir, "nets", f"epoch_{epoch:03d}.bin")
        export(model, net_path, log)
        if probe_fens:
            log(f"held-out loss of the engine with {os.path.basename(net_path)}: "
                f"{probe_loss(args.probe, net_path, probe_fens, probe_targets):.6f} "
                f"(the trainer's on the same {len(probe_fens)} positions: {trainer.loss(probe_x):.6f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
