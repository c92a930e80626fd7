# The two commands: `make demo` and `make test` (README). Both install what is missing first.
SHELL := /bin/bash
VENV := .venv
PY := $(VENV)/bin/python
JOBS ?= $(shell nproc)
# 1: a compiler warning in the engine's own code (src/) fails `build` (CI sets it).
WERROR ?= 0
TEST_BUILD := build/tests
SAN_BUILD := build/sanitize
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 60
# libfuzzer (clang from Debian, installed by `scripts/setup.sh fuzz`) or driver (our own, g++,
# in the sanitizer tree)
FUZZ_ENGINE ?= libfuzzer
export PATH := $(abspath $(VENV))/bin:$(PATH)

.PHONY: setup build test check-layers test-cpp test-python sanitize fuzz demo bench bench-kernels bench-render release clean

setup:
	@bash scripts/setup.sh

# One release tree (build/tests) compiles the engine once, with the wheel's flags, and links the
# extension, the C++ tests and the test-only extension against it: `build` installs the abi3
# wheel from it into the project venv, `test-cpp` runs ctest on it, `release` packages it.
# (`pip install .` on its own builds in build/wheel and leaves this tree alone.)
build: setup
	@bash scripts/build.sh $(TEST_BUILD) $(JOBS) $(WERROR)

test-cpp: build
	@echo "test-cpp: ctest in $(TEST_BUILD)"
	@cd $(TEST_BUILD) && $(abspath $(VENV))/bin/ctest --output-on-failure -j $(JOBS)

# (--dist worksteal: a worker that runs out takes tests queued for another, so the long tests
# left at the end share the processors)
test-python: build test-cpp
	@echo "test-python: pytest tests/python"
	@PYTHONPATH=$(abspath $(TEST_BUILD))/python $(PY) -m pytest -q -n $(JOBS) --dist worksteal tests/python

# The folders layer as ARCHITECTURE.md says (a file includes only its folder and those below it).
check-layers:
	@python3 scripts/check_layers.py

test: check-layers test-cpp test-python

# Everything once more with AddressSanitizer and UndefinedBehaviorSanitizer, in its own
# tree: the engine, the C++ tests, the fuzz seeds (through our driver), the extension and the
# test extension (the tests' own code under AddressSanitizer alone: CMakeLists.txt); then ctest
# and the whole pytest suite on the sanitized extension. Any report fails the run.
# (Ninja, as the release tree: a library's objects compile while the libraries below it still
# build, where make's generator builds one library after another; a tree configured for make
# before is started afresh.)
# (-Og: the sanitizers check the same operations at any level; -Og compiles in about four fifths
# of -O1's time, and the tests then run a few per cent slower.)
$(SAN_BUILD)/CMakeCache.txt: CMakeLists.txt Makefile
	@echo "sanitize: configuring $(SAN_BUILD)"
	@if [ -f $@ ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$$' $@; then rm -rf $(SAN_BUILD); fi
	@$(VENV)/bin/cmake -S . -B $(SAN_BUILD) -G Ninja -DTARVEX_TESTING=ON -DTARVEX_MODULE=ON -DTARVEX_SANITIZE=ON \
	  -DTARVEX_FUZZ=driver -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" \
	  -DSKBUILD_SABI_COMPONENT=Development.SABIModule -DPython_EXECUTABLE=$(abspath $(PY)) >/dev/null

# (`build` first: the suite also checks the installed wheel's metadata.)
sanitize: build $(SAN_BUILD)/CMakeCache.txt
	@echo "sanitize: compiling everything in $(SAN_BUILD) with the sanitizers"
	@$(VENV)/bin/cmake --build $(SAN_BUILD) -j $(JOBS)
	@echo "sanitize: ctest and pytest on the sanitized build"
	@bash scripts/sanitize.sh $(SAN_BUILD) $(JOBS)

# Each fuzz target for FUZZ_SECONDS (default 60) from its seeds; findings go to
# <tree>/artifacts, new inputs to <tree>/corpus (the committed seeds stay as they are). The
# driver engine uses the targets of the sanitizer tree: after `make sanitize` it builds nothing.
fuzz: setup $(SAN_BUILD)/CMakeCache.txt
	@bash scripts/fuzz.sh $(FUZZ_ENGINE) $(FUZZ_BUILD) $(SAN_BUILD) $(FUZZ_SECONDS) $(JOBS)

demo: build
	@mkdir -p out
	@$(PY) examples/demo.py

bench: build test-cpp
	@bash scripts/setup.sh bench
	@PYTHONPATH=$(abspath $(TEST_BUILD))/python $(PY) bench/run_all.py

# The transform and statistics kernels beside Polars, DuckDB, numpy, scipy and scikit-learn, in
# one run: the single-thread kernels, then the ones on the worker pool.
bench-kernels: build test-cpp
	@bash scripts/setup.sh bench
	@PYTHONPATH=$(abspath $(TEST_BUILD))/python $(PY) bench/bench_kernels_peers.py
	@PYTHONPATH=$(abspath $(TEST_BUILD))/python $(PY) bench/bench_kernels_parallel.py

# The render road at scale beside matplotlib, with the memory each call adds.
bench-render: build
	@bash scripts/setup.sh bench
	@$(PY) bench/bench_render_peers.py

# The abi3 wheel repaired into a manylinux wheel that carries its libraries (build/dist), then
# checked: every library outside the manylinux policy resolves from inside the wheel, none is a
# display library, and the wheel installed into a fresh venv renders a chart to SVG and PNG, then
# the same bytes in a bare root file system of this distribution (debootstrap minbase with
# python3 only; made once and kept in ~/.cache/tarvex, as is the engine's cairo).
release: setup
	@bash scripts/setup.sh release
	@bash scripts/release.sh $(TEST_BUILD) $(JOBS) $(WERROR)

# (the cache of the engine's cairo and of the bare root, ~/.cache/tarvex or TARVEX_CACHE, stays)
clean:
	rm -rf build out
