# Convenience wrapper around CMake; see README.md.
BUILD ?= build
JOBS  ?= $(shell nproc)
DEMO  ?= $(BUILD)/demo

VERSION := $(shell sed -n 's/^project.yqtb_html VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

.PHONY: all deps configure configure-build build test demo gui bench fuzz sanitize package vscode windows windows-release windows-dist windows-msi windows-test-deps windows-e2e-suites test-windows test-aarch64 clean

all: build

# Everything the tests need: the build, the window test, the browser walk.
deps:
	@scripts/install-deps build gui browser editor package

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The compiler alone needs only the build tools.
configure-build:
	@scripts/install-deps build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Compiles the bundled example book in a copy beside the build, then says
# where the programs are and how to put them on PATH: everything that
# `cmake --install` installs is built (the dialog where GTK 3 is found).
demo: configure-build
	@cmake --build $(BUILD) -j $(JOBS) --target yqtbc yqtb_compressed_docs \
	  $$(cmake --build $(BUILD) --target help | grep -o 'yqtb_html_dialog' | head -n1)
	@rm -rf $(DEMO) && mkdir -p $(DEMO) && cp -r examples/forest/. $(DEMO)/
	@$(BUILD)/src/app/yqtbc $(DEMO)/forest.yqtb
	@echo
	@echo "Open the site: file://$(abspath $(DEMO))/output/index.html"
	@echo
	@echo "The programs: $(abspath $(BUILD))/src/app/yqtbc"
	@if [ -x $(BUILD)/src/app/yqtb_html ]; then echo "              $(abspath $(BUILD))/src/app/yqtb_html (the dialog)"; fi
	@echo "On PATH (in ~/.local/bin, with the manual pages, the completion, the menu entry and the book type):"
	@echo "  cmake --install $(BUILD) --prefix ~/.local"
	@echo "or for every user: make package, then sudo apt install ./$(BUILD)-package/yqtb-html_*.deb"

# Builds and starts the dialog (needs a display).
gui: configure-build
	@scripts/install-deps gui
	@cmake -S . -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target yqtb_html_dialog
	@$(BUILD)/src/app/yqtb_html

# Times yqtbc on large synthetic books against the floors of writing their sites,
# its watch, and the dialog's pace against yqtbc (BENCH_ARGS: more for bench/run).
bench:
	@scripts/install-deps build bench
	@cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)-release -j $(JOBS) --target yqtbc dialog_pace floor_writer
	@bench/run $(BUILD)-release/src/app/yqtbc $(BENCH_ARGS)

FUZZ_SECONDS ?= 60

# Each libFuzzer harness for FUZZ_SECONDS (clang); fails on any finding.
fuzz:
	@scripts/install-deps build fuzz
	@scripts/fuzz $(FUZZ_SECONDS)

# Unit and end-to-end tests under AddressSanitizer and UBSan, in build-asan.
sanitize:
	@scripts/sanitize

WINDOWS_BUILD ?= build-windows
WINDOWS_RELEASE_BUILD ?= build-windows-release

# Windows x64: both programs and every test, cross-built with mingw-w64; the
# tests of the zip and the installer take the programs of the release build.
windows:
	@scripts/install-deps build windows
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYQTB_HOST_BUILD=$(abspath $(BUILD)) \
	  -DYQTB_RELEASE_BUILD=$(abspath $(WINDOWS_RELEASE_BUILD)) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The programs Windows users get: a Release build without the tests and
# their hooks.
windows-release:
	@scripts/install-deps build windows
	@cmake -S . -B $(WINDOWS_RELEASE_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DYQTB_TESTS=OFF >/dev/null
	@cmake --build $(WINDOWS_RELEASE_BUILD) -j $(JOBS) --target yqtbc yqtb_html_dialog

# The Linux build's end-to-end suites, which the Windows build runs against
# its own programs under Wine (tests/e2e/windows.cmake).
windows-e2e-suites: configure-build
	@cmake --build $(BUILD) -j $(JOBS) --target yqtbc test_e2e test_e2e_hostile

# The zip for Windows users: both programs, the example book, the format
# guide, a README in Japanese and English, the licences.
windows-dist: windows-release
	@scripts/windows-dist $(WINDOWS_RELEASE_BUILD) dist/yqtb_html-windows-x64.zip

# The installer for Windows users (wixl): the same files, installed per user,
# with a Start-menu shortcut and an uninstall entry.
windows-msi: windows-release
	@scripts/windows-msi $(WINDOWS_RELEASE_BUILD) dist/yqtb_html-windows-x64.msi

# The Windows window tests also need Xvfb, xdotool, a CJK font and the
# machine's GTK for their drag helper; before the build, which looks for it.
windows-test-deps:
	@scripts/install-deps gui

# The Windows build's tests under Wine, in a prefix of that build folder's own:
# all but the window tests with one Wine server held for the whole run
# (scripts/wine-hold), then the window tests, which start their own.
# Under load, about one Wine run in several thousand ends with status 1 and
# prints nothing, in Wine itself (no trace of the program's work; the cause is
# not found yet): a console test that fails gets one more run, and its failed
# run stays in the log.
test-windows: windows-test-deps windows-e2e-suites windows-release windows
	@scripts/wine-hold $(abspath $(WINDOWS_BUILD))/wine \
	  ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS) -LE gui --repeat until-pass:2
	@ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS) -L gui

# The VS Code extension, dist/yqtb-$(VERSION).vsix: editors/vscode staged in
# $(BUILD)/vscode with its npm packages, packaged by @vscode/vsce.
vscode:
	@scripts/vscode-package $(BUILD)/vscode $(VERSION) dist/yqtb-$(VERSION).vsix

# The Debian package of both programs (CPack), in $(BUILD)-package.
package:
	@scripts/install-deps build gui package
	@scripts/package $(BUILD)-package $(JOBS)

AARCH64_BUILD ?= build-aarch64

# The unit and end-to-end suites cross-built for Linux on aarch64 and run
# under qemu-user (the GTK window is left out).
test-aarch64:
	@scripts/install-deps build aarch64
	@cmake -S . -B $(AARCH64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(AARCH64_BUILD) -j $(JOBS)
	@ctest --test-dir $(AARCH64_BUILD) --output-on-failure -j $(JOBS) -L 'unit|e2e'

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(WINDOWS_RELEASE_BUILD) $(AARCH64_BUILD)
