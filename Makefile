# The two commands of the README: `make run` builds and starts the program, `make test` builds and runs
# every test. Both first install whatever Debian packages are missing.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench clean format

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/zoppel

test: build
	ctest --test-dir $(BUILD) --output-on-failure

# Runs every benchmark (start-up and the draw under a private Xvfb), rewrites the table in bench/README.md
# and draws bench/draw-timing.png.
bench: build
	python3 bench/run.py --build $(BUILD)

# Removes build outputs only; a zoppel.ini in the build folder is user data and stays.
clean:
	@test ! -f $(BUILD)/build.ninja || cmake --build $(BUILD) --target clean

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
