#!/usr/bin/python3
"""The trainer's compiled step against the same network written in torch and
differentiated by autograd: loss and gradients on real-shaped batches (empty
slots, every output bucket, negative sums, both sides to move), the same
gradient for any number of threads, no gradient into the empty-slot row, and
one AdamW step against torch.optim.AdamW; a step overwrites the gradient of the
step before.

Exit 77 (skipped) without numpy or torch.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "train"))

try:
    import numpy as np
    import torch
except ImportError as e:
    print(f"{e.name} not installed (apt-get install python3-numpy python3-torch): test skipped")
    sys.exit(77)

import kernels  # noqa: E402
import positions  # noqa: E402
import train  # noqa: E402
import vorn_net as vn  # noqa: E402


def reference_loss(first, output, x):
    """The model in torch: rows summed with the bias row, activation, bucket output, loss."""
    h = vn.HIDDEN
    halves = []
    for rows in (x.us, x.them):
        idx = torch.from_numpy(rows.astype(np.int64))
        acc = first[idx].masked_fill(torch.from_numpy(rows == vn.PAD)[..., None], 0).sum(1) + first[train.BIAS_ROW]
        halves.append(torch.nn.functional.leaky_relu(acc, 1 / 64))
    out = halves[0] @ output[:, :h].t() + halves[1] @ output[:, h:].t()
    score = vn.OUTPUT_SCALE * out.gather(1, torch.from_numpy(x.bucket.astype(np.int64))[:, None]).squeeze(1)
    return torch.mean((torch.sigmoid(0.006 * score) - torch.from_numpy(x.target)) ** 2)


def batch(count, seed):
    rng = np.random.default_rng(seed)
    codes, stm = zip(*(positions.random_position(rng) for _ in range(count)))
    sc = rng.integers(-800, 800, count)
    result = rng.choice([-2302, 0, 2300], count)
    return train.decode(positions.records_from(np.array(codes), np.array(stm), sc, result), 1)


def close(a, b, scale):
    return np.abs(a - b).max() <= 1e-4 * scale


def main():
    failures = []
    x = batch(600, 7)
    if len(set(x.bucket.tolist())) < 3 or not (x.us == vn.PAD).any():
        failures.append(f"batch lacks variety: buckets {sorted(set(x.bucket.tolist()))}")
    model = train.Model(3)
    rng = np.random.default_rng(4)
    model.first[train.BIAS_ROW] = rng.normal(0, 0.2, vn.HIDDEN)    # many sums on both sides of 0
    model.output[:] = rng.normal(0, 0.05, model.output.shape)

    first = torch.tensor(model.first, requires_grad=True)
    output = torch.tensor(model.output, requires_grad=True)
    ref = reference_loss(first, output, x)
    ref.backward()
    ref_first, ref_output = first.grad.numpy(), output.grad.numpy()

    grads = {}
    for threads in (1, 3):
        trainer = train.Trainer(model, len(x), threads, 0.1)
        for _ in range(threads):      # a later step writes its gradient, it does not add to the last
            loss = trainer._step(x, True)
        grads[threads] = {k: v.copy() for k, v in trainer.grads.items()}
        if abs(loss - float(ref)) > 1e-6 * float(ref):
            failures.append(f"{threads} threads: loss {loss} against torch's {float(ref)}")
    g = grads[1]
    if not close(g["first"], ref_first, np.abs(ref_first).max()):
        failures.append(f"first-layer gradient differs from autograd by {np.abs(g['first'] - ref_first).max()}")
    if not close(g["output"], ref_output, np.abs(ref_output).max()):
        failures.append(f"output gradient differs from autograd by {np.abs(g['output'] - ref_output).max()}")
    if g["first"][vn.PAD].any():
        failures.append("the empty-slot row got a gradient")
    if not all(np.array_equal(grads[1][k], grads[3][k]) for k in g):
        failures.append("the gradient depends on the number of threads")

    # One AdamW step from these gradients, against torch's optimiser.
    opt = torch.optim.AdamW([first, output], lr=1e-3, weight_decay=0.1)
    opt.step()
    trainer = train.Trainer(model, len(x), 2, 0.1)
    trainer.grads = {k: v.copy() for k, v in g.items()}
    trainer.grads["first"][:] = ref_first
    trainer.grads["output"][:] = ref_output
    model.steps += 1
    for name, a in model.params().items():
        kernels.adamw(a, trainer.grads[name], *model.moments[name], 1e-3, model.steps, train.PARAM_LIMIT, 2,
                      decay=0.1)
    for name, mine, theirs in (("first", model.first, first), ("output", model.output, output)):
        diff = np.abs(mine - theirs.detach().numpy()).max()
        if diff > 1e-6:
            failures.append(f"AdamW step of {name} differs from torch's by {diff}")

    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("kernels agree with autograd and torch's AdamW")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
