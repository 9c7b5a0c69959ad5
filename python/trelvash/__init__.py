"""Trelvash as a library: the trail-forming agents of the window and of trelvash-batch, in Python.

A :class:`World` is the world the window drives, set up as ``trelvash-batch`` sets up its run
(the same defaults, the same checks, the same messages), and its runs are those of the batch
runner bit for bit: ``World(seed=5).step(1000)`` are the rows ``trelvash-batch --seed 5`` prints.
Its marks are a read-only numpy view of the live field, its agents a structured array, its
picture the pixels ``--png`` writes; it saves sessions that the window and ``--replay`` open,
and goes to any step of its history.

:func:`run_experiment` runs an experiment (a file or a dict with the file's keys) with
``trelvash-sweep``'s own runner, locally or as Dask tasks on a cluster, and returns its
tables as pandas DataFrames.

Bad values raise :class:`ValueError` with the batch runner's message, files that cannot be
read or written :class:`OSError`; Ctrl+C (:class:`KeyboardInterrupt`) stops a long call
between two steps.
"""

from __future__ import annotations

import decimal
import functools
import numbers
import os
import shutil
import tempfile
import uuid
from collections.abc import Iterator, Mapping, MutableMapping
from typing import Any, Optional, Union

import numpy as np

from . import _core

__all__ = [
    "World",
    "Params",
    "run_experiment",
    "experiment_text",
    "PARAMETER_NAMES",
    "AGENT_DTYPE",
]

#: The run parameters by the batch runner's option names, in its order.
PARAMETER_NAMES = ("angle", "wiggle", "strength", "sniff", "visibility", "evaporate", "rule",
                   "diffuse")

#: The dtype of :attr:`World.agents`: each agent's cell column, row and heading in degrees.
AGENT_DTYPE = np.dtype([("x", "<i4"), ("y", "<i4"), ("heading", "<i4")])

_MAX_STEP = 2147483647


def _text(value: Any) -> str:
    """A value as the text the batch runner reads: integers in decimal, reals as a plain decimal
    (the shortest that reads back to the same float), text as it is. Anything else is shown as
    Python shows it, and the option's reader refuses it with its own message."""
    if isinstance(value, str):
        return value
    if isinstance(value, (bool, np.bool_)):
        return str(bool(value))
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        shown = repr(float(value))
        if not np.isfinite(float(value)):
            return shown  # nan, inf: refused by the reader
        return format(decimal.Decimal(shown), "f")
    return repr(value)


def _whole(value: Any, what: str, low: int, high: int) -> int:
    """A whole number low..high (a pixel position, a cell): ValueError otherwise."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise ValueError(f"{what}: {value!r} is not a whole number")
    number = int(value)
    if not low <= number <= high:
        raise ValueError(f"{what}: {number} is out of range {low}..{high}")
    return number


class Params(MutableMapping):
    """The run parameters of a world, by the batch runner's option names.

    ``angle``, ``wiggle`` (degrees 0..180), ``strength``, ``sniff``, ``visibility`` (0..100),
    ``evaporate`` (0..1: a float, or a decimal string read into extended precision as
    ``--evaporate`` reads it), ``rule`` (``"hill"`` or ``"roulette"``) and ``diffuse`` (bool).
    Each value is checked as the batch runner checks its option; a refused one raises
    ValueError with its message and changes nothing. Changes take effect from the next step
    and are recorded in the world's session. ``evaporate`` reads back as the float nearest to
    the rate; :meth:`text` gives the exact decimal.

    >>> world.params["evaporate"] = "0.25"
    >>> world.params.update(angle=30, rule="roulette")
    """

    __slots__ = ("_world",)

    def __init__(self, world: "World") -> None:
        self._world = world

    def _all(self) -> dict:
        values = self._world._core.params()
        values["evaporate"] = float(values["evaporate"])
        return values

    def _rate_text(self) -> str:
        # The shortest decimal that reads back as the rate, in plain notation as --evaporate
        # takes it.
        return format(decimal.Decimal(self._world._core.params()["evaporate"]), "f")

    def __getitem__(self, name: str) -> Any:
        values = self._all()
        if name not in values:
            raise KeyError(name)
        return values[name]

    def __setitem__(self, name: str, value: Any) -> None:
        self.update({name: value})

    def __delitem__(self, name: str) -> None:
        raise TypeError("a run parameter cannot be removed, only set")

    def __iter__(self) -> Iterator[str]:
        return iter(PARAMETER_NAMES)

    def __len__(self) -> int:
        return len(PARAMETER_NAMES)

    def update(self, other: Any = (), /, **values: Any) -> None:  # type: ignore[override]
        """Sets several parameters at once: all of them, or none when one is refused."""
        if isinstance(other, Params):
            # Another world's parameters as they are, the rate by its exact decimal.
            other = other._world._core.params()
        given = dict(other, **values)
        texts = {}
        for name, value in given.items():
            if name == "diffuse":
                if not isinstance(value, (bool, np.bool_)):
                    raise ValueError(f"diffuse: {value!r} is neither True nor False")
                texts[name] = bool(value)
            else:
                texts[name] = _text(value)
        self._world._core.set_params(texts)

    def text(self, name: str) -> str:
        """The parameter as the batch runner's option would be written: ``"0.13"``, ``"hill"``."""
        if name == "evaporate":
            return self._rate_text()
        value = self._world._core.params()[name]
        if isinstance(value, bool):
            return "on" if value else "off"
        return str(value)

    def __repr__(self) -> str:
        return f"Params({self._all()!r})"


