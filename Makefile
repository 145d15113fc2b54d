# The two commands of the README: `make run` builds and starts the program, `make test` builds and runs
# every test. Both first install whatever Debian packages are missing.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Tests run side by side, up to four at once; those that need the machine to themselves say RUN_SERIAL.
TEST_JOBS ?= $(shell n=$$(nproc); [ $$n -gt 4 ] && n=4; echo $$n)

WINDOWS_BUILD ?= build-windows

ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = fuzz_inidocument fuzz_datetime fuzz_convertinteger
# Leaks that are Qt's and the system libraries' own, not ours: see scripts/lsan.supp. The end-to-end test
# runs the program on a real X server, where libxkbcommon-x11 strndup()s a keymap name out of an X reply
# without a terminating byte; our code calls no strndup, so its check is off.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:intercept_strndup=0 UBSAN_OPTIONS=print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0

.PHONY: all deps deps-test deps-bench deps-fuzz deps-share deps-windows configure build run test test-sanitize fuzz bench \
	windows test-windows clean format

all: build

# The packages each task needs, installed where missing (scripts/install-deps.sh).
deps:
	@scripts/install-deps.sh build

deps-test deps-bench deps-fuzz deps-share deps-windows: deps-%:
	@scripts/install-deps.sh $*

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/zoppel

test: deps-test deps-share build
	ctest --test-dir $(BUILD) --output-on-failure -j$(TEST_JOBS)

# Runs every benchmark (start-up and the draw under a private Xvfb), rewrites the table in bench/README.md
# and draws bench/draw-timing.png.
bench: build deps-bench
	python3 bench/run.py --build $(BUILD)

# The whole test suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer, but for the
# share rigs (label share): they run the same file code as tst_sharedfile, tst_crashsafety and tst_multiuser
# do here, only on other file systems, and take a quarter of an hour alone, which a machine of two cores
# can't spare in CI.
test-sanitize: deps deps-test deps-share
	@test -f $(ASAN_BUILD)/build.ninja || cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZOPPEL_SANITIZE=ON -DZOPPEL_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(TEST_JOBS) --label-exclude share

# Each fuzz target for FUZZ_SECONDS, with libFuzzer, ASan and UBSan (clang).
fuzz: deps deps-fuzz
	@test -f $(FUZZ_BUILD)/build.ninja || cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++-14 -DZOPPEL_FUZZ=ON -DBUILD_TESTING=OFF -DZOPPEL_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target $(FUZZ_TARGETS)
	scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The Windows cross build into $(WINDOWS_BUILD)/, against a static Qt built once from Debian's qt6-base
# source and kept in /var/cache/zoppel (ZOPPEL_CACHE): scripts/build-qt-windows.sh. Each program's zip
# (the program and LEESMIJ.txt) is made beside it.
windows: deps-windows
	@scripts/enable-deb-src.sh
	@scripts/configure-windows.sh $(WINDOWS_BUILD)
	cmake --build $(WINDOWS_BUILD)

# The Windows test programs under Wine, side by side in one prefix ($(WINDOWS_BUILD)/wine), made once.
test-windows: windows
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j$(TEST_JOBS)

# Removes build outputs only; a zoppel.ini in the build folder is user data and stays.
clean:
	@test ! -f $(BUILD)/build.ninja || cmake --build $(BUILD) --target clean

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
