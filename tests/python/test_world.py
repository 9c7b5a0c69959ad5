"""A world of the Python package against trelvash-batch: the counts, marks, agents, pictures and
sessions of the same runs, the parameters and their checks, going to a step, the marks' view."""

import gc
import struct
from pathlib import Path

import numpy as np
import pytest

import trelvash
from conftest import read_agents, read_marks, read_png

# Runs as the batch runner's arguments and the same world's keywords and parameters.
RUNS = {
    "default world": ([], {}, {}),
    "small panel, coarse cells": (["--width", 120, "--height", 90, "--cell-size", 3,
                                   "--agents", 40], {"width": 120, "height": 90,
                                                     "cell_size": 3, "agents": 40}, {}),
    "roulette without diffusion": (["--rule", "roulette", "--no-diffuse", "--evaporate", "0.3",
                                    "--angle", 60, "--wiggle", 10],
                                   {}, {"rule": "roulette", "diffuse": False,
                                        "evaporate": "0.3", "angle": 60, "wiggle": 10}),
    "no agents": (["--agents", 0, "--cell-size", 10], {"agents": 0, "cell_size": 10}, {}),
    "many agents, one-pixel cells": (["--agents", 900, "--cell-size", 1, "--width", 150,
                                      "--height", 100, "--strength", 100, "--sniff", 0],
                                     {"agents": 900, "cell_size": 1, "width": 150,
                                      "height": 100}, {"strength": 100, "sniff": 0}),
}


@pytest.mark.parametrize("name", RUNS)
def test_a_world_runs_as_the_batch_runner_runs(batch, name):
    args, setup, params = RUNS[name]
    counts, files = batch.run("--seed", 77, "--steps", 150, *args,
                              files=("marks-out", "agents-out", "png"))
    world = trelvash.World(seed=77, **setup)
    world.params.update(params)
    stepped = np.concatenate([world.step(100), world.step(1), world.step(49)])
    assert stepped.dtype == np.int32
    np.testing.assert_array_equal(stepped, counts)
    assert world.step_count == 150
    np.testing.assert_array_equal(world.marks, read_marks(files["marks-out"]))
    agents = world.agents
    assert agents.dtype.names == ("x", "y", "heading")
    np.testing.assert_array_equal(
        np.column_stack([agents["x"], agents["y"], agents["heading"]]).reshape(-1, 3),
        read_agents(files["agents-out"]).reshape(-1, 3))
    # The same pixels as --png: the compressed pixels of our file are those of the batch
    # runner's (libpng, the same settings); only the text says another program.
    assert _idat(world._repr_png_()) == _idat(files["png"].read_bytes())
    picture = world.picture()
    assert picture.shape == (world.height, world.width, 3) and picture.dtype == np.uint8
    if world.width * world.height <= 120 * 90:
        np.testing.assert_array_equal(picture, read_png(files["png"]))


def _idat(png):
    out, pos = b"", 8
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        if kind == b"IDAT":
            out += png[pos + 8:pos + 8 + length]
        pos += 12 + length
    return out


def test_the_picture_is_the_one_the_batch_runner_writes(batch, tmp_path):
    _, files = batch.run("--seed", 3, "--steps", 40, "--width", 100, "--height", 80,
                         files=("png",))
    world = trelvash.World(3, width=100, height=80)
    world.step(40)
    np.testing.assert_array_equal(world.picture(), read_png(files["png"]))
    world.save_png(tmp_path / "saved.png")
    np.testing.assert_array_equal(read_png(tmp_path / "saved.png"), world.picture())


def test_a_clock_seed_is_shown_and_runs_again():
    world = trelvash.World(None, width=100, height=100)
    assert isinstance(world.seed, int) and 0 <= world.seed <= 4294967295
    again = trelvash.World(world.seed, width=100, height=100)
    np.testing.assert_array_equal(world.step(60), again.step(60))


