# Two commands matter: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 20

.PHONY: setup configure build run test test-main test-asan fuzz-smoke bench soak clean

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/src/glowmark

test: build
	@bash scripts/test.sh "$(BUILD)" "$(ASAN_BUILD)" "$(FUZZ_SECONDS)"

bench: build
	@cmake --build $(BUILD) --target bench_all -j $(JOBS)
	@bash scripts/bench.sh "$(BUILD)"

# Memory over 5,000 workspace operations; a killed recording and a ten-minute
# flash-and-beep recording, checked from the files; 1,000 kills of a process saving
# follow grants, each followed by a fresh start over what it left.
soak: build
	@QT_QPA_PLATFORM=offscreen GLOWMARK_RESOURCES=$(CURDIR)/resources ./$(BUILD)/tools/workspace_soak/glowmark_workspace_soak 5000
	@./$(BUILD)/tools/recording_soak/glowmark_recording_soak soak
	@./$(BUILD)/tools/grant_kill_soak/glowmark_grant_kill_soak soak 1000

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
