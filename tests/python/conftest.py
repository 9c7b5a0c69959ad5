"""What the tests of the Python package share: the batch runner and the sweep to compare with
(TRELVASH_BATCH and TRELVASH_SWEEP, or the optimised suite's build/test/tools), their outputs
read back, and a PNG reader of our own (the tests need no imaging library)."""

import os
import struct
import subprocess
import zlib
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]


def _program(variable, relative):
    path = os.environ.get(variable) or str(ROOT / "build" / "test" / "tools" / relative)
    if not os.access(path, os.X_OK):
        pytest.exit(f"{path} is not there: build it, or name it with {variable}", returncode=2)
    return path


@pytest.fixture(scope="session")
def batch_program():
    return _program("TRELVASH_BATCH", "trelvash-batch")


@pytest.fixture(scope="session")
def sweep_program():
    return _program("TRELVASH_SWEEP", "sweep/trelvash-sweep")


class Batch:
    """trelvash-batch run with some arguments, and what it wrote."""

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder

    def run(self, *args, files=()):
        """Runs it; returns the counts and the paths of the output files asked for."""
        paths = {name: self.folder / f"{name}-{len(os.listdir(self.folder))}" for name in files}
        extra = []
        for name, path in paths.items():
            extra += [f"--{name}", str(path)]
        done = subprocess.run([self.program, *map(str, args), *extra], capture_output=True,
                              text=True, check=True)
        lines = done.stdout.splitlines()
        assert lines[0] == "step,marked"
        counts = np.array([int(line.split(",")[1]) for line in lines[1:]], dtype=np.int32)
        return counts, paths

    def error(self, *args):
        """The message trelvash-batch refuses the arguments with, without its name."""
        done = subprocess.run([self.program, *map(str, args)], capture_output=True, text=True)
        assert done.returncode == 2, done
        return done.stderr.strip().removeprefix("trelvash-batch: ")


@pytest.fixture
def batch(batch_program, tmp_path):
    return Batch(batch_program, tmp_path)


def _read_numbers(path):
    lines = Path(path).read_text().splitlines()
    return np.array([[int(v) for v in line.split()] for line in lines], dtype=np.int32)


def read_marks(path):
    """--marks-out: a line per row."""
    return _read_numbers(path)


def read_agents(path):
    """--agents-out: "cellX cellY heading" a line per agent, as rows of three."""
    return _read_numbers(path).reshape(-1, 3)


def read_png(path):
    """An 8-bit RGB PNG (as the picture writer makes them) as a (height, width, 3) array."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    out = np.zeros((height, stride), dtype=np.uint8)
    previous = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = np.frombuffer(raw, dtype=np.uint8, count=stride, offset=y * (stride + 1) + 1)
        line = line.astype(np.int32)
        row = np.zeros(stride, dtype=np.int32)
        for x in range(stride):
            a = row[x - 3] if x >= 3 else 0
            b = previous[x]
            c = previous[x - 3] if x >= 3 else 0
            if kind == 0:
                value = line[x]
            elif kind == 1:
                value = line[x] + a
            elif kind == 2:
                value = line[x] + b
            elif kind == 3:
                value = line[x] + (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                value = line[x] + predictor
            row[x] = value & 0xFF
        out[y] = row
        previous = row
    return out.reshape(height, width, 3)
