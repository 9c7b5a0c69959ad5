"""The Python module's steps against the batch runner's, side by side on the default world, and
the cost of the marks' view.

    python bench/python_speed.py TRELVASH_BATCH [STEPS] [ROUNDS]

Each round runs STEPS steps (default 200,000) of the default world with seed 1 both ways, in
turn: `trelvash-batch --seed 1 --steps STEPS` with its rows going to /dev/null (the process's
whole time, its start and setup included), and `trelvash.World(1).step(STEPS)` in this process
(the setup included). It prints each round's times and the medians' ratio; then the same with
the picture made at every step (--png, and a world looked at before it steps). Then the time of
`world.marks` on a small and on a large grid: a view costs the same whatever the grid's size.
"""

import os
import statistics
import tempfile
import subprocess
import sys
import time

import trelvash


def batch_seconds(program, steps, png=None):
    start = time.perf_counter()
    subprocess.run([program, "--seed", "1", "--steps", str(steps)] +
                   (["--png", png] if png else []), stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def module_seconds(steps, looked=False):
    start = time.perf_counter()
    world = trelvash.World(1)
    if looked:
        world.picture()  # from here on the picture is made as the world steps
    counts = world.step(steps)
    if looked:
        world.save_png(os.devnull)
    seconds = time.perf_counter() - start
    assert counts.size == steps
    return seconds


def marks_seconds(world, times=10000):
    start = time.perf_counter()
    for _ in range(times):
        world.marks
    return (time.perf_counter() - start) / times


def main():
    program = sys.argv[1]
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    batch, module = [], []
    for r in range(rounds):
        batch.append(batch_seconds(program, steps))
        module.append(module_seconds(steps))
        print(f"round {r + 1}: trelvash-batch {batch[-1]:.3f} s, World.step {module[-1]:.3f} s")
    b, m = statistics.median(batch), statistics.median(module)
    print(f"median of {rounds}: trelvash-batch {b:.3f} s ({steps / b:,.0f} steps/s), "
          f"World.step {m:.3f} s ({steps / m:,.0f} steps/s): the module takes "
          f"{100 * (m / b - 1):+.1f} %")
    # With the picture: the batch runner's --png against a world looked at before it steps.
    pictured_batch, pictured = [], []
    with tempfile.TemporaryDirectory() as folder:
        for r in range(rounds):
            pictured_batch.append(batch_seconds(program, steps, os.path.join(folder, "x.png")))
            pictured.append(module_seconds(steps, looked=True))
    b, m = statistics.median(pictured_batch), statistics.median(pictured)
    print(f"with the picture, median of {rounds}: trelvash-batch --png {b:.3f} s, World.step "
          f"after a look {m:.3f} s: the module takes {100 * (m / b - 1):+.1f} %")
    small = trelvash.World(1, width=50, height=50)
    large = trelvash.World(1, cell_size=1, width=4000, height=4000, agents=0)
    print(f"world.marks: {marks_seconds(small) * 1e6:.2f} us on {small.shape}, "
          f"{marks_seconds(large) * 1e6:.2f} us on {large.shape} "
          f"({large.marks.nbytes / 2**20:.0f} MiB, no copy)")


if __name__ == "__main__":
    main()
