# A thin layer over CMake.  Every target installs what it needs first.
#   make build   the library at build/libinkband.so, the tool, the tests
#   make test    the test suite, again under ASan+UBSan, and the Windows DLL under Wine
#   make demo    print the built-in test page and decode it
#   make windows build-win/inkband.dll, cross-built with MinGW-w64

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan test test-unit test-asan test-windows windows demo clean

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

test-asan: build-asan
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)

test: test-unit test-asan test-windows

windows: deps
	@cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-win -j $(JOBS) --target inkband

test-windows: windows
	@cmake --build build-win -j $(JOBS) --target inkband_dll_tests
	@ctest --test-dir build-win/tests/windows --output-on-failure -j $(JOBS)

# The built-in test page (Letter, 600 dpi) through the module and back.
demo: build
	@mkdir -p out
	@./build/inkband print -o out/testpage.prn
	@./build/inkband decode out/testpage.prn --width 5100 --height 6600 -o out/testpage.png
	@./build/inkband info out/testpage.prn | tail -n 1
	@echo "demo: the printer stream is out/testpage.prn, what it prints out/testpage.png"

clean:
	rm -rf build build-asan build-win out
