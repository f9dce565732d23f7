#!/usr/bin/python3
"""A tiny training run: a few thousand labelled positions, one epoch; the loss
must fall, the exported network must load in the engine and score exactly as
the integer forward pass says, with the vector and the scalar kernels; a second
run in the same directory resumes instead of starting again; a first epoch on
pretraining records lowers the loss of the main data's held-out slice, and a
further stage trains on its own records; a run
started from an exported network with learning rate 0 exports it unchanged.

    tiny_training_test.py PROBE

Exit 77 (skipped) without numpy.
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TRAIN = os.path.join(HERE, "..", "..", "train")
sys.path.insert(0, TRAIN)

try:
    import numpy as np
except ImportError as e:
    print(f"{e.name} not installed (apt-get install python3-numpy): test skipped")
    sys.exit(77)

import positions  # noqa: E402
import vorn_net as vn  # noqa: E402

VALUES = {1: 100, 2: 300, 3: 320, 4: 500, 5: 900}


def labelled(count, seed, sign=1):
    """Random positions labelled with a material count from the side to move's
    view (sign -1: the wrong way round)."""
    rng = np.random.default_rng(seed)
    codes, stm = zip(*(positions.random_position(rng) for _ in range(count)))
    codes, stm = np.array(codes), np.array(stm)
    value = np.zeros(count)
    for t, v in VALUES.items():
        value += v * ((codes == t).sum(1) - (codes == t + 8).sum(1))
    sc = sign * np.where(stm == 0, value, -value).astype(np.int64)
    result = np.where(sc > 150, 2300, np.where(sc < -150, -2302, 0))
    return positions.records_from(codes, stm, sc, result)


def main():
    probe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "tiny.bin")
        labelled(4000, 3).tofile(data)
        out_dir = os.path.join(tmp, "run")
        cmd = [sys.executable, os.path.join(TRAIN, "train.py"), data, "--dir", out_dir, "--epochs", "1",
               "--batch", "128", "--lr", "2e-3", "--val", "0.1", "--threads", "2"]
        run = subprocess.run(cmd, capture_output=True, text=True)
        print(run.stdout, run.stderr)
        if run.returncode:
            print("training failed")
            return 1
        before = re.search(r"held-out loss before training: ([0-9.]+)", run.stdout)
        after = re.search(r"epoch 1: .*held-out loss ([0-9.]+)", run.stdout)
        if not before or not after:
            failures.append("losses not reported")
        elif not float(after.group(1)) < 0.8 * float(before.group(1)):
            failures.append(f"held-out loss {before.group(1)} -> {after.group(1)}: not lowered enough")

        net = os.path.join(out_dir, "nets", "epoch_001.bin")
        if not os.path.isfile(os.path.join(out_dir, "checkpoints", "epoch_001.npz")) or not os.path.isfile(net):
            failures.append("checkpoint or network of epoch 1 missing")
        else:
            with open(net, "rb") as f:
                header = np.frombuffer(f.read(24), dtype="<i2")[:10]
            if tuple(header) != vn.HEADER:
                failures.append(f"header {tuple(header)}")
            check = subprocess.run([sys.executable, os.path.join(TRAIN, "check_engine.py"), "--probe", probe,
                                    "--net", net, "--positions", "1000"], capture_output=True, text=True)
            print(check.stdout, check.stderr)
            if check.returncode:
                failures.append("engine and forward pass differ on the trained network")
            # The trained network ranks material the right way round in the engine.
            fens = ["4k3/8/8/8/8/8/8/QQ2K3 w - - 0 1", "4k3/8/8/8/8/8/8/qq2K3 w - - 0 1"]
            scores = subprocess.run([probe, net], input="\n".join(fens) + "\n", capture_output=True,
                                    text=True).stdout.split()
            if len(scores) != 2 or not int(scores[0]) > int(scores[1]):
                failures.append(f"two extra queens vs two fewer: {scores}")

        # Asked for two epochs, a second run resumes after the first.
        cmd[cmd.index("--epochs") + 1] = "2"
        again = subprocess.run(cmd, capture_output=True, text=True)
        print(again.stdout, again.stderr)
        if "resumed after epoch 1" not in again.stdout or "epoch 1:" in again.stdout or "epoch 2:" not in again.stdout:
            failures.append("second run did not resume after epoch 1")

        # Starting from an exported network: with a learning rate of 0 the
        # next export is that file again, byte for byte; a file that is not
        # such a network is refused.
        init_dir = os.path.join(tmp, "init")
        init_cmd = cmd[:cmd.index("--dir")] + ["--dir", init_dir] + cmd[cmd.index("--dir") + 2:]
        init_cmd[init_cmd.index("--epochs") + 1] = "1"
        init_cmd[init_cmd.index("--lr") + 1] = "0"
        start = subprocess.run(init_cmd + ["--init", net], capture_output=True, text=True)
        print(start.stdout, start.stderr)
        copy = os.path.join(init_dir, "nets", "epoch_001.bin")
        if start.returncode or not os.path.isfile(copy) or open(copy, "rb").read() != open(net, "rb").read():
            failures.append("a run started from a network with learning rate 0 did not export it unchanged")
        refused = subprocess.run(init_cmd[:init_cmd.index("--dir") + 1] + [os.path.join(tmp, "bad")]
                                 + init_cmd[init_cmd.index("--dir") + 2:] + ["--init", data],
                                 capture_output=True, text=True)
        if refused.returncode == 0 or "can't start from" not in refused.stdout:
            failures.append("a data file was taken as a network to start from")

        # Pretraining: epoch 1 learns from other positions labelled alike, and
        # that alone lowers the held-out loss of the main data; a second stage
        # on positions labelled the wrong way round (epoch 2) raises it, so it
        # did train on them; epoch 3 is on the main data.
        walk, wrong = os.path.join(tmp, "walk.bin"), os.path.join(tmp, "wrong.bin")
        labelled(3000, 11).tofile(walk)
        labelled(2000, 12, sign=-1).tofile(wrong)
        pre_dir = os.path.join(tmp, "pre")
        pre_cmd = cmd[:cmd.index("--dir")] + ["--dir", pre_dir] + cmd[cmd.index("--dir") + 2:]
        pre_cmd[pre_cmd.index("--epochs") + 1] = "3"
        pre = subprocess.run(pre_cmd + ["--pretrain", walk, "--stage", f"1:{wrong}"], capture_output=True, text=True)
        print(pre.stdout, pre.stderr)
        losses = {int(e): float(v) for e, v in re.findall(r"epoch (\d+): .*held-out loss ([0-9.]+)", pre.stdout)}
        before = re.search(r"held-out loss before training: ([0-9.]+)", pre.stdout)
        if pre.returncode or "epoch 1 train on 3000 pretraining records" not in pre.stdout:
            failures.append("pretraining run failed or did not report its records")
        elif not before or 1 not in losses or not losses[1] < 0.8 * float(before.group(1)):
            failures.append("pretraining did not lower the held-out loss of the main data")
        elif 2 not in losses or not losses[2] > 1.5 * losses[1]:
            failures.append(f"the second stage did not train on its records: losses {losses}")
        elif 3 not in losses or not os.path.isfile(os.path.join(pre_dir, "nets", "epoch_003.bin")):
            failures.append("no epoch on the main data after the stages")
        bad = subprocess.run(pre_cmd[:pre_cmd.index("--dir") + 1] + [os.path.join(tmp, "badstage")]
                             + pre_cmd[pre_cmd.index("--dir") + 2:] + ["--stage", wrong], capture_output=True, text=True)
        if bad.returncode == 0 or "a stage is K:FILE" not in bad.stdout:
            failures.append("a stage without its epoch count was taken")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