def test_marks_are_a_read_only_view_of_the_live_field():
    world = trelvash.World(1)
    view = world.marks
    assert view.shape == world.shape == (58, 58) and view.dtype == np.int32
    assert not view.flags.writeable
    with pytest.raises(ValueError):
        view.flags.writeable = True
    with pytest.raises(ValueError):
        view[0, 0] = 5
    before = view.copy()
    world.step(20)
    # No copy: the old view shows the marks after the steps, and shares the new one's memory.
    assert not np.array_equal(view, before)
    np.testing.assert_array_equal(view, world.marks)
    assert np.shares_memory(view, world.marks)
    # Going back rebuilds the field in the same place.
    world.go_to(5)
    np.testing.assert_array_equal(view, world.marks)
    # The view keeps its world alive.
    del world
    gc.collect()
    assert view.sum() > 0


def test_set_mark_is_the_batch_runners_mark(batch):
    counts, files = batch.run("--seed", 9, "--steps", 30, "--mark", "3,4=900", "--mark",
                              "57,0=0", files=("marks-out",))
    world = trelvash.World(9)
    world.set_mark(3, 4, 900)
    world.set_mark(57, 0, 0)
    assert world.marks[4, 3] == 900 and world.marks[0, 57] == 0
    np.testing.assert_array_equal(world.step(30), counts)
    np.testing.assert_array_equal(world.marks, read_marks(files["marks-out"]))


def test_paint_and_erase_take_the_cell_under_the_pixel_as_the_mouse_does():
    world = trelvash.World(2, cell_size=7)
    assert world.paint(24, 10) == (3, 1)  # Round(24 / 7) = 3, Round(10 / 7) = 1
    assert world.marks[1, 3] == 255
    assert world.erase(24, 10) == (3, 1)
    assert world.marks[1, 3] == 1
    # Pixels that stand for no cell do nothing, as with the mouse.
    assert world.paint(403, 0) is None  # Round(403 / 7) = 58, past the last column
    assert world.paint(-4, 0) is None
    assert world.erase(0, 10**9) is None


def test_a_session_saved_replays_in_the_batch_runner_and_as_a_world(batch, tmp_path):
    world = trelvash.World(11, width=200, height=160)
    first = world.step(40)
    world.params.update(rule="roulette", evaporate=0.05)
    world.paint(50, 50)
    second = world.step(25)
    world.set_mark(10, 10, 4000)
    world.erase(51, 49)
    world.params["diffuse"] = False
    third = world.step(35)
    path = tmp_path / "run.session"
    world.save_session(path)
    assert world.session_text() == path.read_text()

    counts, files = batch.run("--replay", path, files=("marks-out", "agents-out", "png"))
    np.testing.assert_array_equal(np.concatenate([first, second, third]), counts)
    np.testing.assert_array_equal(world.marks, read_marks(files["marks-out"]))

    replayed = trelvash.World.replay(path)
    assert replayed.step_count == 100 and replayed.seed == 11
    np.testing.assert_array_equal(replayed.marks, world.marks)
    np.testing.assert_array_equal(replayed.agents, world.agents)
    np.testing.assert_array_equal(replayed.picture(), world.picture())
    assert replayed.params == world.params
    np.testing.assert_array_equal(replayed.step(30), world.step(30))


def test_go_to_is_the_replay_up_to_the_step(tmp_path):
    world = trelvash.World(21, width=150, height=150)
    world.step(300)
    fresh = trelvash.World(21, width=150, height=150)
    early = fresh.step(123)
    world.go_to(123)
    assert world.step_count == 123
    np.testing.assert_array_equal(world.marks, fresh.marks)
    np.testing.assert_array_equal(world.agents, fresh.agents)
    np.testing.assert_array_equal(world.picture(), fresh.picture())
    # On along the recorded steps, and past them.
    world.go_to(400)
    fresh.step(277)
    np.testing.assert_array_equal(world.marks, fresh.marks)
    assert early.size == 123


PARAMETER_CASES = {
    # name: (value given, what it reads back as)
    "angle": (30, 30),
    "wiggle": (np.int64(180), 180),
    "strength": (0, 0),
    "sniff": (100, 100),
    "visibility": (7, 7),
    "evaporate": ("0.25", 0.25),
    "rule": ("roulette", "roulette"),
    "diffuse": (False, False),
}


@pytest.mark.parametrize("name", PARAMETER_CASES)
def test_each_parameter_is_set_by_its_option_name(name):
    world = trelvash.World(4)
    given, shown = PARAMETER_CASES[name]
    world.params[name] = given
    assert world.params[name] == shown


