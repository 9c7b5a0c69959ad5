"""Designs and analyses from Python against trelvash-sweep: a sampled experiment's tables byte for
byte, its design and analyses value for value (and digit for digit), the analysis of any model's
values at a design's points, and the sweep's refusals as exceptions with its messages."""

import subprocess

import pandas as pd
import pytest

import trelvash

SOBOL = {
    "steps": 60,
    "repetitions": 2,
    "seed": 3,
    "record-every": 20,
    "fixed": {"cell-size": 5, "width": 100, "height": 80},
    "design": {"method": "sobol", "samples": 8, "seed": 7},
    "ranges": {"evaporate": {"from": 0.05, "to": 0.5}, "agents": {"from": 20, "to": 120}},
}

# A design of each sampled kind for a model of our own (no runs): three options.
RANGES = {"evaporate": {"from": 0.05, "to": 0.5}, "agents": {"from": 20, "to": 120},
          "sniff": {"from": 0, "to": 40}}
DESIGNS = {
    "sobol": {"method": "sobol", "samples": 16, "seed": 11},
    "morris": {"method": "morris", "samples": 6, "levels": 4, "seed": 5},
    "lhs": {"method": "lhs", "samples": 30, "seed": 2},
}


def _sweep(program, *args):
    return subprocess.run([program, *map(str, args)], capture_output=True, text=True)


def _read(path):
    return pd.read_csv(path, keep_default_na=False, na_values=["nan"], float_precision="round_trip")


def _as_written(frame):
    """The CSV text the sweep writes for an analysis: numbers with six significant digits."""
    lines = [",".join(frame.columns)]
    for row in frame.itertuples(index=False):
        lines.append(",".join(str(v) if isinstance(v, str) else "%.6g" % v for v in row))
    return "\n".join(lines) + "\n"


def _refusal(done):
    """What the sweep's analyse refused with, without its name."""
    assert done.returncode == 2, done
    return done.stderr.strip().removeprefix("trelvash-sweep: analyse: ")


@pytest.fixture(scope="module")
def sobol(sweep_program, tmp_path_factory):
    """The sweep's own folder for SOBOL, run from its file, and the same run from the dict."""
    folder = tmp_path_factory.mktemp("sobol")
    path = folder / "experiment.toml"
    path.write_text(trelvash.experiment_text(SOBOL))
    done = _sweep(sweep_program, "run", path, "--out", folder / "sweep", "--jobs", "2")
    assert done.returncode == 0, done.stderr
    tables = trelvash.run_experiment(SOBOL, out=folder / "python", jobs=3)
    return path, folder / "sweep", folder / "python", tables


def test_a_sobol_dict_runs_as_the_sweep_runs_its_file(sobol):
    _, sweep_out, python_out, (runs, steps) = sobol
    for name in ("runs.csv", "steps.csv"):
        assert (python_out / name).read_bytes() == (sweep_out / name).read_bytes(), name
    # 8 base samples of 2 + 2 points, 2 repetitions; the steps 0, 20, 40 and the last recorded.
    assert len(runs) == 8 * (2 + 2) * 2 and len(steps) == len(runs) * 4


@pytest.mark.parametrize("metric, step", [("largest", None), ("marked", 20), ("on_trail", 0)])
def test_a_folder_is_analysed_as_the_sweep_analyses_it(sobol, sweep_program, metric, step):
    _, sweep_out, python_out, _ = sobol
    args = ["analyse", sweep_out, "--metric", metric] + ([] if step is None else ["--step", step])
    done = _sweep(sweep_program, *args)
    assert done.returncode == 0, done.stderr
    written = sweep_out / f"analysis-{metric}.csv"
    analysis = trelvash.analyse(python_out, metric=metric, step=step)
    pd.testing.assert_frame_equal(analysis, _read(written), check_exact=True)
    assert _as_written(analysis) == written.read_text()
    assert list(analysis.columns) == ["parameter", "S1", "S1_low", "S1_high", "ST", "ST_low",
                                      "ST_high"]
    assert not (python_out / f"analysis-{metric}.csv").exists()  # nothing written


def test_the_design_is_the_sweeps(sobol, sweep_program, tmp_path):
    path = sobol[0]
    done = _sweep(sweep_program, "design", path, "--out", tmp_path / "design.csv")
    assert done.returncode == 0, done.stderr
    pd.testing.assert_frame_equal(trelvash.design(SOBOL), _read(tmp_path / "design.csv"),
                                  check_exact=True)
    pd.testing.assert_frame_equal(trelvash.design(path), _read(tmp_path / "design.csv"),
                                  check_exact=True)


def _model(design):
    """A model with an interaction and a curve, at the design's unit coordinates."""
    u = design[[c for c in design.columns if c.startswith("unit:")]].to_numpy()
    return 3 * u[:, 0] + u[:, 1] ** 2 + 2 * u[:, 0] * u[:, 2]


