#!/usr/bin/env bash
# Installs the Debian packages the engine builds against, when any is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build libcgal-dev libgmp-dev libmpfr-dev
          libsuitesparse-dev libopenblas-dev libpolyclipping-dev libtbb-dev libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  # libopenblas-dev goes in the same command as libsuitesparse-dev, or apt picks
  # the slow reference BLAS.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" libopenblas-dev
fi
