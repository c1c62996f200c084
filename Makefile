# Front door of the project. `make test` and `make run` set up a fresh Debian machine by themselves.
BUILD      ?= build
GENERATOR  ?= Ninja
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 600

.PHONY: all setup configure build test test-fonts systemd-test run package bench asan fuzz fuzz-replay fuzz-run ci clean

all: build

setup:
	@bash scripts/setup-deps.sh

configure: setup
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The suite again with three font sets (a desktop's, the set-up's only, none), so no test depends on
# the machine's fonts (scripts/test-font-sets.sh; installs the desktop fonts it needs).
test-fonts: build
	@bash scripts/test-font-sets.sh $(BUILD)

# The Debian package under a real systemd: a Debian root booted with systemd-nspawn, the docs' service
# steps, the round trip, reload, restart, stop and removal (scripts/systemd-test.sh; needs root; the
# root is made once with debootstrap and kept in $(BUILD)/systemd-root).
systemd-test: build
	@bash scripts/systemd-test.sh $(BUILD)

# The main job: a PLC on a pseudo-terminal, QorRelay without a window, a station on loopback, the
# round trip and a GetVersion, with QorRelay's event log (examples/qorrelay-demo.sh).
run: build
	@bash examples/qorrelay-demo.sh $(CURDIR)/$(BUILD)

# The Debian packages qor_<version>_<arch>.deb and qor-dev_<version>_<arch>.deb, made with CPack from
# the build, in $(BUILD)/.
package: build
	@cd $(BUILD) && cpack --config CPackConfig.cmake

bench: build
	@$(BUILD)/bench/bench_lcs_xml
	@$(BUILD)/bench/bench_serial_frames
	@$(BUILD)/bench/bench_lcs_dispatch
	@$(BUILD)/bench/bench_messenger
	@$(BUILD)/bench/bench_scheduler
	@$(BUILD)/bench/bench_event_log
	@$(BUILD)/bench/bench_serial_link
	@$(BUILD)/bench/bench_router
	@bash bench/relay_start.sh $(CURDIR)/$(BUILD)/src/router/QorRelay
	@$(BUILD)/bench/bench_tls
	@$(BUILD)/bench/bench_plant

# The whole suite under AddressSanitizer and UBSan.
asan: setup
	@cmake -S . -B $(BUILD)-asan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON -DQOR_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# libFuzzer targets (clang); `make fuzz-run FUZZ_SECONDS=600` runs each for that long.
fuzz: setup
	@CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_FUZZ=ON \
	  -DQOR_TESTS=OFF -DQOR_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)

# Each fuzz target once over every file of its seed corpus, no fuzzing (what CI does).
fuzz-replay: fuzz
	@bash fuzz/replay.sh $(BUILD)-fuzz

fuzz-run: fuzz
	@bash fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# What CI runs (.ci/run): test, fuzz with the replay, asan; the failing step's name on the last line.
ci:
	@bash .ci/run

clean:
	@rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
