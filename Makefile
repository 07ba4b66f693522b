# The front door: `make serve` shows the page in a browser, `make run` on the console, `make test` runs every
# test. Each installs what is missing.
BUILD ?= build
RELEASE ?= build-release
CMAKE_FLAGS ?=
PORT ?= 8080
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build run serve test bench clean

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

# The program behind lighttpd, at http://127.0.0.1:$(PORT)/cgi-bin/nolvet, until Ctrl-C.
serve: build
	@scripts/setup.sh serve
	@scripts/serve.sh $(BUILD) $(PORT)

test: build
	@scripts/setup.sh web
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
