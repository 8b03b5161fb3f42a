# The commands of the README: `make run`, `make test`, and the development ones below.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FORMATTED = $(shell git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp')

.PHONY: run test check deps build test-browser-deps format format-check tidy windows-deps windows \
  test-windows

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

# The quick loop while editing: the release build and its tests, no sanitizers.
check: build test-browser-deps
	ctest --test-dir build --output-on-failure -j $(JOBS)

test: check format-check tidy
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLUPRE_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUPRE_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target lupre concurrency_tests
	ctest --test-dir build-tsan -L concurrency --output-on-failure -j $(JOBS)

format: deps
	clang-format -i $(FORMATTED)

format-check: deps
	clang-format --dry-run --Werror $(FORMATTED)

# clang-tidy over the service's sources, with the checks and names of .clang-tidy.
tidy: build
	run-clang-tidy -p build -j $(JOBS) -quiet '$(CURDIR)/src/' > build/clang-tidy.log 2>&1 || \
	  { grep -A3 -E 'warning:|error:' build/clang-tidy.log; exit 1; }

# The cross toolchain and the static Windows libraries in build-windows/prefix (reused while
# their versions match).
windows-deps:
	scripts/install-windows-deps
	JOBS=$(JOBS) scripts/build-windows-deps

WINDOWS_BUILD = build-windows/lupre
WINDOWS_CMAKE = cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

# build-windows/lupre.exe: the service as one static console program for Windows x86-64.
windows: windows-deps
	$(WINDOWS_CMAKE) -DBUILD_TESTING=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target lupre
	cp $(WINDOWS_BUILD)/lupre.exe build-windows/lupre.exe

# The unit tests cross-built and run under Wine, and the Linux test programs that start the
# service run against lupre.exe under Wine (tests/windows.cmake).
test-windows: windows-deps deps
	$(WINDOWS_CMAKE) -DBUILD_TESTING=ON
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cp $(WINDOWS_BUILD)/lupre.exe build-windows/lupre.exe
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target service_tests
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)
