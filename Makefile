# The two commands: `make demo` and `make test` (README). Both install what is missing first.
SHELL := /bin/bash
VENV := .venv
PY := $(VENV)/bin/python
JOBS ?= $(shell nproc)
TEST_BUILD := build/tests
export PATH := $(abspath $(VENV))/bin:$(PATH)

.PHONY: setup build test test-cpp test-python demo bench clean

setup:
	@bash scripts/setup.sh

# Builds the abi3 wheel and installs it into the project venv (incremental: build/wheel).
build: setup
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --no-build-isolation --no-deps . 

# C++ tests and the test-only extension, in a separate build tree.
$(TEST_BUILD)/CMakeCache.txt: CMakeLists.txt
	@$(VENV)/bin/cmake -S . -B $(TEST_BUILD) -DTARVEX_TESTING=ON -DTARVEX_MODULE=OFF -DCMAKE_BUILD_TYPE=Release \
	  -DPython_EXECUTABLE=$(abspath $(PY)) >/dev/null

test-cpp: setup $(TEST_BUILD)/CMakeCache.txt
	@$(VENV)/bin/cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && $(abspath $(VENV))/bin/ctest --output-on-failure -j $(JOBS)

test-python: build test-cpp
	@PYTHONPATH=$(abspath $(TEST_BUILD))/python $(PY) -m pytest -q tests/python

test: test-cpp test-python

demo: build
	@mkdir -p out
	@$(PY) examples/demo.py

bench: build test-cpp
	@$(PY) -m pip install -q -r bench/requirements.txt
	@PYTHONPATH=$(abspath $(TEST_BUILD))/python $(PY) bench/run_all.py

clean:
	rm -rf build out
