# The front door: `make serve` shows the page in a browser, `make run` on the console, `make test` runs every
# test. Each installs what is missing.
# Each build folder is configured from its preset in CMakePresets.json: build (default), build-sanitize,
# build-release and build-windows. Every target configures again, so CMAKE_FLAGS (say
# CMAKE_FLAGS=-DNOLVET_HOME_PAGE_URL=...) takes effect on an existing build folder too.
# SANITIZE=1: every target, tests included, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE ?=
ifeq ($(SANITIZE),1)
PRESET ?= sanitize
BUILD ?= build-sanitize
export ASAN_OPTIONS = verify_asan_link_order=0:detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
export UBSAN_OPTIONS = halt_on_error=1:print_stacktrace=1
endif
PRESET ?= default
BUILD ?= build
RELEASE ?= build-release
CMAKE_FLAGS ?=
PORT ?= 8080
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup setup-test build run serve test test-fast bench package windows icons check mutate clean
WINDOWS_BUILD ?= build-windows

all: build

# The build asks for the build tools alone; without the tests' tools the tests are left out of it.
setup:
	@scripts/setup.sh build

build: setup
	cmake --preset $(PRESET) -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The whole CGI response, as a web server would receive it, alone on standard output: the build's own
# output goes to standard error, so `make run > page.html` holds the response and nothing else.
run:
	@$(MAKE) --no-print-directory build >&2
	@$(BUILD)/nolvet

# The program behind lighttpd, at http://127.0.0.1:$(PORT)/cgi-bin/nolvet, until Ctrl-C.
serve: build
	@scripts/setup.sh serve
	@scripts/serve.sh $(BUILD) $(PORT)

# Every test, the web servers', the package's and the Windows build's included, through PRESET's test preset
# (CMakePresets.json). Configured again so that tools installed since the build folder was made are found; a
# build folder without tests is a failure.
TEST_BUILD = cmake --preset $(PRESET) -B $(BUILD) $(CMAKE_FLAGS) >/dev/null && cmake --build $(BUILD) -j $(JOBS)
test: setup-test
	$(TEST_BUILD)
	ctest --preset $(PRESET) -j $(JOBS)

setup-test:
	@scripts/setup.sh build fast test web package windows

# The tiers that need neither root nor any tool beyond the build's and googletest: the unit, end-to-end and
# library suites, the checks of the build itself and the benchmark's page (the fast test preset, or
# sanitize-fast). Seconds, once built.
test-fast:
	@scripts/setup.sh build fast
	$(TEST_BUILD)
	ctest --preset $(if $(filter sanitize,$(PRESET)),sanitize-fast,fast) -j $(JOBS)

# ctest's presets run in their configure preset's folder, which BUILD must then name.
ifneq ($(filter test test-fast,$(MAKECMDGOALS)),)
ifneq ($(abspath $(BUILD)),$(CURDIR)/$(if $(filter sanitize,$(PRESET)),build-sanitize,build))
$(error The test presets run in build/ and build-sanitize/ (CMakePresets.json), not in BUILD=$(BUILD))
endif
endif

# nolvet against the floor, the floor plus binding and the C limit (bench/limit.c, the same run as plain C),
# on this tree's library and on the reference library (bench/reference.sh builds it from the repository's
# history), with nolvet's two error paths: one table of instructions, system calls, page faults, peak
# memory, wall time and requests per second (bench/run.sh).
bench:
	@scripts/setup.sh build bench
	cmake --preset release -B $(RELEASE)
	cmake --build $(RELEASE) -j $(JOBS)
	bench/reference.sh $(RELEASE)
	bench/run.sh $(RELEASE)

# nolvet_1.0.0.0_<arch>.deb and its -dbgsym package in the build folder, built by dpkg-buildpackage from
# debian/: apt-get install ./build/nolvet_1.0.0.0_amd64.deb
package:
	@scripts/setup.sh build package
	scripts/build-package.sh $(BUILD)