@pytest.mark.parametrize("method", DESIGNS)
def test_any_models_values_are_analysed_as_the_sweep_analyses_them(method, sweep_program,
                                                                   tmp_path):
    experiment = {"steps": 10, "design": DESIGNS[method], "ranges": RANGES}
    path = tmp_path / "experiment.toml"
    path.write_text(trelvash.experiment_text(experiment))
    assert _sweep(sweep_program, "design", path, "--out", tmp_path / "design.csv").returncode == 0
    design = trelvash.design(experiment)
    values = _model(design)
    pd.DataFrame({"point": design["point"], "y": values}).to_csv(tmp_path / "values.csv",
                                                                 index=False)
    done = _sweep(sweep_program, "analyse", "--design", tmp_path / "design.csv", "--values",
                  tmp_path / "values.csv", "--metric", "y", "--resamples", "200")
    assert done.returncode == 0, done.stderr
    written = tmp_path / "analysis-y.csv"
    expected = _read(written)
    # The files, the design's DataFrame with a sequence, and with a DataFrame of values.
    for given in [dict(design=tmp_path / "design.csv", values=tmp_path / "values.csv"),
                  dict(design=design, values=values),
                  dict(design=str(tmp_path / "design.csv"), values=pd.read_csv(
                      tmp_path / "values.csv"))]:
        analysis = trelvash.analyse(metric="y", resamples=200, **given)
        pd.testing.assert_frame_equal(analysis, expected, check_exact=True)
        assert _as_written(analysis) == written.read_text()


def test_the_sweeps_refusals_are_exceptions_with_its_messages(sobol, sweep_program, tmp_path):
    path, sweep_out, python_out, _ = sobol
    # The same refusal from the sweep and from Python.
    (tmp_path / "bad.csv").write_text("point,unit:evaporate\n0,zero\n")
    (tmp_path / "values.csv").write_text("x\n1\n")
    cases = [
        (["--metric", "speed"], dict(metric="speed"), ValueError),
        (["--metric", "largest", "--step", "30"], dict(metric="largest", step=30), ValueError),
    ]
    for args, kwargs, kind in cases:
        message = _refusal(_sweep(sweep_program, "analyse", sweep_out, *args))
        with pytest.raises(kind) as raised:
            trelvash.analyse(python_out, **kwargs)
        assert str(raised.value) == message
    design_cases = [
        (tmp_path / "bad.csv", tmp_path / "values.csv", "x"),
        (sweep_out / "runs.csv", tmp_path / "values.csv", "x"),
    ]
    good = tmp_path / "design.csv"
    assert _sweep(sweep_program, "design", path, "--out", good).returncode == 0
    design_cases += [(good, tmp_path / "values.csv", "y"),   # no column y
                     (good, tmp_path / "values.csv", "x")]   # one value for 32 points
    for design, values, metric in design_cases:
        message = _refusal(_sweep(sweep_program, "analyse", "--design", design, "--values",
                                  values, "--metric", metric))
        with pytest.raises(ValueError) as raised:
            trelvash.analyse(design=str(design), values=str(values), metric=metric)
        assert str(raised.value) == message
    # A folder whose experiment has not run, and none at all: OSError.
    unrun = tmp_path / "unrun"
    unrun.mkdir()
    (unrun / "experiment.toml").write_text(path.read_text())
    for folder in (unrun, tmp_path / "none"):
        message = _refusal(_sweep(sweep_program, "analyse", folder, "--metric", "largest"))
        with pytest.raises(OSError) as raised:
            trelvash.analyse(folder, metric="largest")
        assert str(raised.value) == message


@pytest.mark.parametrize("kwargs, message", [
    (dict(folder="x"), "no metric (the output to analyse)"),
    (dict(metric="largest"), "no folder (analyse(folder, metric=M), or design= and values=)"),
    (dict(folder="x", metric="y", design="d.csv", values="v.csv"),
     "a folder 'x' and design=; give one of them"),
    (dict(metric="y", design="d.csv"), "design= without values="),
    (dict(metric="y", values="v.csv"), "values= without design="),
    (dict(metric="y", design="d.csv", values="v.csv", step=3),
     "step= is for a folder, not for design="),
    (dict(folder="x", metric="largest", resamples=0), "resamples: 0 is out of range 1..100000"),
    (dict(folder="x", metric="largest", step=-1), "step: -1 is out of range 0..2147483647"),
    (dict(metric="y", design=5, values=[1.0]), "design: 5 is neither a CSV file's path nor a "
                                                "DataFrame"),
])
def test_arguments_that_do_not_go_together_are_refused(kwargs, message):
    with pytest.raises(ValueError) as raised:
        trelvash.analyse(**kwargs)
    assert str(raised.value) == message


def test_a_search_has_no_design(sweep_program, tmp_path):
    path = tmp_path / "search.toml"
    path.write_text("steps = 10\n\n[search]\nevaluations = 4\n\n[search.ranges]\n"
                    "evaporate = { from = 0.05, to = 0.5 }\n")
    done = _sweep(sweep_program, "design", path, "--out", tmp_path / "design.csv")
    assert done.returncode == 2, done
    with pytest.raises(ValueError) as raised:
        trelvash.design(path)
    assert str(raised.value) == done.stderr.strip().removeprefix("trelvash-sweep: design: ")
