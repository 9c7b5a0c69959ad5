"""Experiments from Python against trelvash-sweep: the same tables byte for byte, from a file, a
dict and a Dask cluster of worker processes; the sweep's refusals as exceptions."""

import subprocess
from pathlib import Path

import pandas as pd
import pytest

import trelvash

EXPERIMENT = {
    "steps": 120,
    "repetitions": 2,
    "seed": 7,
    "record-every": 40,
    "fixed": {"cell-size": 5, "rule": "hill", "width": 150, "height": 120},
    "vary": {"evaporate": [0.1, 0.35], "agents": {"from": 50, "to": 150, "step": 100},
             "no-diffuse": [False, True]},
}


def _sweep(program, experiment, out):
    done = subprocess.run([program, "run", str(experiment), "--out", str(out), "--jobs", "2"],
                          capture_output=True, text=True)
    return done


@pytest.fixture(scope="module")
def reference(sweep_program, tmp_path_factory):
    """The sweep's own folder for EXPERIMENT, written as a file."""
    folder = tmp_path_factory.mktemp("reference")
    path = folder / "experiment.toml"
    path.write_text(trelvash.experiment_text(EXPERIMENT))
    done = _sweep(sweep_program, path, folder / "out")
    assert done.returncode == 0, done.stderr
    return path, folder / "out"


def _same_tables(out, reference_out, runs, steps):
    for name in ("runs.csv", "steps.csv"):
        assert (Path(out) / name).read_bytes() == (reference_out / name).read_bytes(), name
    pd.testing.assert_frame_equal(runs, pd.read_csv(reference_out / "runs.csv",
                                                    keep_default_na=False))
    pd.testing.assert_frame_equal(steps, pd.read_csv(reference_out / "steps.csv",
                                                     keep_default_na=False))


def test_the_text_of_a_dict_is_the_experiment_file():
    assert trelvash.experiment_text({"steps": 300, "fixed": {"cell-size": 5},
                                     "vary": {"evaporate": [0.1, 0.3]}}) == (
        "steps = 300\n\n[fixed]\ncell-size = 5\n\n[vary]\nevaporate = [0.1, 0.3]\n")


def test_a_dict_runs_as_the_sweep_runs_its_file(reference, tmp_path):
    _, reference_out = reference
    runs, steps = trelvash.run_experiment(EXPERIMENT, out=tmp_path / "out", jobs=3)
    _same_tables(tmp_path / "out", reference_out, runs, steps)
    assert len(runs) == 16 and len(steps) == 16 * 4
    assert list(runs.columns[:4]) == ["run", "combination", "repetition", "seed"]
    assert runs["command"][0].startswith("trelvash-batch ")
    # Given again, the folder is resumed: nothing to run, the same tables.
    again, _ = trelvash.run_experiment(EXPERIMENT, out=tmp_path / "out")
    pd.testing.assert_frame_equal(again, runs)


def test_a_file_runs_into_a_temporary_folder(reference):
    path, reference_out = reference
    runs, steps = trelvash.run_experiment(path)
    pd.testing.assert_frame_equal(runs, pd.read_csv(reference_out / "runs.csv",
                                                    keep_default_na=False))
    pd.testing.assert_frame_equal(steps, pd.read_csv(reference_out / "steps.csv",
                                                     keep_default_na=False))


def test_a_run_is_the_worlds_run(reference):
    # A run's last recorded count of marked cells is the count of a world set up alike.
    runs, steps = trelvash.run_experiment(EXPERIMENT)
    first = runs.iloc[0]
    world = trelvash.World(int(first["seed"]), agents=int(first["agents"]), cell_size=5,
                           width=150, height=120)
    world.params["evaporate"] = str(first["evaporate"])
    world.params["diffuse"] = not first["no-diffuse"]
    counts = world.step(120)
    last = steps[(steps["run"] == 0) & (steps["step"] == 119)]
    assert int(last["marked"].iloc[0]) == counts[119]


def test_a_dask_cluster_of_worker_processes_makes_the_same_tables(reference, sweep_program,
                                                                  tmp_path):
    from dask.distributed import Client, LocalCluster

    _, reference_out = reference
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        runs, steps = trelvash.run_experiment(EXPERIMENT, out=tmp_path / "out", client=client)
        assert len(client.scheduler_info()["workers"]) == 2
        _same_tables(tmp_path / "out", reference_out, runs, steps)
        # Given again, only the runs the folder lacks are run, as by the sweep.
        (tmp_path / "out" / "runs" / "run-000003.csv").unlink()
        (tmp_path / "out" / "runs" / "run-000011.csv").write_text("# cut short\n")
        kept = (tmp_path / "out" / "runs" / "run-000000.csv").stat().st_mtime_ns
        runs, steps = trelvash.run_experiment(EXPERIMENT, out=tmp_path / "out", client=client)
        assert (tmp_path / "out" / "runs" / "run-000000.csv").stat().st_mtime_ns == kept
    # The folder is the sweep's: its collect assembles the same tables from the run files.
    (tmp_path / "out" / "runs.csv").unlink()
    done = subprocess.run([sweep_program, "collect", str(tmp_path / "out")], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    _same_tables(tmp_path / "out", reference_out, runs, steps)


def _sweep_error(program, text, tmp_path):
    path = tmp_path / "bad.toml"
    path.write_text(text)
    done = _sweep(program, path, tmp_path / "bad-out")
    assert done.returncode == 2, done
    return path, done.stderr.strip().removeprefix("trelvash-sweep: ")


REFUSED = {
    "an unknown option": {"steps": 10, "vary": {"speed": [1, 2]}},
    "a value out of range": {"steps": 10, "vary": {"angle": [10, 200]}},
    "steps out of range": {"steps": 0},
    "an output option": {"steps": 10, "fixed": {"png": "x.png"}},
}


@pytest.mark.parametrize("name", REFUSED)
def test_a_refused_experiment_has_the_sweeps_message(sweep_program, tmp_path, name):
    text = trelvash.experiment_text(REFUSED[name])
    path, message = _sweep_error(sweep_program, text, tmp_path)
    with pytest.raises(ValueError) as refused:
        trelvash.run_experiment(path)
    assert str(refused.value) == message
    with pytest.raises(ValueError) as from_dict:
        trelvash.run_experiment(REFUSED[name])
    assert str(from_dict.value) == message.replace(str(path), "<dict>")


def test_folders_and_files_that_cannot_be_used(tmp_path):
    with pytest.raises(FileNotFoundError):
        trelvash.run_experiment(tmp_path / "missing.toml")
    a_file = tmp_path / "file"
    a_file.write_text("x")
    with pytest.raises(OSError, match="is not a folder"):
        trelvash.run_experiment({"steps": 5}, out=a_file)
    other = tmp_path / "other"
    trelvash.run_experiment({"steps": 5}, out=other)
    with pytest.raises(OSError, match="holds another experiment"):
        trelvash.run_experiment({"steps": 6}, out=other)
    with pytest.raises(ValueError, match="jobs: 0 is out of range 1..1024"):
        trelvash.run_experiment({"steps": 5}, jobs=0)
    with pytest.raises(ValueError, match="no value an experiment file can hold"):
        trelvash.run_experiment({"steps": object()})