def test_a_float_rate_is_read_as_its_decimal():
    # 0.13 as a float and as text are the same extended rate: the same run.
    a, b = trelvash.World(8), trelvash.World(8)
    a.params["evaporate"] = 0.07
    b.params["evaporate"] = "0.07"
    assert a.params.text("evaporate") == "0.07"
    np.testing.assert_array_equal(a.step(80), b.step(80))
    c = trelvash.World(8)
    c.params["evaporate"] = 1e-05
    assert c.params.text("evaporate") == "0.00001"


REFUSED_PARAMETERS = {
    "angle out of range": ({"angle": 181}, ["--angle", "181"]),
    "negative strength": ({"strength": -1}, ["--strength", "-1"]),
    "fractional sniff": ({"sniff": 2.5}, ["--sniff", "2.5"]),
    "rate above one": ({"evaporate": 1.5}, ["--evaporate", "1.5"]),
    "negative rate": ({"evaporate": -0.1}, ["--evaporate", "-0.1"]),
    "rate with an exponent": ({"evaporate": "1e-2"}, ["--evaporate", "1e-2"]),
    "rate not a number": ({"evaporate": float("nan")}, ["--evaporate", "nan"]),
    "unknown rule": ({"rule": "climb"}, ["--rule", "climb"]),
    "a bool for an angle": ({"angle": True}, ["--angle", "True"]),
    "wiggle out of range": ({"wiggle": 200}, ["--wiggle", "200"]),
}


@pytest.mark.parametrize("name", REFUSED_PARAMETERS)
def test_a_refused_parameter_has_the_batch_runners_message_and_changes_nothing(batch, name):
    values, args = REFUSED_PARAMETERS[name]
    world = trelvash.World(6)
    before = dict(world.params)
    with pytest.raises(ValueError) as refused:
        world.params.update({"wiggle": 12, **values})
    assert str(refused.value) == batch.error(*args)
    assert dict(world.params) == before


def test_other_parameter_errors():
    world = trelvash.World(6)
    with pytest.raises(ValueError, match="no run parameter 'speed'"):
        world.params["speed"] = 3
    with pytest.raises(ValueError, match="diffuse: 'yes' is neither True nor False"):
        world.params["diffuse"] = "yes"
    with pytest.raises(KeyError):
        world.params["speed"]


REFUSED_SETUPS = {
    "seed out of range": ({"seed": 2**32}, ["--seed", 4294967296]),
    "negative seed": ({"seed": -1}, ["--seed", -1]),
    "cell size 0": ({"seed": 1, "cell_size": 0}, ["--cell-size", 0]),
    "cell size 11": ({"seed": 1, "cell_size": 11}, ["--cell-size", 11]),
    "no panel": ({"seed": 1, "width": 0}, ["--width", 0]),
    "a panel without a cell": ({"seed": 1, "width": 3, "cell_size": 10},
                               ["--width", 3, "--cell-size", 10]),
    "agents beyond 32 bits": ({"seed": 1, "agents": 2**31}, ["--agents", 2**31]),
    "a fractional agent count": ({"seed": 1, "agents": 1.5}, ["--agents", "1.5"]),
}


@pytest.mark.parametrize("name", REFUSED_SETUPS)
def test_a_refused_setup_has_the_batch_runners_message(batch, name):
    keywords, args = REFUSED_SETUPS[name]
    with pytest.raises(ValueError) as refused:
        trelvash.World(**keywords)
    assert str(refused.value) == batch.error(*args)


def test_a_setup_beyond_the_memory_is_refused_before_it_is_built():
    with pytest.raises(MemoryError, match="Out of memory"):
        trelvash.World(1, cell_size=1, width=2**31 - 1, height=2**31 - 1)


CALL_ERRORS = {
    "steps out of range": (lambda w: w.step(2**31), ValueError,
                           "--steps: '2147483648' is out of range 0..2147483647"),
    "negative steps": (lambda w: w.step(-1), ValueError, "--steps: '-1' is out of range"),
    "a mark outside the grid": (lambda w: w.set_mark(58, 0, 5), ValueError, "--mark: "),
    "a negative mark": (lambda w: w.set_mark(1, 1, -5), ValueError, "VALUE is out of range"),
    "a step out of range": (lambda w: w.go_to(2**31), ValueError, "is no step"),
    "a step that is no number": (lambda w: w.go_to("5"), ValueError, "is no step"),
    "a pixel that is no number": (lambda w: w.paint(1.5, 2), ValueError, "x: 1.5 is not a whole"),
    "a pixel beyond 32 bits": (lambda w: w.erase(0, 2**40), ValueError, "y: .* out of range"),
    "a picture into a missing folder": (lambda w: w.save_png("/nonexistent/folder/x.png"),
                                        OSError, ""),
    "a session into a missing folder": (lambda w: w.save_session("/nonexistent/folder/x"),
                                        OSError, ""),
}