class World:
    """A world of agents on a toroidal grid, as the window and ``trelvash-batch`` run it.

    ``World(seed, agents=175, cell_size=7, width=404, height=404)`` sets it up as
    ``trelvash-batch --seed SEED --agents N --cell-size N --width PX --height PX`` does, with
    the same checks and messages (ValueError): ``seed`` a whole number 0..4294967295, or None
    for a seed from the clock (then read it from :attr:`seed`); a panel of width x height
    pixels in cells of ``cell_size`` pixels (1..10); ``agents`` 0 or less gives none.

    The run parameters start at the window's defaults; change them with :attr:`params`.
    :meth:`step` runs steps, :attr:`marks` and :attr:`agents` show the field, :meth:`picture`
    the pixels the window shows. A world is safe to use from several threads (one call at a
    time); two worlds step side by side in two threads, as steps run without the GIL.
    """

    __slots__ = ("_core", "__weakref__")

    def __init__(self, seed: Optional[int], agents: int = 175, cell_size: int = 7,
                 width: int = 404, height: int = 404) -> None:
        self._core = _core.World(None if seed is None else _text(seed), _text(agents),
                                 _text(cell_size), _text(width), _text(height))

    @classmethod
    def replay(cls, path: Union[str, os.PathLike]) -> "World":
        """The world at the end of a saved session (the window's or :meth:`save_session`'s), as
        ``trelvash-batch --replay PATH`` rebuilds it: the same marks, agents, picture and
        counts. Its history is the session's, so :meth:`go_to` reaches any step of it.
        OSError when the file cannot be read, ValueError naming the line of a damaged one."""
        world = cls.__new__(cls)
        world._core = _core.World.replay(os.fsdecode(path))
        return world

    def __reduce__(self):
        # A world is pickled (and copied) as its session and the parameters of its next step:
        # the copy is the world as it stands, rebuilt exactly, with its history up to now (a
        # recorded future after going back is not kept). So worlds travel to Dask workers.
        return (_from_session, (self.session_text(), self._core.params()))

    # --- parameters --------------------------------------------------------------------------

    @property
    def params(self) -> Params:
        """The run parameters by the batch runner's option names (see :class:`Params`).
        Assign a mapping to set several at once: ``world.params = {"angle": 30}``."""
        return Params(self)

    @params.setter
    def params(self, values: Mapping[str, Any]) -> None:
        Params(self).update(values)

    # --- running -----------------------------------------------------------------------------

    def step(self, n: int = 1) -> np.ndarray:
        """Runs n steps (0..2147483647, as ``--steps``) and returns their counts of marked cells
        as an int32 array: the column ``marked`` of the rows trelvash-batch prints for them.

        The steps run in C++ without the GIL, so other threads go on meanwhile. Ctrl+C raises
        KeyboardInterrupt between two steps; the world keeps the steps made (see
        :attr:`step_count`)."""
        return self._core.step(_text(n))

    @property
    def step_count(self) -> int:
        """Steps since the setup (the window's step counter)."""
        return self._core.step_count

    @property
    def seed(self) -> Optional[int]:
        """The seed the agents were placed from: the one given, or the clock's."""
        return self._core.seed

    def go_to(self, step: int) -> None:
        """Puts the world at step ``step`` (0..2147483647) of its history, exactly as a replay
        of its session up to there: back from the recorded session (from the nearest
        checkpoint), forward by running on. Going back keeps the later steps as a recorded
        future that the next steps follow, until a mark or a parameter change starts a new
        branch, as in the window. ValueError for a step out of range; Ctrl+C stops a long
        way forward between two steps."""
        if isinstance(step, (bool, np.bool_)) or not isinstance(step, numbers.Integral):
            raise ValueError(f"{step!r} is no step: a step is a whole number from 0 to {_MAX_STEP}")
        self._core.go_to(str(int(step)))

    # --- the field ---------------------------------------------------------------------------

    @property
    def shape(self) -> tuple:
        """(rows, columns) of the grid."""
        return (self._core.rows, self._core.cols)

    @property
    def cell_size(self) -> int:
        """The side of a cell in pixels."""
        return self._core.cell_size

    @property
    def width(self) -> int:
        """The panel's width in pixels (the picture's)."""
        return self._core.width

    @property
    def height(self) -> int:
        """The panel's height in pixels."""
        return self._core.height

    @property
    def marks(self) -> np.ndarray:
        """The live marks as a read-only int32 numpy array of shape (rows, columns), indexed
        ``marks[y, x]``: a view of the world's own field, no copy. It follows the world as it
        steps; take ``marks.copy()`` to keep a moment."""
        return np.asarray(self._core.marks_buffer())

    def set_mark(self, x: int, y: int, value: int) -> None:
        """Sets the mark of cell (x, y) (column, row) to ``value`` (0..2147483647), as
        ``--mark X,Y=VALUE`` does: the session records it, the picture shows it from the next
        step on. ValueError, with the batch runner's message, for a cell outside the grid or a
        value out of range."""
        self._core.set_mark(f"{_text(x)},{_text(y)}={_text(value)}")

    def paint(self, x: int, y: int) -> Optional[tuple]:
        """Paints the cell under the panel pixel (x, y) with 255, as the left mouse button does.
        Returns the cell (column, row), or None when the pixel stands for no cell (nothing is
        done then, as with the mouse)."""
        return self._core.touch(_whole(x, "x", -2**31, 2**31 - 1),
                                _whole(y, "y", -2**31, 2**31 - 1), True)

    def erase(self, x: int, y: int) -> Optional[tuple]:
        """Erases the cell under the panel pixel (x, y) to 1, as the right mouse button does
        (the picture repaints it at once). Returns the cell, or None as :meth:`paint`."""
        return self._core.touch(_whole(x, "x", -2**31, 2**31 - 1),
                                _whole(y, "y", -2**31, 2**31 - 1), False)

    @property
    def agents(self) -> np.ndarray:
        """The agents in list order as a structured array with the fields ``x``, ``y`` (their
        cell) and ``heading`` (degrees, clockwise from +x): the lines of ``--agents-out``.
        A copy: it keeps the moment it was taken."""
        return self._core.agents().view(AGENT_DTYPE)

    # --- pictures and files ------------------------------------------------------------------

    def picture(self) -> np.ndarray:
        """The field as the window shows it: a uint8 array (height, width, 3) of red, green and
        blue, exactly the pixels ``--png`` writes. Like the window, it shows the world as it
        stood at the start of the latest step."""
        return self._core.picture()

    def _repr_png_(self) -> bytes:
        """The picture as PNG, so that a notebook shows a world by itself."""
        return self._core.png()

    def save_png(self, path: Union[str, os.PathLike]) -> None:
        """Saves the picture as a PNG file whose text says the seed, the step and the
        parameters, written whole or not at all. OSError when it cannot be written."""
        self._core.save_png(os.fsdecode(path))

    def save_session(self, path: Union[str, os.PathLike]) -> None:
        """Saves the session since the setup (the setup, every parameter change and mark, the
        step count) as the window saves it, for :meth:`replay`, the window and
        ``trelvash-batch --replay``. OSError when it cannot be written."""
        self._core.save_session(os.fsdecode(path))

    def session_text(self) -> str:
        """The session file's text, as :meth:`save_session` would write it."""
        return self._core.session_text()

    def __repr__(self) -> str:
        rows, cols = self.shape
        return (f"<trelvash.World seed={self.seed} step {self.step_count}, {cols} x {rows} "
                f"cells of {self.cell_size} px>")


