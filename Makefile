# Two CMake trees: build/native (host tools, portable core, native tests)
# and build/win64 (the Windows programs and their tests, run under Wine).
JOBS ?= $(shell nproc)
NATIVE := build/native
WIN64 := build/win64
FUZZ_TSAN := build/fuzz-tsan
WITH_WINE := scripts/with-wine

.PHONY: all deps native win64 fuzz-tsan test test-native test-win run dist bench fuzz soak install-linux clean

all: win64

deps:
	@scripts/setup-deps

native: deps
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

win64: native
	cmake -S . -B $(WIN64) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DMIPO_TOOLS_DIR=$(CURDIR)/$(NATIVE)/bin >/dev/null
	cmake --build $(WIN64) -j $(JOBS)

# The fuzz and race tree, built by clang: the fuzz targets (built here, run
# only by make fuzz) and the ThreadSanitizer race test.
fuzz-tsan: deps
	cmake -S fuzz -B $(FUZZ_TSAN) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_TSAN) -j $(JOBS)

test: win64 fuzz-tsan
	$(MAKE) test-native test-win

test-native:
	ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS)
	ctest --test-dir $(FUZZ_TSAN) --output-on-failure

# One display and one wineserver for the whole Windows test run.
test-win:
	$(WITH_WINE) ctest --test-dir $(WIN64) --output-on-failure

run: win64
	@scripts/run-saver

dist: win64
	@scripts/make-dist

bench: native
	@JOBS=$(JOBS) scripts/run-bench

fuzz: fuzz-tsan
	@scripts/run-fuzz

soak: win64
	@scripts/run-soak

# mipo-saver, the xscreensaver hack, from an optimised tree without
# sanitizers: into $(DESTDIR)$(PREFIX)/libexec/xscreensaver, its settings
# into $(DESTDIR)$(PREFIX)/share/xscreensaver/config.
PREFIX ?= /usr
install-linux: deps
	cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DMIPO_SANITIZE=OFF >/dev/null
	cmake --build build/linux --target mipo-saver -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install build/linux --component hack --prefix $(PREFIX)

clean:
	rm -rf build
