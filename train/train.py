#!/usr/bin/python3
"""Trains Vorn's evaluation network on 40-byte training records.

    train.py DATA.bin [MORE.bin ...] --dir DIR [--epochs N] [--batch B] [--lr X] ...
             [--pretrain WALK.bin --pretrain-epochs K]

DIR receives checkpoints/epoch_NNN.pt, nets/epoch_NNN.bin (the network file of
each epoch) and log.txt. A run that finds checkpoints in DIR resumes after the
latest one. The last slice of the data (--val, default 2%) is held out and its
loss reported every epoch; with --probe the engine's own scores of that slice
(hand-crafted, and through each exported network) are scored the same way.

With --pretrain, the first K epochs (default 1) train on those records instead:
positions near the self-play ones labelled with the hand-crafted static score
(build/walk_positions). A network that starts from what that evaluation knows
learns the search labels with far less noise than one that starts from nothing.
The held-out slice is always the one of DATA. With --init, training starts from
the weights of a network file this trainer exported (a later round goes on from
an earlier round's network) instead of random ones.
"""

import argparse
import glob
import os
import queue
import re
import subprocess
import sys
import threading
import time

os.environ.setdefault("MALLOC_MMAP_MAX_", "0")

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorn_net as vn  # noqa: E402

PARAM_LIMIT = vn.WEIGHT_LIMIT / vn.WEIGHT_SCALE
BIAS_ROW = vn.PAD + 1          # the shared hidden bias, a first-layer row present in every bag


class Model(torch.nn.Module):
    """The engine's network in floating point: one first layer for both
    perspectives, one bias shared by both halves, the activation that divides
    negative sums by 64, five material buckets of output weights applied side to
    move first, no output bias; score = outputScale x output.

    Inputs are the feature rows of the side to move's perspective and of the
    other side's (padded with PAD), and the output bucket. The export keeps
    every sum inside the engine's 16-bit range, so no saturation is modelled."""

    def __init__(self, seed=1):
        super().__init__()
        g = torch.Generator().manual_seed(seed)
        self.first = torch.nn.EmbeddingBag(vn.ROWS + 2, vn.HIDDEN, mode="sum", padding_idx=vn.PAD)
        with torch.no_grad():
            self.first.weight.normal_(0.0, 0.05, generator=g)
            self.first.weight[vn.PAD].zero_()
            self.first.weight[BIAS_ROW].zero_()
        self.output = torch.nn.Parameter(torch.randn(5, 2 * vn.HIDDEN, generator=g) * 0.01)

    def forward(self, us_rows, them_rows, bucket):
        h = vn.HIDDEN
        us = torch.nn.functional.leaky_relu(self.first(us_rows), 1 / 64)
        them = torch.nn.functional.leaky_relu(self.first(them_rows), 1 / 64)
        out = us @ self.output[:, :h].t() + them @ self.output[:, h:].t()      # (n, 5)
        return vn.OUTPUT_SCALE * out.gather(1, bucket.unsqueeze(1)).squeeze(1)

    def clamp_(self):
        with torch.no_grad():
            self.first.weight.clamp_(-PARAM_LIMIT, PARAM_LIMIT)
            self.first.weight[vn.PAD].zero_()
            self.output.clamp_(-PARAM_LIMIT, PARAM_LIMIT)

    def load_net_(self, net):
        """Starts from an exported network file: its stored weights, exactly."""
        h = vn.HIDDEN
        if tuple(net.header) != vn.HEADER or not (net.biases[:h] == net.biases[h:]).all():
            raise ValueError("not a network of this trainer's shape with one shared bias")
        with torch.no_grad():
            self.first.weight[:vn.ROWS] = torch.from_numpy(net.first / vn.WEIGHT_SCALE)
            self.first.weight[BIAS_ROW] = torch.from_numpy(net.biases[:h] / vn.WEIGHT_SCALE)
            self.output.copy_(torch.from_numpy(net.output[:5] / vn.WEIGHT_SCALE))

    def float_weights(self):
        """First layer (rows, h), shared bias (h,), output (5, 2h), as float64."""
        w = self.first.weight.detach().numpy().astype(np.float64)
        return w[:vn.ROWS], w[BIAS_ROW], self.output.detach().numpy().astype(np.float64)


def loss_of(score, target):
    return torch.mean((torch.sigmoid(0.006 * score) - target) ** 2)


def to_tensors(records):
    """(side to move's rows, other side's rows, bucket, target); each bag also holds the bias row."""
    white, black, stm, bucket, target = vn.records_to_inputs(records)
    black_to_move = (stm == 1)[:, None]
    us = np.where(black_to_move, black, white)
    them = np.where(black_to_move, white, black)
    bias = np.full((len(us), 1), BIAS_ROW, dtype=np.int64)
    return (torch.from_numpy(np.hstack([us, bias])), torch.from_numpy(np.hstack([them, bias])),
            torch.from_numpy(bucket), torch.from_numpy(target))


def batches(records, order, size):
    """Tensors of each batch, prepared on a helper thread while the model trains."""
    q = queue.Queue(maxsize=4)

    def work():
        for start in range(0, len(order), size):
            idx = np.sort(order[start:start + size])
            q.put(to_tensors(records[idx]))
        q.put(None)

    threading.Thread(target=work, daemon=True).start()
    while (item := q.get()) is not None:
        yield item


