# Set-up, build and tests. `make demo` and `make test` do everything on a fresh machine.
PYTHON ?= python3
VENV   := .venv
PY     := $(VENV)/bin/python
CMAKE  := $(VENV)/bin/cmake
BUILD  := build/dev
ASAN   := build-asan
JOBS   ?= $(shell nproc)
export PYTHONPATH := $(CURDIR)/python

.PHONY: all deps venv develop build demo test test-py test-cxx test-cross check-aarch64 test-asan bench fuzz clean

all: build

deps:
	@bash scripts/deps.sh

# The Debian packages come first: without python3-venv the venv would have no pip.
$(VENV)/.stamp: requirements-dev.txt | deps
	@bash scripts/venv.sh $(PYTHON) $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-dev.txt
	@touch $@

# The package in development mode: a path file puts python/ on the venv's path, so
# its Python imports varnok from any folder and every in-place rebuild is seen at once.
develop: $(VENV)/.stamp
	@pth="$$($(PY) -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')/varnok-dev.pth"; \
	 [ "$$(cat "$$pth" 2>/dev/null)" = "$(CURDIR)/python" ] || echo "$(CURDIR)/python" > "$$pth"

venv: deps $(VENV)/.stamp develop

$(BUILD)/build.ninja: | venv
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DPython_EXECUTABLE=$(abspath $(PY)) \
	    -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) -DVARNOK_TESTS=ON

build: venv $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)

demo: build
	$(PY) examples/quickstart.py
	$(PY) examples/concrete.py
	$(PY) examples/design.py

test-py: build
	$(PY) -m pytest -n $(JOBS) -q tests

# The engine tests and the benchmark drivers are built only here, not by `make build`.
test-cxx: build
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target varnok_core_tests
	cd $(BUILD) && $(abspath $(VENV)/bin/ctest) --output-on-failure -j $(JOBS)

# The engine checked, not compiled to code, for aarch64 by Debian's cross compiler
# (g++-aarch64-linux-gnu; scripts/deps.sh leaves it out, 56 MB to fetch and 212 MB
# installed). The host's library headers stand in for the target's: they are searched
# after the cross compiler's own, so its C and C++ libraries come first.
CROSS_CXX ?= aarch64-linux-gnu-g++
check-aarch64:
	@command -v $(CROSS_CXX) >/dev/null || { echo "no $(CROSS_CXX): apt-get install g++-aarch64-linux-gnu" >&2; exit 1; }
	@find core -name '*.cpp' | sort | xargs -P $(JOBS) -n 1 $(CROSS_CXX) -std=c++20 -Wall -Wextra -Wno-psabi \
	    -I. -idirafter /usr/include -idirafter /usr/include/$(shell g++ -print-multiarch) -fsyntax-only
	@echo "the engine compiles for aarch64"

test-cross:
	@if command -v $(CROSS_CXX) >/dev/null; then $(MAKE) --no-print-directory check-aarch64; \
	 else echo "aarch64 compile check skipped: no $(CROSS_CXX)"; fi

# Every part runs even when an earlier one fails; the target fails if any did.
test: build
	@failed=""; \
	 $(MAKE) --no-print-directory test-py || failed="$$failed test-py"; \
	 $(MAKE) --no-print-directory test-cxx || failed="$$failed test-cxx"; \
	 $(MAKE) --no-print-directory test-cross || failed="$$failed test-cross"; \
	 if [ -n "$$failed" ]; then echo "failed:$$failed" >&2; exit 1; fi

# The engine and Python tests against an AddressSanitizer + UndefinedBehaviorSanitizer
# build. It needs the in-tree build too: the set-up test imports the checkout's module.
# Leaks count for the engine tests only; the interpreter keeps its own memory to the end.
test-asan: build
	$(CMAKE) -S . -B $(ASAN) -G Ninja -DPython_EXECUTABLE=$(abspath $(PY)) \
	    -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVARNOK_SANITIZE=ON -DVARNOK_TESTS=ON -DVARNOK_MODULE_DIR=$(abspath $(ASAN))/pkg/varnok
	$(CMAKE) --build $(ASAN) -j $(JOBS) --target all varnok_core_tests
	cd $(ASAN) && ASAN_OPTIONS=detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(abspath $(VENV)/bin/ctest) --output-on-failure -j $(JOBS)
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	PYTHONPATH=$(abspath $(ASAN))/pkg $(PY) -m pytest -q -p no:xdist -p no:cacheprovider tests

bench: build
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target varnok_bench_drivers
	@for f in benchmarks/*.py; do echo "== $$f"; $(PY) $$f || exit 1; done

# libFuzzer runs of the DXF and gmsh readers on into meshing and the warping solve,
# FUZZ_SECONDS each (not part of CI).
fuzz:
	bash tests/fuzz/run.sh

clean:
	rm -rf build $(ASAN) python/varnok/*.so
