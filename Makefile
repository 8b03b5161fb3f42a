# The commands of the README: `make run`, `make test`, and the development ones below.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FORMATTED = $(shell git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp')

# `make fuzz` runs every fuzz target for FUZZ_SECONDS, FUZZ_JOBS at once.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell n=$$(( $$(nproc) / 2 )); echo $$(( n > 0 ? n : 1 )))

.PHONY: run test check deps test-deps build test-browser-deps format format-check tidy fuzz-build \
  fuzz windows-deps windows windows-package test-windows

# What building and running need; test-deps adds the test tools (GoogleTest, clang, Chromium,
# Node.js, ...), which only the tests and checks install.
deps:
	scripts/install-deps

test-deps: deps
	scripts/install-test-deps

# The release build with its tests.
build: test-deps
	cmake --preset release -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# The password is checked before anything is installed or built. Only the service is built: a
# build folder configured without the tests stays so, one configured with them (a developer's)
# keeps them, built when its tests run.
run:
	scripts/check-password
	scripts/install-deps
	cmake --preset release $(if $(wildcard build/CMakeCache.txt),,-DBUILD_TESTING=OFF) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target lupre
	scripts/prepare-run run
	cd run && exec ../build/lupre

fuzz-build: test-deps
	cmake --preset fuzz $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	fuzz/run-fuzzers build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

test-browser-deps: test-deps
	scripts/install-browser-deps

# The quick loop while editing: the release build and its tests, no sanitizers.
check: build test-browser-deps
	ctest --test-dir build --output-on-failure -j $(JOBS)

test: check format-check tidy fuzz-build
	cmake --preset asan $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	cmake --preset tsan $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target lupre concurrency_tests
	ctest --test-dir build-tsan -L concurrency --output-on-failure -j $(JOBS)
	ctest --test-dir build-fuzz -L fuzz --output-on-failure -j $(JOBS)
	$(MAKE) test-package

format: test-deps
	clang-format -i $(FORMATTED)

format-check: test-deps
	clang-format --dry-run --Werror $(FORMATTED)

# clang-tidy with the checks and names of .clang-tidy: the service and its tests as the release
# build compiles them, the fuzz targets as their own build does (configured only).
tidy: build
	cmake --preset fuzz $(CMAKE_FLAGS) > build/clang-tidy.log 2>&1
	{ run-clang-tidy -p build -j $(JOBS) -quiet '$(CURDIR)/(src|tests)/' && \
	  run-clang-tidy -p build-fuzz -j $(JOBS) -quiet '$(CURDIR)/fuzz/'; } >> build/clang-tidy.log 2>&1 || \
	  { grep -A3 -E 'warning:|error:' build/clang-tidy.log; exit 1; }

# The cross toolchain and the static Windows libraries in build-windows/prefix (reused while
# their versions match).
windows-deps:
	scripts/install-windows-deps
	JOBS=$(JOBS) scripts/build-windows-deps

WINDOWS_BUILD = build-windows/lupre
WINDOWS_CMAKE = cmake --preset windows $(CMAKE_FLAGS)

# build-windows/lupre.exe: the service as one static console program for Windows x86-64.
windows: windows-deps
	$(WINDOWS_CMAKE) -DBUILD_TESTING=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target lupre
	cp $(WINDOWS_BUILD)/lupre.exe build-windows/lupre.exe

# build-windows/lupre-<version>-x64.msi, the installer, and build-windows/lupre-<version>-windows-x64.zip,
# the console program in a folder; the version is debian/changelog's.
windows-package: windows
	packaging/windows/build-package build-windows/lupre.exe build-windows

# The unit tests cross-built and run under Wine, the Linux test programs that start the
# service run against lupre.exe under Wine, and the installer and zip made from it installed
# and run there (tests/windows.cmake).
test-windows: windows-deps test-deps
	$(WINDOWS_CMAKE) -DBUILD_TESTING=ON
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cp $(WINDOWS_BUILD)/lupre.exe build-windows/lupre.exe
	packaging/windows/build-package build-windows/lupre.exe build-windows
	cmake --preset release -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target service_tests windows_package_tests
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)

# The Debian package: `make deb` writes build-deb/lupre_<version>_<arch>.deb for this machine,
# `make deb ARCH=arm64` cross-builds the arm64 one and runs its tests through qemu.
# `make test-package` builds both and installs the first into a fresh Debian 12 root, once with
# chroot and once booted with systemd (as root). `make test-systemd` is the second alone: it
# builds this machine's package and installs it into Debian 12 booted with systemd.
# `make test-fresh-run` is the part of `make test-package` that runs `make run` on a fresh
# Debian 12 root with only git and make, and checks that no test tool came with it (as root).
ARCH ?= $(shell dpkg --print-architecture)
NATIVE_ARCH = $(shell dpkg --print-architecture)
PACKAGE_JOBS ?= $(shell n=$$(nproc); [ $$n -gt 6 ] && n=6; echo $$n)

.PHONY: deb test-package test-systemd test-fresh-run

deb:
	scripts/install-package-deps $(ARCH)
	scripts/build-deb $(ARCH) build-deb $(PACKAGE_JOBS)

test-package:
	tests/package/run build-deb $(PACKAGE_JOBS)

test-systemd:
	scripts/install-package-deps $(NATIVE_ARCH)
	scripts/build-deb $(NATIVE_ARCH) build-deb $(PACKAGE_JOBS)
	tests/package/systemd_test \
	  build-deb/lupre_$$(dpkg-parsechangelog -S Version)_$(NATIVE_ARCH).deb build-deb

test-fresh-run:
	scripts/install-package-deps $(NATIVE_ARCH)
	tests/package/fresh_run_test build-deb $(PACKAGE_JOBS)