def _from_session(text: str, params: dict) -> World:
    """The world a pickled World stands for (World.__reduce__)."""
    world = World.__new__(World)
    world._core = _core.World.from_session_text(text, "<pickled world>")
    world.params.update(params)
    return world


# --- experiments ------------------------------------------------------------------------------

def _toml_key(key: str) -> str:
    if key and all(c.isascii() and (c.isalnum() or c in "-_") for c in key):
        return key
    return _toml_string(key)


def _toml_string(text: str) -> str:
    out = ['"']
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append(f"\\u{ord(c):04x}")
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def _toml_value(value: Any) -> str:
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        shown = repr(float(value))
        if shown in ("nan", "inf", "-inf"):
            return shown
        return shown if any(c in shown for c in ".en") else shown + ".0"
    if isinstance(value, str):
        return _toml_string(value)
    if isinstance(value, Mapping):
        return "{ " + ", ".join(f"{_toml_key(str(k))} = {_toml_value(v)}"
                                for k, v in value.items()) + " }"
    if isinstance(value, (list, tuple, np.ndarray, range)):
        return "[" + ", ".join(_toml_value(v) for v in value) + "]"
    raise ValueError(f"{value!r} is no value an experiment file can hold")


def experiment_text(experiment: Mapping[str, Any]) -> str:
    """The experiment file (TOML) a dict stands for: its top-level keys (``steps``,
    ``repetitions``, ``seed``, ``record-every``, ...) first, then each table (``fixed``,
    ``vary``, ...) as ``[table]`` with its keys in order. Lists become arrays and dicts
    inline tables (``{"from": 100, "to": 800, "step": 100}``). This is the text
    :func:`run_experiment` checks and stores in the folder; the line numbers of its messages
    count in it."""
    lines = []
    tables = []
    for key, value in experiment.items():
        if isinstance(value, Mapping):
            tables.append((key, value))
        else:
            lines.append(f"{_toml_key(str(key))} = {_toml_value(value)}")
    for key, table in tables:
        lines.append("")
        lines.append(f"[{_toml_key(str(key))}]")
        for name, value in table.items():
            lines.append(f"{_toml_key(str(name))} = {_toml_value(value)}")
    return "\n".join(lines) + "\n"


