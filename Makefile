# The front door: `make run` shows the page, `make test` runs every test. Both install what is missing.
BUILD ?= build
RELEASE ?= build-release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build run test bench clean

all: build

setup:
	@scripts/setup.sh build test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The whole CGI response, as a web server would receive it.
run: build
	@$(BUILD)/nolvet

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# nolvet against a C program that only writes the page, and against one that also binds the library: one
# table of instructions, wall time, requests per second, peak memory and system calls (bench/run.sh).
bench:
	@scripts/setup.sh build bench
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DNOLVET_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)
	bench/run.sh $(RELEASE)

clean:
	rm -rf $(BUILD) $(RELEASE)