# nolvet.exe and telquar8.dll, cross-built with MinGW-w64, and their installers nolvet-1.0.0.0-win64.exe
# (NSIS) and nolvet-1.0.0.0-x64.msi. SIGN_CERT=cert.pem SIGN_KEY=key.pem signs all five with osslsigncode
# (SIGN_TIMESTAMP=URL adds an RFC 3161 time stamp); without them they stay unsigned, and the build says so.
SIGN_CERT ?=
SIGN_KEY ?=
SIGN_TIMESTAMP ?=
windows:
	@scripts/setup.sh build windows
	cmake --preset windows -B $(WINDOWS_BUILD) -DNOLVET_SIGN_CERT=$(if $(SIGN_CERT),$(abspath $(SIGN_CERT))) \
	  -DNOLVET_SIGN_KEY=$(if $(SIGN_KEY),$(abspath $(SIGN_KEY))) -DNOLVET_SIGN_TIMESTAMP_URL=$(SIGN_TIMESTAMP) \
	  $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@echo "$(WINDOWS_BUILD): nolvet.exe, telquar8.dll and their installers, $(if $(SIGN_CERT),signed with $(SIGN_CERT),unsigned)"

# Renders the icon sizes and the .ico from assets/nolvet.svg; commit what it writes.
icons:
	@scripts/setup.sh icons
	scripts/make-icons.sh

# Static checks: every C and C++ file formatted as .clang-format says; clang-tidy with .clang-tidy on the
# program, the library and the tests (tests/.clang-tidy holds the tests' own exceptions); then cppcheck on
# the program and the library. The build itself already turns every warning into an error.
# The Windows sources are left to the cross build, the only one that has their headers. GCC's link-time
# optimisation flags mean nothing to clang-tidy, which says so for each file unless told not to.
FORMATTED = $(wildcard $(shell git ls-files --cached --others --exclude-standard '*.c' '*.cpp' '*.h' 2>/dev/null \
                               || find . -path './build*' -prune -o -name '*.[ch]' -print -o -name '*.cpp' -print))
CHECKED = main page platform platform/posix platform/windows support telquar8
CHECKED_SOURCES = $(filter-out platform/windows/System.cpp,$(wildcard $(addsuffix /*.cpp,$(CHECKED))))
TIDIED_TESTS = $(wildcard tests/*/*.cpp tests/*/*.c)
check: build
	@scripts/setup.sh check
	clang-format --dry-run -Werror $(FORMATTED)
	@# Only the tests this build compiles: the others need tools (MinGW-w64, say) that it was made without.
	for file in $(CHECKED_SOURCES) $(TIDIED_TESTS); do \
	  grep -qF "\"file\": \"$(CURDIR)/$$file\"" $(BUILD)/compile_commands.json && echo $$file; \
	done | xargs -P $(JOBS) -n 1 clang-tidy -p $(BUILD) --quiet --extra-arg=-Wno-ignored-optimization-argument
	cppcheck --quiet --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --std=c++17 \
	  -I . -I $(BUILD)/generated --suppress=missingIncludeSystem $(CHECKED_SOURCES)

# Mutation testing (tests/README.md): every mutant of the product's sources built in a scratch copy in
# build-mutate/ and run against the suites that cover its file; prints the score and each survivor. Not part
# of make test: a full run is long. FILES=telquar8/hex.cpp for some files only, MUTATE_JOBS workers,
# MUTATE_FLAGS for the rest of tests/mutation/mutate.py's options (--report, --unmeasured, --sample N, --list).
# One worker a core: each builds with one job and runs one suite at a time.
MUTATE_JOBS ?= $(JOBS)
MUTATE_FLAGS ?=
mutate: setup-test
	@scripts/setup.sh mutate
	tests/mutation/mutate.py --jobs $(MUTATE_JOBS) $(if $(FILES),--files $(FILES)) $(MUTATE_FLAGS)

# Every build folder, whichever target or SANITIZE made it.
clean:
	rm -rf build build-sanitize build-release build-windows build-mutate $(BUILD) $(RELEASE) $(WINDOWS_BUILD)
