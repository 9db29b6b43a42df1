# The two commands of the README: `make run` and `make test`. Both install what is
# missing first (tools/install-deps), so they work on a fresh Debian 12 machine as root.
JOBS        ?= $(shell nproc)
RELEASE     ?= build/release
ASAN        ?= build/asan
INSTALLED   ?= build/install-check
FUZZDIR     ?= build/fuzz
FUZZ_SECONDS ?= 20
SAMPLE      ?= $(RELEASE)/sample.img
CMAKE_FLAGS ?=
# The one clang-format every check and `make format` use, so layouts do not drift.
CLANG_FORMAT ?= clang-format-14
FORMAT_DIRS := core images hardware schemes filesystems editions ui cli tests fuzz bench tools

.PHONY: all deps build run test test-release test-install test-asan fuzz bench format check-format clean

all: build

deps:
	@bash tools/install-deps

# Warnings are errors in every build the tests use.
$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSECTORAMA_WERROR=ON \
	  $(CMAKE_FLAGS)

build: $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

# The GUI on the bundled sample where there is a display; the command-line tool
# printing the sample's properties and tree where there is none.
$(SAMPLE): tools/make-sample.py | $(RELEASE)/build.ninja
	python3 tools/make-sample.py $@

run: deps build $(SAMPLE)
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x $(RELEASE)/ui/img-ql-en ]; then \
	  $(RELEASE)/ui/img-ql-en $(SAMPLE); \
	else \
	  echo "== sectorama info $(SAMPLE)"; $(RELEASE)/sectorama --edition img-ql-en info $(SAMPLE) && \
	  echo "== sectorama ls -R $(SAMPLE)"; $(RELEASE)/sectorama --edition img-ql-en ls -R $(SAMPLE); \
	fi

test: deps check-format test-release test-install test-asan fuzz

test-release: build
	cd $(RELEASE) && ctest -j $(JOBS) --output-on-failure

# The README's install commands on a folder configured as `make run` leaves build/release
# (warnings as errors), so its Release flags are compiled with -Werror too.
test-install: deps
	@$(MAKE) --no-print-directory RELEASE=$(INSTALLED) $(INSTALLED)/build.ninja
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) bash tools/check-install $(INSTALLED)

$(ASAN)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DSECTORAMA_SANITIZE=ON -DSECTORAMA_WERROR=ON $(CMAKE_FLAGS)

test-asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -j $(JOBS) --output-on-failure

$(FUZZDIR)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSECTORAMA_FUZZ=ON -DSECTORAMA_GUI=OFF $(CMAKE_FLAGS)

# Every fuzz target for FUZZ_SECONDS, seeded from fuzz/corpus.
fuzz: $(FUZZDIR)/build.ninja
	cmake --build $(FUZZDIR) -j $(JOBS)
	bash tools/run-fuzzers $(FUZZDIR) $(FUZZ_SECONDS)

bench: build
	bash bench/run

SOURCES = find $(FORMAT_DIRS) \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null

format:
	$(SOURCES) | xargs -r $(CLANG_FORMAT) -i

# Fails on any file that `make format` would change.
check-format: deps
	@$(SOURCES) | xargs -r $(CLANG_FORMAT) --dry-run --Werror && echo "format: clean"

clean:
	rm -rf build
