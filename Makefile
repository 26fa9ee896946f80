# Wraps the CMake presets. `make run` writes the example decks into out/; `make test` builds
# and runs the whole suite with both compilers.
.PHONY: all run test test-gcc test-clang asan bench fuzz package clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

all:
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target njdeck

run: all
	rm -rf out && mkdir -p out
	cd out && ../build/release/src/njdeck < ../examples/materials.txt
	@ls out

test: test-gcc test-clang

test-gcc:
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug

test-clang:
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang

asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

bench:
	cmake --preset release -DNJDECK_BUILD_BENCH=ON
	cmake --build --preset release -j $(JOBS) --target njdeck_bench_programs
	bash bench/run.sh

FUZZ_SECONDS ?= 60
FUZZ_TARGETS = fuzz_reader fuzz_run

# Runs each fuzz target for FUZZ_SECONDS; any finding fails.
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build/fuzz/findings
	for target in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$target && \
	  build/fuzz/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -timeout=25 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/findings/$$target- \
	    build/fuzz/corpus/$$target fuzz/corpus/$$target || exit 1; \
	done

package: all
	cd build/release && cpack -G DEB

clean:
	rm -rf build out
