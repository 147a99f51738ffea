# Two CMake trees: build/native (host tools, portable core, native tests)
# and build/win64 (the Windows programs and their tests, run under Wine).
JOBS ?= $(shell nproc)
NATIVE := build/native
WIN64 := build/win64
FUZZ_TSAN := build/fuzz-tsan
WITH_WINE := scripts/with-wine
VERSION := $(shell head -n1 VERSION)
WEB := build/web
WASM := build/wasm
WEB_PORT ?= 8040
# Debian's emscripten finds its JavaScript tools through Debian's node modules.
EMSDK_ENV := NODE_PATH=/usr/share/nodejs

.PHONY: all deps native-config native win64 fuzz-tsan web web-serve test test-native test-win test-web test-deb run dist bench web-bench fuzz soak install-linux deb deb-check clean

all: win64

deps:
	@scripts/setup-deps

native-config: deps
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

native: native-config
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

# The web page (build/web): the art and the rendered song come from the
# native tree, the module from emscripten's tree build/wasm.
web: native-config
	cmake --build $(NATIVE) --target mipo_song web_reference_frame -j $(JOBS)
	$(EMSDK_ENV) emcmake cmake -S web -B $(WASM) -DMIPO_ART=$(CURDIR)/$(NATIVE)/assets/mipo.dar \
	  -DMIPO_SONG=$(CURDIR)/$(NATIVE)/assets/song.ogg -DMIPO_SITE=$(CURDIR)/$(WEB) \
	  -DMIPO_NATIVE_DIR=$(CURDIR)/$(NATIVE) >/dev/null
	$(EMSDK_ENV) cmake --build $(WASM) -j $(JOBS)

web-serve: web
	@web/serve.py --port $(WEB_PORT) $(WEB)

test: win64 fuzz-tsan web deb
	$(MAKE) test-native test-win test-web test-deb

test-native:
	ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS)
	ctest --test-dir $(FUZZ_TSAN) --output-on-failure

# The page in Debian's chromium and firefox-esr, headless.
test-web:
	ctest --test-dir $(WASM) --output-on-failure

# One display and one wineserver for the whole Windows test run.
test-win:
	$(WITH_WINE) ctest --test-dir $(WIN64) --output-on-failure

# The Debian package, unpacked: its control fields, its files, and the hack
# from it under the real xscreensaver daemon.
test-deb:
	scripts/check-deb build/deb/mipo-saver_$(VERSION)_amd64.deb

run: win64
	@scripts/run-saver

dist: win64
	@scripts/make-dist

bench: native
	@JOBS=$(JOBS) scripts/run-bench

web-bench: web
	@scripts/run-web-bench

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

# The Debian package of mipo-saver: build/deb/mipo-saver_$(VERSION)_amd64.deb
# (scripts/make-deb), and the same package installed, checked and removed
# again (scripts/deb-check, as root).
deb: deps
	@JOBS=$(JOBS) scripts/make-deb

# check-deb runs the daemon cases of the native tree's hack tests.
deb-check: deb native-config
	cmake --build $(NATIVE) -j $(JOBS) --target native_hack_tests
	@scripts/deb-check

clean:
	rm -rf build
