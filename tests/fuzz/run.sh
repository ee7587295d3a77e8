#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the DXF and gmsh readers, which go on into
# meshing and the warping solve, and runs each for a bounded time (FUZZ_SECONDS,
# default 60). The engine is built once with clang and the sanitizers into
# build/fuzz/core. Installs clang when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${FUZZ_SECONDS:-60}"
jobs="${JOBS:-4}"
out=build/fuzz
cxx="${FUZZ_CXX:-clang++}"
if ! command -v "$cxx" >/dev/null || ! "$cxx" -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q /; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev
  cxx=clang++
fi
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined)
# The engine from the readers through meshing to the warping solve, compiled once
# for both harnesses.
sources=(core/cancel.cpp core/error.cpp core/format.cpp core/memory.cpp core/io/file.cpp core/io/numbers.cpp
         core/io/dxf_reader.cpp core/io/dxf.cpp core/io/gmsh.cpp core/geometry/*.cpp core/polygon/*.cpp
         core/ops/*.cpp core/mesh/*.cpp core/composite/conform.cpp core/fea/*.cpp core/linalg/*.cpp
         core/properties/*.cpp core/section/*.cpp)
mkdir -p "$out/obj"
for src in "${sources[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$out/obj/$(echo "$src" | tr / _).o" &
done
wait
libs=(-lpolyclipping -ltbb -lgmp -lmpfr)
for f in dxf gmsh; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "tests/fuzz/fuzz_$f.cpp" "$out"/obj/*.o "${libs[@]}" -o "$out/fuzz_$f"
done
python3 tests/fuzz/make_corpus.py "$out/corpus_dxf" "$out/corpus_gmsh"
for f in dxf gmsh; do
  echo "== fuzz_$f for ${seconds}s"
  "$out/fuzz_$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$out/crash_$f-" "$out/corpus_$f"
done
