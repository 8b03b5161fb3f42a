# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build test-browser-deps windows-deps

deps:
	scripts/install-deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	scripts/prepare-run run
	cd run && exec ../build/lupre

test-browser-deps: deps
	scripts/install-browser-deps

test: build test-browser-deps
	ctest --test-dir build --output-on-failure -j $(JOBS)
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLUPRE_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUPRE_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target lupre concurrency_tests
	ctest --test-dir build-tsan -L concurrency --output-on-failure -j $(JOBS)

# The cross toolchain and the static Windows libraries in build-windows/prefix (reused while
# their versions match). Building lupre itself for Windows is not there yet.
windows-deps:
	scripts/install-windows-deps
	JOBS=$(JOBS) scripts/build-windows-deps
