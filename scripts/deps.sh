#!/usr/bin/env bash
# Installs the Debian packages the engine builds against, when any is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build python3-venv python3-dev libcgal-dev libgmp-dev
          libmpfr-dev libsuitesparse-dev libopenblas-dev libpolyclipping-dev libtbb-dev libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0
# libopenblas-dev goes in the same command as libsuitesparse-dev, or apt picks the
# slow reference BLAS.
install=(apt-get install -y -qq "${missing[@]}" libopenblas-dev)
sudo=()
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "run as root, then run make again:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]} libopenblas-dev" >&2
    exit 1
  fi
fi
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
