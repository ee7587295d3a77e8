#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the DXF and gmsh readers and runs each for a
# bounded time (FUZZ_SECONDS, default 60). Installs clang when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${FUZZ_SECONDS:-60}"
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
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
common=(core/cancel.cpp core/error.cpp core/format.cpp core/io/file.cpp core/io/numbers.cpp)
"$cxx" "${flags[@]}" "${common[@]}" core/io/dxf_reader.cpp core/io/dxf.cpp core/geometry/geometry.cpp \
  core/polygon/clipping.cpp tests/fuzz/fuzz_dxf.cpp -lpolyclipping -ltbb -o "$out/fuzz_dxf"
"$cxx" "${flags[@]}" "${common[@]}" core/io/gmsh.cpp core/mesh/import.cpp core/mesh/measure.cpp \
  core/properties/records.cpp tests/fuzz/fuzz_gmsh.cpp -o "$out/fuzz_gmsh"
python3 tests/fuzz/make_corpus.py "$out/corpus_dxf" "$out/corpus_gmsh"
for f in dxf gmsh; do
  echo "== fuzz_$f for ${seconds}s"
  "$out/fuzz_$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/crash_$f-" "$out/corpus_$f"
done