@pytest.mark.parametrize("name", CALL_ERRORS)
def test_a_refused_call_raises_and_leaves_the_world_as_it_was(name):
    call, kind, message = CALL_ERRORS[name]
    world = trelvash.World(13, width=60, height=60)
    world.step(5)
    before = (world.marks.copy(), world.agents, world.session_text())
    with pytest.raises(kind, match=message):
        call(world)
    np.testing.assert_array_equal(world.marks, before[0])
    np.testing.assert_array_equal(world.agents, before[1])
    assert world.session_text() == before[2]


def test_the_mark_error_is_the_batch_runners(batch):
    world = trelvash.World(1)
    with pytest.raises(ValueError) as refused:
        world.set_mark(58, 3, 5)
    assert str(refused.value) == batch.error("--mark", "58,3=5")


REPLAY_ERRORS = {
    "a missing file": (None, FileNotFoundError),
    "a folder": ("folder", IsADirectoryError),
    "a damaged file": ("{\"format\": \"trelvash-session\"\n", ValueError),
    "another format": ("{\"format\": \"other\", \"version\": 1}\n", ValueError),
}


@pytest.mark.parametrize("name", REPLAY_ERRORS)
def test_a_session_that_cannot_be_replayed(tmp_path, name):
    content, kind = REPLAY_ERRORS[name]
    path = tmp_path / "s.session"
    if content == "folder":
        path.mkdir()
    elif content is not None:
        path.write_text(content)
    with pytest.raises(kind) as refused:
        trelvash.World.replay(path)
    if kind is ValueError:
        assert str(refused.value).startswith(f"{path}:1: ")


def test_help_and_repr_describe_the_world():
    assert "trelvash-batch" in trelvash.World.__doc__
    for name in ("step", "marks", "agents", "picture", "go_to", "replay", "save_session",
                 "paint", "set_mark", "params"):
        assert getattr(trelvash.World, name).__doc__, name
    assert trelvash.run_experiment.__doc__
    stubs = Path(trelvash.__file__).with_name("__init__.pyi")
    assert "def step(self, n: int = 1)" in stubs.read_text()
    assert repr(trelvash.World(5)) == "<trelvash.World seed=5 step 0, 58 x 58 cells of 7 px>"


def _history(world):
    """Steps with parameter changes, paints and erasures between them; the counts."""
    counts = [world.step(30)]
    world.params.update(visibility=0, rule="roulette")
    world.paint(100, 100)
    world.erase(14, 14)
    counts.append(world.step(20))
    world.set_mark(3, 3, 70000)
    world.params["visibility"] = 50
    counts.append(world.step(25))
    return np.concatenate(counts)


@pytest.mark.parametrize("first_look", [None, 0, 30, 50])  # the step of the first look
def test_the_picture_is_made_whenever_it_is_first_looked_at(batch, tmp_path, first_look):
    # The picture is made at the first look, from the session: looked at first after the
    # setup, in the middle or only at the end, it is the batch runner's --png of the session.
    world = trelvash.World(17, width=200, height=160)
    if first_look == 0:
        world.picture()
    counts = [world.step(30)]
    if first_look == 30:
        world._repr_png_()
    world.params.update(visibility=0, rule="roulette")
    world.paint(100, 100)
    world.erase(14, 14)
    counts.append(world.step(20))
    if first_look == 50:
        world.save_png(tmp_path / "middle.png")
    world.set_mark(3, 3, 70000)
    world.params["visibility"] = 50
    counts.append(world.step(25))
    world.save_session(tmp_path / "s.session")
    replayed, files = batch.run("--replay", tmp_path / "s.session", files=("png",))
    np.testing.assert_array_equal(np.concatenate(counts), replayed)
    assert _idat(world._repr_png_()) == _idat(files["png"].read_bytes())


