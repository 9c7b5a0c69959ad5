"""Steps run without the GIL, and Ctrl+C stops a long call between two steps.

Each test waits for a condition that, once true, stays true (a world's step count only grows
within one call), never for a time."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import trelvash

FOREVER = 2**31 - 1  # steps that no test waits for: only an interruption ends the call


def _wait_until(condition):
    while not condition():
        time.sleep(0.001)


def _interrupt_when(condition):
    """A thread that sends this process SIGINT (what Ctrl+C sends) once `condition` holds."""
    def send():
        _wait_until(condition)
        os.kill(os.getpid(), signal.SIGINT)
    thread = threading.Thread(target=send, daemon=True)
    thread.start()
    return thread


def test_ctrl_c_stops_a_long_step_between_two_steps():
    world = trelvash.World(31)
    sender = _interrupt_when(lambda: world.step_count >= 3)
    with pytest.raises(KeyboardInterrupt):
        world.step(FOREVER)
    sender.join()
    stopped = world.step_count
    assert 3 <= stopped < FOREVER
    # The world stands at a whole step: it goes on as a run of that many steps does.
    fresh = trelvash.World(31)
    fresh.step(stopped)
    np.testing.assert_array_equal(world.marks, fresh.marks)
    np.testing.assert_array_equal(world.step(10), fresh.step(10))


def test_ctrl_c_stops_a_long_way_forward():
    world = trelvash.World(32)
    sender = _interrupt_when(lambda: world.step_count >= 200)
    with pytest.raises(KeyboardInterrupt):
        world.go_to(FOREVER)
    sender.join()
    fresh = trelvash.World(32)
    fresh.step(world.step_count)
    np.testing.assert_array_equal(world.marks, fresh.marks)


def test_two_threads_step_two_worlds_side_by_side():
    # The main thread steps one world until it is interrupted; meanwhile another thread, which
    # needs the GIL to run at all, sees it stepping, steps a world of its own through 150 whole
    # steps, and sees the first still stepping: both ran at once.
    main_world = trelvash.World(41)
    side_world = trelvash.World(42)
    seen = {}

    def side():
        _wait_until(lambda: main_world.step_count >= 1)
        seen["main before"] = main_world.step_count
        seen["side counts"] = side_world.step(150)
        seen["main after"] = main_world.step_count
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=side, daemon=True)
    thread.start()
    with pytest.raises(KeyboardInterrupt):
        main_world.step(FOREVER)
    thread.join()
    assert 1 <= seen["main before"] <= seen["main after"] < FOREVER
    # Neither world disturbed the other: each is the batch runner's run of its seed.
    np.testing.assert_array_equal(seen["side counts"], trelvash.World(42).step(150))
    again = trelvash.World(41)
    again.step(main_world.step_count)
    np.testing.assert_array_equal(main_world.marks, again.marks)


def test_one_world_from_two_threads_takes_one_call_at_a_time():
    world = trelvash.World(43)
    results = []
    threads = [threading.Thread(target=lambda: results.append(world.step(100)))
               for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert world.step_count == 200
    np.testing.assert_array_equal(np.sort(np.concatenate(results)),
                                  np.sort(trelvash.World(43).step(200)))


def test_ctrl_c_stops_an_experiment_and_leaves_no_half_written_run(tmp_path):
    out = tmp_path / "out"
    runs = out / "runs"
    # A run that never ends by itself: once its file is open under its temporary name, the
    # sweep is running it.
    sender = _interrupt_when(lambda: runs.is_dir() and any(runs.iterdir()))
    with pytest.raises(KeyboardInterrupt):
        trelvash.run_experiment({"steps": FOREVER, "fixed": {"width": 50, "height": 50}},
                                out=out, jobs=1)
    sender.join()
    assert list(runs.iterdir()) == []
    assert not (out / "runs.csv").exists()
