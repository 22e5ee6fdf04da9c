# A thin layer over CMake.  Every target installs what it needs first.
#   make build   the library at build/libinkband.so, the tool, the tests
#   make test    the test suite, again under ASan+UBSan, and the Windows DLL under Wine
#   make demo    print the built-in test page and decode it
#   make bench   the line path on realistic pages, against memcpy, libtiff and the reference
#   make stress-app  the printer application's suites four at once on two cores, a few rounds
#   make windows build-win/inkband.dll, cross-built with MinGW-w64
#   make install the library, headers, pkg-config and CMake files, tool, filter, man pages
#                under PREFIX (/usr/local), honouring DESTDIR
#   make deb     the Debian packages, in build-deb/

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan test test-unit test-asan test-windows windows demo clean \
        fuzz test-fuzz test-tsan valgrind bench bench-corpus install deb stress-app

all: build

deps:
	@sh scripts/install-deps

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DINKBAND_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

test-unit: build
	@cd build && ctest --output-on-failure -j $(JOBS)

# The scheduler's own runs (cupsd, Ghostscript, the filter as a queue runs
# it) are integration tests of the normal build; the filter's code runs under
# the sanitizers in the filter tests that start it directly.  Likewise the
# tool's option, format and round-trip scripts: their readers, coders and
# decoder run under the sanitizers in the unit tests, and the scripts took a
# fifth of this stage.  The tool's own output and cancel scripts stay here.
test-asan: build-asan
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS) -E '^cups\.Scheduler\.|^cli_(usage|formats|roundtrip)$$'

test: test-unit test-asan test-windows test-fuzz test-tsan valgrind

windows: deps
	@cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-win -j $(JOBS) --target inkband
	@cmake --build build-win --target inkband_zip >/dev/null

test-windows: windows
	@cmake --build build-win -j $(JOBS) --target inkband_dll_tests
	@ctest --test-dir build-win/tests/windows --output-on-failure -j $(JOBS)

# The prefix is the build's (inkband.pc and the CMake package name it);
# CUPS's and systemd's directories are theirs whatever the prefix.
PREFIX ?= /usr/local
install: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)
	@DESTDIR="$(DESTDIR)" cmake --install build
	@if [ -z "$(DESTDIR)" ] && [ "$$(id -u)" -eq 0 ]; then ldconfig; fi

# The Debian packages, built from a copy of the tree in build-deb/.
deb: deps
	@JOBS=$(JOBS) sh scripts/build-debs build-deb

# The built-in test page (Letter, 600 dpi) through the module and back.
demo: build
	@mkdir -p out
	@./build/inkband print -o out/testpage.prn
	@./build/inkband decode out/testpage.prn --width 5100 --height 6600 -o out/testpage.png
	@./build/inkband info out/testpage.prn | tail -n 1
	@echo "demo: the printer stream is out/testpage.prn, what it prints out/testpage.png"

# The printer application's busiest suites four at once on two cores,
# STRESS_ROUNDS times: where races between its job threads show.  Not part
# of test: a round takes a minute or two.
STRESS_ROUNDS ?= 5
STRESS_CORES ?= 0,1
stress-app: build
	@sh tests/app/stress.sh build $(STRESS_ROUNDS) $(STRESS_CORES)

# Benchmark pages: rendered, separated and halftoned here, kept out of git,
# checked against bench/corpus.sha256 (regenerated only when they differ).
bench-corpus: deps
	@INKBAND_EXTRA_PACKAGES="libtiff-dev ghostscript" sh scripts/install-deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	    -DINKBAND_BENCH=ON -DINKBAND_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-bench -j $(JOBS) --target inkband_make_corpus
	@sh bench/make-corpus.sh build-bench/inkband_make_corpus

