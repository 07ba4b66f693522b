# The front door: `make serve` shows the page in a browser, `make run` on the console, `make test` runs every
# test. Each installs what is missing.
# SANITIZE=1: every target, tests included, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE ?=
ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize
CMAKE_FLAGS += -DNOLVET_SANITIZE=ON
export ASAN_OPTIONS = verify_asan_link_order=0:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS = halt_on_error=1:print_stacktrace=1
endif
BUILD ?= build
RELEASE ?= build-release
CMAKE_FLAGS ?=
PORT ?= 8080
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup setup-test build run serve test bench package windows icons check clean
WINDOWS_BUILD ?= build-windows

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

# Every test, the web servers', the package's and the Windows build's included. Configured again so that
# tools installed since the build folder was made are found.
test: setup-test $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

setup-test:
	@scripts/setup.sh build test web package windows

# nolvet against a C program that only writes the page, and against one that also binds the library: one
# table of instructions, wall time, requests per second, peak memory and system calls (bench/run.sh).
bench:
	@scripts/setup.sh build bench
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DNOLVET_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)
	bench/run.sh $(RELEASE)

# nolvet_1.0.0.0_amd64.deb in the build folder: apt-get install ./build/nolvet_1.0.0.0_amd64.deb
package: build
	@scripts/setup.sh package
	cmake --build $(BUILD) --target package

# nolvet.exe and telquar8.dll, cross-built with MinGW-w64.
windows:
	@scripts/setup.sh build windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Renders the icon sizes and the .ico from assets/nolvet.svg; commit what it writes.
icons:
	@scripts/setup.sh icons
	scripts/make-icons.sh

# Static checks of the program and the library: clang-tidy with .clang-tidy, then cppcheck. The build
# itself already turns every warning into an error.
# The Windows sources are left to the cross build, the only one that has their headers.
CHECKED = main page platform support telquar8
CHECKED_SOURCES = $(filter-out %/WindowsSystem.cpp,$(wildcard $(addsuffix /*.cpp,$(CHECKED))))
check: build
	@scripts/setup.sh check
	clang-tidy -p $(BUILD) --quiet $(CHECKED_SOURCES)
	cppcheck --quiet --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --std=c++17 \
	  -I . -I $(BUILD)/generated --suppress=missingIncludeSystem $(CHECKED_SOURCES)

clean:
	rm -rf $(BUILD) $(RELEASE) $(WINDOWS_BUILD)
