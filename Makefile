# The two commands of the README: `make run` and `make test`. Both set up first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup ui configure build run test lint test-cpp test-ui test-browser test-desktop bench bench-server soak package clean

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

lint: build
	bash scripts/lint $(BUILD)

# The .deb packages of the app and the team service, into $(BUILD)/packages.
package: build
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BUILD) -j $(JOBS)
	rm -f $(BUILD)/packages/*.deb
	cd $(BUILD) && cpack -G DEB
	ls -l $(BUILD)/packages/*.deb

bench: build
	bash bench/run $(BUILD)

bench-server: build
	bash bench/cloud-server $(BUILD)

# The sync soak for longer than make test runs it (ten minutes unless VANTORY_SOAK_SECONDS says).
soak: build
	VANTORY_SOAK_SECONDS=$${VANTORY_SOAK_SECONDS:-600} bash scripts/test-soak $(BUILD)

clean:
	rm -rf $(BUILD) frontend/dist