def evaluate(model, records, size=16384):
    model.eval()
    total, count = 0.0, 0
    with torch.no_grad():
        for start in range(0, len(records), size):
            u, o, k, t = to_tensors(records[start:start + size])
            if len(t):
                total += float(loss_of(model(u, o, k), t)) * len(t)
                count += len(t)
    model.train()
    return total / max(count, 1)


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
    for path in glob.glob(os.path.join(directory, "checkpoints", "epoch_*.pt")):
        m = re.search(r"epoch_(\d+)\.pt$", path)
        if m:
            found.append((int(m.group(1)), path))
    return max(found) if found else (0, None)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("data", nargs="+", help="training-data files (.bin)")
    ap.add_argument("--dir", required=True, help="output directory (checkpoints, nets, log)")
    ap.add_argument("--epochs", type=int, default=10)
    ap.add_argument("--batch", type=int, default=16384)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--gamma", type=float, default=0.75, help="learning-rate factor per epoch")
    ap.add_argument("--val", type=float, default=0.02, help="held-out fraction at the end of the data")
    ap.add_argument("--threads", type=int, default=int(os.environ.get("VORN_TRAIN_THREADS", os.cpu_count() or 1)))
    ap.add_argument("--wd", type=float, default=0.1, help="decoupled weight decay (AdamW)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--pretrain", nargs="+", default=[], help="records for the first epochs (.bin)")
    ap.add_argument("--pretrain-epochs", type=int, default=1)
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

    torch.set_num_threads(max(1, args.threads))
    torch.manual_seed(args.seed)
    records = np.concatenate([np.fromfile(path, dtype=vn.RECORD) for path in args.data])
    n_val = max(1, int(len(records) * args.val)) if len(records) > 1 else 0
    train_recs, val_recs = records[:len(records) - n_val], records[len(records) - n_val:]
    log(f"{len(records)} records: {len(train_recs)} for training, {len(val_recs)} held out; "
        f"{args.threads} threads")
    if not len(train_recs):
        log("no training records")
        return 1

    model = Model(args.seed)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=args.wd)
    done, path = latest_checkpoint(args.dir)
    if args.init and not path:
        try:
            model.load_net_(vn.read_net(args.init))
        except (OSError, ValueError) as e:
            log(f"can't start from {args.init}: {e}")
            return 1
        log(f"starting from {args.init}")
    if path:
        state = torch.load(path)
        model.load_state_dict(state["model"])
        opt.load_state_dict(state["optimizer"])
        log(f"resumed after epoch {done} from {path}")

    probe_fens = probe_targets = None
    if args.probe and len(val_recs):
        sample = val_recs[:args.probe_positions]
        keep = vn.usable_records(sample)
        sample = sample[keep]
        probe_fens = vn.record_fens(sample)
        probe_targets = vn.targets_of(sample).astype(np.float64)
        log(f"held-out loss of the hand-crafted evaluation: "
            f"{probe_loss(args.probe, None, probe_fens, probe_targets):.6f} ({len(probe_fens)} positions)")
    if done == 0 and len(val_recs):
        log(f"held-out loss before training: {evaluate(model, val_recs):.6f}")

    pre_recs = None
    pre_epochs = args.pretrain_epochs if args.pretrain else 0
    if pre_epochs > 0:
        pre_recs = np.concatenate([np.fromfile(path, dtype=vn.RECORD) for path in args.pretrain])
        log(f"epochs 1-{pre_epochs} train on {len(pre_recs)} pretraining records")

    rng = np.random.default_rng(args.seed)
    for epoch in range(1, args.epochs + 1):
        epoch_recs = pre_recs if epoch <= pre_epochs else train_recs
        order = rng.permutation(len(epoch_recs))     # drawn every epoch so a resumed run continues alike
        if epoch <= done:
            continue
        for group in opt.param_groups:
            group["lr"] = args.lr * args.gamma ** (epoch - 1)
        start = time.time()
        total, count = 0.0, 0
        for u, o, k, t in batches(epoch_recs, order, args.batch):
            if not len(t):
                continue
            opt.zero_grad()
            loss = loss_of(model(u, o, k), t)
            loss.backward()
            opt.step()
            model.clamp_()
            total += float(loss) * len(t)
            count += len(t)
        val = evaluate(model, val_recs) if len(val_recs) else float("nan")
        log(f"epoch {epoch}: training loss {total / max(count, 1):.6f}, held-out loss {val:.6f}, "
            f"lr {args.lr * args.gamma ** (epoch - 1):.2e}, {time.time() - start:.0f} s")
        os.makedirs(os.path.join(args.dir, "checkpoints"), exist_ok=True)
        ckpt = os.path.join(args.dir, "checkpoints", f"epoch_{epoch:03d}.pt")
        torch.save({"epoch": epoch, "model": model.state_dict(), "optimizer": opt.state_dict(),
                    "train_loss": total / max(count, 1), "val_loss": val}, ckpt + ".tmp")
        os.replace(ckpt + ".tmp", ckpt)
        net_path = os.path.join(args.dir, "nets", f"epoch_{epoch:03d}.bin")
        export(model, net_path, log)
        if probe_fens:
            log(f"held-out loss of the engine with {os.path.basename(net_path)}: "
                f"{probe_loss(args.probe, net_path, probe_fens, probe_targets):.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
