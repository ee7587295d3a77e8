#!/usr/bin/env bash
# Installs the Debian packages the engine builds against, when any is missing (SuiteSparse
# and GoogleTest for the engine tests alone).
set -euo pipefail
packages=(build-essential cmake ninja-build python3-venv python3-dev libcgal-dev libgmp-dev
          libmpfr-dev libsuitesparse-dev libpolyclipping-dev libtbb-dev libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0
install=(apt-get install -y -qq "${missing[@]}")
sudo=()
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "run as root, then run make again:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
