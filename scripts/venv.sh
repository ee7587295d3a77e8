#!/usr/bin/env bash
# venv.sh PYTHON VENV: creates the virtual environment, or creates it again when it has
# no pip (one made before python3-venv was installed has none, and every later step
# would fail until it was deleted by hand).
set -euo pipefail
python=$1
venv=$2
if [ -x "$venv/bin/python" ] && "$venv/bin/python" -m pip --version >/dev/null 2>&1; then
  exit 0
fi
if [ -e "$venv" ]; then echo "$venv has no pip: creating it again"; fi
"$python" -m venv --clear "$venv"