@functools.lru_cache(maxsize=8)
def _parsed(text: str, path: str) -> "_core.Experiment":
    return _core.Experiment.parse(text, path)


def _run_file(text: str, path: str, run: int) -> str:
    """One run of an experiment, on whichever process runs it (a Dask worker): the text of its
    run file, made by the sweep's own run."""
    return _parsed(text, path).run_file(int(run))


def _read_tables(out: str):
    import pandas as pd

    def read(name: str):
        # Every field as the sweep wrote it: no text taken for a missing value.
        return pd.read_csv(os.path.join(out, name), keep_default_na=False)

    return read("runs.csv"), read("steps.csv")


def run_experiment(experiment: Union[str, os.PathLike, Mapping[str, Any]], out: Optional[
        Union[str, os.PathLike]] = None, jobs: Optional[int] = None, client: Any = None):
    """Runs an experiment as ``trelvash-sweep run EXPERIMENT --out OUT --jobs JOBS`` does and
    returns its two tables as pandas DataFrames ``(runs, steps)``: the rows of ``runs.csv``
    (one per run: its place, seed, options, the last step's metrics, its batch command) and of
    ``steps.csv`` (one per run and recorded step).

    ``experiment`` is an experiment file's path, or a dict with the file's keys and tables::

        {"steps": 300, "fixed": {"cell-size": 5}, "vary": {"evaporate": [0.1, 0.3]}}

    (see :func:`experiment_text`), with any design the sweep has. ``out`` is the experiment
    folder (kept, and resumed when given again, as the sweep's); None: a temporary folder,
    removed once the tables are read. ``jobs`` runs at a time (None: one per core).

    With ``client`` (a ``dask.distributed.Client``) each run is a Dask task on that cluster's
    workers (which need this package installed), the run files are written here as their
    results come in, and the tables are assembled from them by the sweep's own code: the same
    bytes as a local sweep. ``jobs`` does not apply then.

    ValueError for an experiment the sweep refuses (its one-line message, naming file, line and
    key), OSError for a folder it cannot use, KeyboardInterrupt on Ctrl+C (the finished runs stay
    in ``out``; the same call again runs the others).
    """
    if isinstance(experiment, Mapping):
        text = experiment_text(experiment)
        parsed = _core.Experiment.parse(text, "<dict>")
    else:
        path = os.fsdecode(experiment)
        with open(path, "rb"):
            pass  # OSError for a file that cannot be opened, as Python says it
        parsed = _core.Experiment.read(path)
    if jobs is not None:
        jobs = _whole(jobs, "jobs", 1, 1024)
    temporary = out is None
    folder = tempfile.mkdtemp(prefix="trelvash-experiment-") if temporary else os.fsdecode(out)
    if folder == "":
        raise ValueError("out: '' is no folder")
    try:
        if client is None:
            parsed.run_sweep(folder, jobs or 0)
        else:
            _run_on_dask(parsed, folder, client)
        return _read_tables(folder)
    finally:
        if temporary:
            shutil.rmtree(folder, ignore_errors=True)


def _run_on_dask(parsed: "_core.Experiment", folder: str, client: Any) -> None:
    from dask.distributed import as_completed

    sweep = _core.RemoteSweep(parsed, folder)
    futures = []
    try:
        pending = sweep.pending()
        text, path = parsed.text, parsed.path
        call = uuid.uuid4().hex  # keys of this call's tasks alone
        futures = [client.submit(_run_file, text, path, run, key=f"trelvash-run-{run}-{call}",
                                 pure=False) for run in pending]
        runs = {future.key: run for future, run in zip(futures, pending)}
        for future, run_text in as_completed(futures, with_results=True):
            sweep.commit(runs[future.key], run_text)
        sweep.collect()
    finally:
        for future in futures:
            future.cancel()
        sweep.release()
