# The two commands of the README: `make run` and `make test`. Both set up first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup ui configure build run test test-cpp test-ui test-browser test-desktop bench bench-server clean

setup:
	bash scripts/setup

ui:
	cd frontend && npm run build

configure:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: setup ui configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run-app $(BUILD)/vantory

test: build
	bash scripts/test-all $(BUILD)

bench: build
	bash bench/run $(BUILD)

bench-server: build
	bash bench/cloud-server $(BUILD)

clean:
	rm -rf $(BUILD) frontend/dist
