#!/usr/bin/env bash
# Installs the Python package trelvash, offline, with Debian's Python packages: installs what
# it needs from Debian first (scripts/deps.sh), makes a virtual environment that sees Debian's
# packages (numpy, pandas, Dask, Jupyter's kernel) and installs the package into it from this
# tree with pip, which builds the core and the module with CMake (no window).
#   bash scripts/python-install.sh [VENV]        (default: ./.venv)
# Then: VENV/bin/python, or VENV/bin/python -m ipykernel install --user --name trelvash for a
# notebook kernel. Given again, it rebuilds only what changed (build/python).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${PYTHON_PACKAGES[@]}"
venv=${1:-.venv}
# Debian's interpreter: another python3 earlier on the PATH does not see Debian's packages.
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-build-isolation --no-index .
# A Jupyter kernel of the environment, "Python (trelvash)", for the notebooks of
# examples/notebooks (Jupyter started from the environment lists it).
"$venv/bin/python" -Xfrozen_modules=off -m ipykernel install --sys-prefix --name trelvash --display-name "Python (trelvash)" >/dev/null
"$venv/bin/python" -c 'import trelvash; print("trelvash installed in '"$venv"'")'