# The printer stream of every page must be the stream of record before
# anything is timed; then medians of repeated runs, and the table.
# The whole prints run on the first two of these cores, and on the first.
BENCH_CORES ?= 0,1
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	--benchmark_report_aggregates_only=true
bench: bench-corpus
	@cmake --build build-bench -j $(JOBS) --target inkband_bench
	@mkdir -p build-bench/streams
	@./build-bench/inkband_bench --streams build-bench/streams
	@cd build-bench/streams && sha256sum --quiet -c ../../bench/streams.sha256
	@./build-bench/inkband_bench $(BENCH_FLAGS)
	@cmake --build build-bench -j $(JOBS) --target inkband_bench_driver
	@./build-bench/inkband_bench_driver $(BENCH_FLAGS)
	@cmake --build build-bench -j $(JOBS) --target inkband_bench_print
	@taskset -c $(BENCH_CORES) ./build-bench/inkband_bench_print build-bench/print-inputs $(BENCH_FLAGS)

# Fuzzers (clang, libFuzzer, ASan+UBSan) in build-fuzz; make fuzz builds them.
# test-fuzz replays each seed corpus and every crasher, then runs each fuzzer
# for FUZZ_SECONDS; a crash is kept as build-fuzz/<name>-crash-*, to be
# added to fuzz/crashers/<name>/ once understood.
FUZZERS = encoders job stream image raster
FUZZ_SECONDS ?= 60
FUZZ_PACKAGES = clang libclang-rt-14-dev

fuzz: deps
	@INKBAND_EXTRA_PACKAGES="$(FUZZ_PACKAGES)" sh scripts/install-deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKBAND_FUZZ=ON \
	    -DINKBAND_SANITIZE=ON -DINKBAND_TESTS=OFF -DINKBAND_TOOLS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers

test-fuzz: fuzz
	@cd build-fuzz && ctest --output-on-failure -R fuzz_replay -j $(JOBS)
	@$(MAKE) --no-print-directory -j $(JOBS) $(addprefix fuzz-run-,$(FUZZERS))

# One fuzzer for FUZZ_SECONDS; test-fuzz runs them side by side, as they
# share nothing but the build.  FUZZ_FLAGS_<name> are a fuzzer's own: image
# files need room for the headers and tables that claim a large page.
FUZZ_FLAGS_image = -max_len=65536
fuzz-run-%:
	@mkdir -p build-fuzz/corpus/$*
	@./build-fuzz/fuzz_$* -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(FUZZ_FLAGS_$*) \
	    -artifact_prefix=build-fuzz/$*- build-fuzz/corpus/$* fuzz/corpus/$* \
	    >build-fuzz/fuzz_$*.log 2>&1 || { tail -n 30 build-fuzz/fuzz_$*.log; exit 1; }
	@echo "fuzz_$*: $$(grep -o 'Done [0-9]* runs in [0-9]* second' build-fuzz/fuzz_$*.log)s, no fault"

# The concurrent-job test under ThreadSanitizer, in build-tsan.
test-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKBAND_TSAN=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target inkband_tests inkband_driver_tests
	@TSAN_OPTIONS=halt_on_error=1 ./build-tsan/inkband_tests --gtest_filter='Threads.*' --gtest_brief=1
	@TSAN_OPTIONS=halt_on_error=1 ./build-tsan/inkband_driver_tests --gtest_filter='Threads.*' --gtest_brief=1

# The unit tests under valgrind memcheck: no error and no leak may remain.
# The unit tests under memcheck, in four shards side by side: one valgrind
# process keeps to one core, and four even out the few long tests on two
# cores; each takes a few hundred megabytes.
VALGRIND_SHARDS ?= 4
valgrind: build
	@INKBAND_EXTRA_PACKAGES="valgrind" sh scripts/install-deps
	@pids=""; i=0; while [ $$i -lt $(VALGRIND_SHARDS) ]; do \
	    GTEST_TOTAL_SHARDS=$(VALGRIND_SHARDS) GTEST_SHARD_INDEX=$$i \
	    valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible \
	        --errors-for-leak-kinds=definite,indirect,possible ./build/inkband_tests --gtest_brief=1 & \
	    pids="$$pids $$!"; i=$$((i + 1)); done; \
	status=0; for pid in $$pids; do wait $$pid || status=1; done; exit $$status

clean:
	rm -rf build build-* out
