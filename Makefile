# Front door of the project. Every target installs what it needs first
# (scripts/setup.sh, idempotent), then builds with CMake:
#   build/host   the Linux host build: logic over the simulated Windows,
#                unit tests, package-builder, loader-simulator, pe-layout
#   build/win32  the Windows stub, cross-compiled: build/bin/loader.exe
#   build/win64  package-builder for authors on Windows, cross-compiled:
#                build/bin/package-builder.exe
#   build/twin   loader64.exe, the stub's 64-bit twin, cross-compiled from
#                the same sources for the Wine tests only (never shipped)
#   build/asan   the host build again, by clang with AddressSanitizer and
#                UndefinedBehaviorSanitizer (every undefined behaviour fatal)
#   build/fuzz   the fuzz targets (tests/fuzz), clang and libFuzzer: the
#                loader's whole run, and the setup program's side (sdk/ and
#                the example's archive reader); their corpora stay in
#                build/fuzz/corpus and build/fuzz/reader-corpus, findings in
#                build/fuzz/findings
# Artifacts land in build/bin (the sanitizer build's in build/asan/bin), the
# release files of make dist in dist/.

SHELL := /bin/bash
BUILD := build
BIN := $(abspath $(BUILD))/bin
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 60
FUZZ_JOBS ?= 1
# How this machine runs 32-bit x86 code (native, emulated, none): which Wine
# tests the host build registers.
X86_32 = $(shell LOADER_X86_32= bash scripts/detect-32bit.sh | head -1)
SANITIZE := -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

.PHONY: all setup host stub twin tools-win build asan fuzz-build test demo bench fuzz fidelity reproduce dist dist-reproduce clean

all: build

setup:
	@bash scripts/setup.sh

host: setup
	@cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Release -DLOADER_BIN_DIR=$(BIN) -DLOADER_X86_32=$(X86_32) >/dev/null
	@cmake --build $(BUILD)/host -j$(JOBS)

stub: host
	@cmake -S . -B $(BUILD)/win32 $(if $(wildcard $(BUILD)/win32/CMakeCache.txt),,-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake) \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DLOADER_BIN_DIR=$(BIN) >/dev/null
	@cmake --build $(BUILD)/win32 -j$(JOBS)

twin: host
	@cmake -S . -B $(BUILD)/twin $(if $(wildcard $(BUILD)/twin/CMakeCache.txt),,-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake) \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DLOADER_BIN_DIR=$(abspath $(BUILD))/twin -DLOADER_PE_LAYOUT=$(BIN)/pe-layout >/dev/null
	@cmake --build $(BUILD)/twin -j$(JOBS)

tools-win: setup
	@cmake -S tools/package-builder/windows -B $(BUILD)/win64 \
	  -DCMAKE_BUILD_TYPE=Release -DLOADER_BIN_DIR=$(BIN) >/dev/null
	@cmake --build $(BUILD)/win64 -j$(JOBS)

build: stub tools-win

asan: setup
	@cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE)" -DLOADER_BIN_DIR=$(abspath $(BUILD))/asan/bin >/dev/null
	@cmake --build $(BUILD)/asan -j$(JOBS)

fuzz-build: setup
	@cmake -S tests/fuzz -B $(BUILD)/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD)/fuzz -j$(JOBS)
	@bash tests/fuzz/check-seeds.sh $(BUILD)/fuzz

# The whole run under libFuzzer for FUZZ_SECONDS (FUZZ_JOBS processes), then
# the setup program's side for a sixth of that (at least 10 s).
fuzz: fuzz-build
	@bash tests/fuzz/run-fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Every test of the host build, those under Wine included (on the 64-bit
# twin always, on the shipped stub natively or, where 32-bit code runs only
# emulated, as a smoke) and those of the release files (made first); the
# same tests but those under Wine and of the release, built with the
# sanitizers; a short fuzz.
test: build twin asan fuzz-build
	@echo "test: $$(LOADER_X86_32= bash scripts/detect-32bit.sh --say | tail -1)"
	@bash scripts/dist.sh $(BIN) dist || echo "test: make dist failed (above); the tests of its files say SKIP"
	@rm -rf $(BUILD)/host/e2e/results
	@cd $(BUILD)/host && ctest --output-on-failure -j$(JOBS)
	@bash tests/e2e/summary.sh $(BUILD)/host/e2e/results
	@cd $(BUILD)/asan && ctest --output-on-failure -j$(JOBS) -LE 'e2e|reproducible|release'
	@bash tests/fuzz/run-fuzz.sh $(BUILD)/fuzz $(FUZZ_SMOKE_SECONDS)

# The loader's size, speed and memory against their targets (bench/run.sh,
# docs/performance.md). Timings live here, never in the tests.
bench: build
	@bash bench/run.sh $(BUILD)

# The stub rebuilt from the current commit in two clones at different paths
# and, as root with debootstrap, in a minimal Debian 12: the SHA-256 and stub
# identity of each loader.exe, and whether they agree, and their code
# identity by the host build's package-builder (scripts/reproduce.sh).
reproduce: host
	@bash scripts/reproduce.sh

# The release files in dist/ (scripts/dist.sh): the Debian package, the
# Windows zip, the source archive of the commit and SHA256SUMS, named after
# the version in CMakeLists.txt. make test checks them.
dist: build
	@bash scripts/dist.sh $(BIN) dist

# make dist in two fresh clones of the current commit at different paths:
# the same SHA256SUMS? (scripts/dist-reproduce.sh)
dist-reproduce: setup
	@bash scripts/dist-reproduce.sh

# The simulated Windows against Wine on COUNT random scenarios made from
# SEED (tests/fidelity/run.sh, docs/fidelity.md); ONLY=I runs scenario I
# alone, VIEW=32|wow64|twin one view only.
COUNT ?= 1000
SEED ?= 1
VIEW ?= both
fidelity: stub twin
	@bash tests/fidelity/run.sh $(BUILD)/host $(BIN) --count $(COUNT) --seed $(SEED) --view $(VIEW) $(if $(ONLY),--only $(ONLY))

demo: build
	@bash scripts/demo.sh $(BIN) $(abspath $(BUILD))

clean:
	rm -rf $(BUILD)/host $(BUILD)/win32 $(BUILD)/win64 $(BUILD)/twin $(BUILD)/bin $(BUILD)/asan $(BUILD)/fuzz $(BUILD)/dist dist
