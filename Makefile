# Wraps the CMake presets. `make run` builds the program and writes the example decks into
# out/; `make test` builds and runs the whole suite with both compilers. Each target first
# installs the Debian packages it needs and lacks (.ci/setup holds the list).
.PHONY: all run install test test-gcc test-clang asan bench fuzz package clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
SETUP = bash .ci/setup

all:
	@$(SETUP) build
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target njdeck

run: all
	rm -rf out && mkdir -p out
	cd out && ../build/release/src/njdeck < ../examples/materials.txt
	@echo "The decks are in out/; the program is build/release/src/njdeck."
	@ls out

# bin/njdeck and the manual under PREFIX; a user without root gives PREFIX=~/.local.
install: all
	cmake --install build/release --prefix $(PREFIX)

# CTEST_ARGS goes to ctest as it stands: CTEST_ARGS='-LE slurm' leaves out the tests that
# start Slurm's daemons.
CTEST_ARGS ?=

test: test-gcc test-clang

test-gcc:
	@$(SETUP) test
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug $(CTEST_ARGS)

test-clang:
	@$(SETUP) test
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang $(CTEST_ARGS)

asan:
	@$(SETUP) asan
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# Its own build folder, so that the release build keeps its settings; then the NJOY runs of
# --njoy, with NJOY built from ../shared/njoy2016/; with REAL_SET=1 also the 55 real materials
# of ../shared/endf-b-viii.1/ (about 13 minutes on 15 processors).
bench:
	@$(SETUP) bench njoy
	JOBS=$(JOBS) bash bench/run.sh
	JOBS=$(JOBS) bash bench/njoy_bench.sh
	if [ -n "$(REAL_SET)" ]; then JOBS=$(JOBS) bash bench/real_set_bench.sh; fi

FUZZ_SECONDS ?= 60
FUZZ_TARGETS = fuzz_reader fuzz_run fuzz_tapes

# Runs each fuzz target for FUZZ_SECONDS; any finding fails.
fuzz:
	@$(SETUP) fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build/fuzz/findings
	for target in $(FUZZ_TARGETS); do \
	  echo "fuzz: $$target for $(FUZZ_SECONDS) s"; \
	  mkdir -p build/fuzz/corpus/$$target && \
	  build/fuzz/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -timeout=25 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/findings/$$target- \
	    build/fuzz/corpus/$$target fuzz/corpus/$$target || exit 1; \
	done

package: all
	@$(SETUP) package
	cd build/release && cpack -G DEB

clean:
	rm -rf build out
