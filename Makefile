# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build test-browser-deps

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
	$(MAKE) test-package

# The Debian package: `make deb` writes build-deb/lupre_<version>_<arch>.deb for this machine,
# `make deb ARCH=arm64` cross-builds the arm64 one and runs its tests through qemu.
# `make test-package` builds both and installs the first into a fresh Debian 12 root (as root).
ARCH ?= $(shell dpkg --print-architecture)
PACKAGE_JOBS ?= $(shell n=$$(nproc); [ $$n -gt 6 ] && n=6; echo $$n)

.PHONY: deb test-package

deb:
	scripts/install-package-deps $(ARCH)
	scripts/build-deb $(ARCH) build-deb $(PACKAGE_JOBS)

test-package:
	tests/package/run build-deb $(PACKAGE_JOBS)