def test_a_first_look_after_going_back_keeps_the_recorded_future(tmp_path):
    world = trelvash.World(19, width=150, height=150)
    _history(world)
    world.go_to(40)
    world.params["strength"] = world.params["strength"]  # the same: still the recorded future
    fresh = trelvash.World(19, width=150, height=150)
    fresh_counts = _history(fresh)
    fresh.go_to(40)
    np.testing.assert_array_equal(world.picture(), fresh.picture())
    # On along the recorded steps: those of the history.
    np.testing.assert_array_equal(world.step(35), fresh_counts[40:])


def test_parameters_set_before_the_first_look_stay_set():
    world = trelvash.World(23, width=100, height=100)
    world.step(10)
    world.params.update(angle=90, evaporate="0.5")
    world.picture()
    assert world.params["angle"] == 90 and world.params.text("evaporate") == "0.5"
    other = trelvash.World(23, width=100, height=100)
    other.step(10)
    other.params.update(angle=90, evaporate="0.5")
    np.testing.assert_array_equal(world.step(40), other.step(40))


def test_one_worlds_parameters_given_to_another_keep_the_exact_rate():
    # A rate with more digits than a float holds reads back as a float, but passes on whole.
    a = trelvash.World(29, width=100, height=100)
    a.params.update(evaporate="0.123456789012345678901", angle=20)
    b = trelvash.World(29, width=100, height=100)
    b.params = a.params
    assert b.params.text("evaporate") == a.params.text("evaporate")
    assert dict(b.params) == dict(a.params)
    np.testing.assert_array_equal(a.step(50), b.step(50))


@pytest.mark.parametrize("change", ["set_mark", "paint", "erase", "params"])
def test_a_change_after_going_back_starts_a_new_branch(change):
    # After going back the steps follow the recorded ones; a mark or another parameter starts a
    # new branch: the world is then that of a run with the change made at that step.
    def make(world):
        {"set_mark": lambda: world.set_mark(20, 20, 5000),
         "paint": lambda: world.paint(140, 140),
         "erase": lambda: world.erase(70, 70),
         "params": lambda: world.params.update(angle=10)}[change]()

    world = trelvash.World(37, width=150, height=150)
    world.step(200)
    world.go_to(80)
    make(world)
    branch = world.step(50)
    fresh = trelvash.World(37, width=150, height=150)
    fresh.step(80)
    make(fresh)
    np.testing.assert_array_equal(branch, fresh.step(50))
    np.testing.assert_array_equal(world.marks, fresh.marks)


def test_a_picture_beyond_the_memory_is_refused_and_the_world_stays(tmp_path):
    # A replayed session's world whose grid fits but whose picture (two layers of 60000 x 60000
    # pixels) does not: the first look is refused before anything changes.
    path = tmp_path / "wide.session"
    path.write_text(
        '{"format":"trelvash-session","version":1}\n'
        '{"type":"setup","seed":1,"cell_size":10,"agents":0,"agents_failed":false,'
        '"panel_width":60000,"panel_height":60000}\n'
        '{"type":"end","steps":0}\n')
    world = trelvash.World.replay(path)
    assert world.shape == (6000, 6000)
    with pytest.raises(MemoryError, match="the picture of a 60000 x 60000 panel"):
        world.picture()
    assert world.session_text() == path.read_text()
    assert world.step(2).size == 2


def test_a_world_pickles_and_copies_as_it_stands():
    import copy
    import pickle

    world = trelvash.World(47, width=120, height=120)
    world.step(60)
    world.paint(30, 30)
    world.params.update(evaporate="0.123456789012345678901", rule="roulette")  # not yet used
    for twin in (pickle.loads(pickle.dumps(world)), copy.deepcopy(world)):
        assert twin.step_count == 60 and twin.seed == 47
        assert dict(twin.params) == dict(world.params)
        assert twin.params.text("evaporate") == world.params.text("evaporate")
        np.testing.assert_array_equal(twin.marks, world.marks)
        np.testing.assert_array_equal(twin.agents, world.agents)
        assert twin.session_text() == world.session_text()
    np.testing.assert_array_equal(twin.step(40), world.step(40))
    np.testing.assert_array_equal(twin.picture(), world.picture())
