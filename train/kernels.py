"""The trainer's compiled loops (kernels.cpp), built on first use with the
system's C++ compiler and cached by a digest of the source and the flags."""

import ctypes
import hashlib
import os
import subprocess
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "kernels.cpp")
FLAGS = ["-O3", "-march=native", "-std=c++20", "-shared", "-fPIC", "-pthread"]

_lib = None


def _build():
    with open(SOURCE, "rb") as f:
        digest = hashlib.sha1(f.read() + " ".join(FLAGS).encode()).hexdigest()[:16]
    cache = os.environ.get("VORN_TRAIN_CACHE", tempfile.gettempdir())
    path = os.path.join(cache, f"vorn-train-kernels-{digest}.so")
    if not os.path.isfile(path):
        os.makedirs(cache, exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=cache, suffix=".so")
        os.close(fd)
        compiler = os.environ.get("CXX", "g++")
        subprocess.run([compiler, *FLAGS, SOURCE, "-o", tmp], check=True)
        os.replace(tmp, path)   # atomic: runs started together never load half a file
    return path


def library():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(_build())
        p = ctypes.c_void_p
        lib.vorn_train_step.restype = ctypes.c_double
        lib.vorn_train_step.argtypes = [ctypes.c_int64, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_float] + [p] * 11 + [ctypes.c_int]
        lib.vorn_adamw.restype = None
        lib.vorn_adamw.argtypes = [ctypes.c_int64, p, p, p, p] + [ctypes.c_double] * 5 + [
            ctypes.c_int64, ctypes.c_float, ctypes.c_int]
        _lib = lib
    return _lib


def _ptr(a, dtype):
    if a is None:
        return None
    assert a.dtype == dtype and a.flags.c_contiguous, (a.dtype, dtype)
    return a.ctypes.data


class Scratch:
    """Work space of the step for batches of up to `size` positions."""

    def __init__(self, size, hidden):
        self.act = np.empty((size, 2 * hidden), dtype=np.float32)
        self.dacc = np.empty((size, 2 * hidden), dtype=np.float32)
        self.slope = np.empty(size, dtype=np.float32)


def step(us, them, bucket, target, W, out, pad, bias_row, scale, scratch, threads, gW=None, gOut=None):
    """Mean loss of the batch; with gW and gOut, also their gradients."""
    n = len(target)
    h = W.shape[1]
    if n > len(scratch.slope) or us.shape[1:] != (32,) or them.shape != us.shape:
        raise ValueError(f"batch of {n} positions, shapes {us.shape} {them.shape}, work space {len(scratch.slope)}")
    return library().vorn_train_step(
        n, W.shape[0], h, pad, bias_row, scale,
        _ptr(us, np.int16), _ptr(them, np.int16), _ptr(bucket, np.int8), _ptr(target, np.float32),
        _ptr(W, np.float32), _ptr(out, np.float32), _ptr(gW, np.float32), _ptr(gOut, np.float32),
        _ptr(scratch.act, np.float32), _ptr(scratch.dacc, np.float32), _ptr(scratch.slope, np.float32),
        threads)


def adamw(p, g, m, v, lr, step_number, limit, threads, beta1=0.9, beta2=0.999, eps=1e-8, decay=0.0):
    library().vorn_adamw(p.size, _ptr(p, np.float32), _ptr(g, np.float32), _ptr(m, np.float32),
                         _ptr(v, np.float32), lr, beta1, beta2, eps, decay, step_number, limit, threads)
