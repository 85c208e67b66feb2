# Vornix Workflow: `make run` starts the app on the built-in demo hub; `make test` runs every test.
SHELL := /bin/bash
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= 2
REPORTS := $(BUILD_DIR)/reports

# Build settings (also passed into the interface build).
HUB_BASE_URL ?= https://hub.vornixlabs.com/api/v1
DEMO ?= ON
MCP_PAGE ?= OFF

APT_PACKAGES := build-essential cmake pkg-config git ca-certificates \
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev \
  nlohmann-json3-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev \
  xvfb xauth dbus dbus-x11 gnome-keyring x11-utils xdotool imagemagick xdg-utils \
  chromium webkit2gtk-driver minisign procps libglib2.0-bin fonts-dejavu-core fonts-noto-cjk \
  libarchive-dev appstream desktop-file-utils dpkg-dev clang-format clang-tidy-19 rsync
# clang-tidy-19, not Debian's default 14: clang 14 cannot parse libstdc++ 12's <expected>.
CLANG_TIDY_RUNNER := run-clang-tidy-19

# Every C++ file of the host, its tests and its benchmarks.
HOST_CXX_FILES = $(shell find src tests/host tests/integration tests/update bench fuzz -name '*.cpp' -o -name '*.hpp')

.PHONY: all deps check-deps build loopback-app update-fixture mcp-dist run test test-host test-ui test-browser test-window bench bench-host lint lint-host lint-ui clean fuzz test-sanitize

# Prerequisites run in the order written: what is installed comes before what is built.
.NOTPARALLEL:

all: build

# Installs the Debian packages and npm packages that are missing.
deps:
	@tools/install-deps.sh $(APT_PACKAGES)

# Installs nothing: names what is missing and fails, so `make build` never changes the system.
check-deps:
	@tools/install-deps.sh --check $(APT_PACKAGES)

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DVORNIX_HUB_BASE_URL=$(HUB_BASE_URL) -DVORNIX_DEMO=$(DEMO) -DVORNIX_MCP_PAGE=$(MCP_PAGE)

build: check-deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The automation app against a hub on 127.0.0.1, in its own tree (window tests of project initialization).
LOOPBACK_APP = JOBS=$(JOBS) BUILD_TYPE=$(BUILD_TYPE) tests/window/build-loopback-app.sh $(BUILD_DIR)/loopback
loopback-app: build
	$(LOOPBACK_APP)

# The installed copy and the newer release of the window test of self-update (a test key).
update-fixture: build
	cmake --build $(BUILD_DIR) --target vornix-update-fixture -j $(JOBS)

run: deps build
	$(BUILD_DIR)/vornix-workflow

# Every test stage runs even when an earlier one fails; the summary decides the exit code.
test: deps build loopback-app update-fixture mcp-dist
	@mkdir -p $(REPORTS) && rm -rf $(REPORTS)/*
	@status=0; \
	$(MAKE) --no-print-directory lint || status=1; \
	tools/with-session.sh ctest --test-dir $(BUILD_DIR) --output-on-failure --output-junit $(abspath $(REPORTS))/host.xml -j $(JOBS) || status=1; \
	npm run --silent test:unit -- --reporter=default --reporter=json --outputFile=$(REPORTS)/unit.json || status=1; \
	npm run --silent test:browser -- --reporter=default --reporter=json --outputFile=$(REPORTS)/browser.json || status=1; \
	$(MCP_BROWSER_TESTS) --reporter=default --reporter=json --outputFile=$(REPORTS)/browser-mcp.json || status=1; \
	tools/with-session.sh npm run --silent test:window -- --reporter=default --reporter=json --outputFile=$(REPORTS)/window.json || status=1; \
	node tools/test-summary.mjs $(REPORTS)/host.xml $(REPORTS)/unit.json $(REPORTS)/browser.json $(REPORTS)/browser-mcp.json $(REPORTS)/window.json || status=1; \
	exit $$status

test-host: deps build
	tools/with-session.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-ui: deps
	npm run test:unit

test-browser: deps build mcp-dist
	npm run test:browser
	$(MCP_BROWSER_TESTS)

# The interface with the MCP page switch on, beside the app's own build, for
# the browser tests of the MCP page.
MCP_DIST := $(abspath $(BUILD_DIR))/dist-mcp
MCP_BROWSER_TESTS = VITE_MCP_PAGE=1 VORNIX_UI_DIST=$(MCP_DIST) npm run --silent test:browser --
mcp-dist: check-deps
	VITE_DEMO=1 VITE_MCP_PAGE=1 npx vite build --outDir $(MCP_DIST) --emptyOutDir --logLevel warn

test-window: deps build loopback-app update-fixture
	tools/with-session.sh npm run test:window

# Benchmarks (not part of `make test`). `make bench`: bench/run.ts, the loopback app's window
# (sync of a 1,000-file catalog, launch, memory, command rate) against plain tools and a bare
# WebKitGTK window, written to $(REPORTS)/bench.json; BENCH_RUNS=3 runs. It needs only the
# loopback app's own tree. `make bench-host`: the host's Google benchmarks.
bench: deps
	$(LOOPBACK_APP)
	cmake --build $(BUILD_DIR)/loopback --target bench-window-tools -j $(JOBS)
	@mkdir -p $(REPORTS)
	tools/with-session.sh npx vitest run --config vitest.bench.config.ts

bench-host: deps build
	cmake --build $(BUILD_DIR) --target vornix-bench -j $(JOBS)
	$(BUILD_DIR)/bench/vornix-bench

# Fuzzing (not part of `make test`): the libFuzzer targets under fuzz/, built by clang 19 with
# address and undefined-behaviour sanitizers in a tree of their own, each run for
# FUZZ_SECONDS on a working copy of its committed corpus.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_FLAGS := -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link
fuzz:
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DVORNIX_WERROR=OFF \
	  -DVORNIX_BUILD_APP=OFF -DVORNIX_BUILD_TESTS=OFF -DVORNIX_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target bridge_arguments_fuzz path_rules_fuzz stored_records_fuzz
	JOBS=$(JOBS) fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The host tests built with the address and undefined-behaviour sanitizers in a tree of their
# own (not part of `make test`); any report fails the test that caused it. Warnings stay
# warnings there: GCC's flow analysis under the sanitizers flags libstdc++'s own headers.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS := -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all
test-sanitize: check-deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DVORNIX_BUILD_APP=OFF \
	  -DVORNIX_WERROR=OFF
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target vornix-host-tests vornix-bridge
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  tools/with-session.sh ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -R '^[A-Z]'

# The host's lint: formatting, include layers, then clang-tidy (.clang-tidy) over src/.
lint-host: check-deps $(BUILD_DIR)/CMakeCache.txt
	clang-format --dry-run --Werror $(HOST_CXX_FILES)
	tools/check-layers.sh
	@cmake -S . -B $(BUILD_DIR) >/dev/null  # compile_commands.json with any new file
	$(CLANG_TIDY_RUNNER) -p $(BUILD_DIR) -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option '$(CURDIR)/src/'

# The interface's lint: ESLint (faults, hook rules) and Prettier (one format).
lint-ui: check-deps
	npm run --silent lint
	npm run --silent format:check

lint: lint-host lint-ui

clean:
	rm -rf $(BUILD_DIR) dist

# Per-user install, signed release archive and Debian package of the built app.
#   make install [PREFIX=~/.local]   the app in PREFIX/lib/vornix-workflow/<version>, the launcher
#                                    PREFIX/bin/vornix-workflow, desktop entry, icons, metainfo
#   make uninstall [PREFIX=…]        removes exactly those; the user's data stays
#   MINISIGN_SECRET_KEY=path make release
#                                    $(BUILD_DIR)/release/vornix-workflow-<version>-linux-<arch>.tar.gz + .minisig
#   make deb                         $(BUILD_DIR)/release/vornix-workflow_<version>_<debarch>.deb
# What they ship is the release app: the same sources with the demo switch off, so an installed,
# released or packaged copy talks to the real hub. It is built in a tree of its own, with its
# interface in that tree, so the development build and dist/ stay the demo build.
.PHONY: install uninstall release release-key deb release-app
PREFIX ?= $(HOME)/.local
APP_VERSION = $(shell sed -n 's/^VORNIX_VERSION:STRING=//p' $(BUILD_DIR)/CMakeCache.txt)
RELEASE_DIR := $(BUILD_DIR)/release
RELEASE_APP_DIR := $(BUILD_DIR)/release-app
RELEASE_APP := $(RELEASE_APP_DIR)/vornix-workflow

release-app: check-deps
	VITE_DEMO=0 VITE_APP_VERSION=$(APP_VERSION) VITE_HUB_BASE_URL=$(HUB_BASE_URL) VITE_MCP_PAGE=$(if $(filter ON,$(MCP_PAGE)),1,0) \
	  VITE_UPDATE_PUBKEY="$$(tr -d '[:space:]' < keys/update-public-key.b64)" \
	  npx vite build --logLevel warn --outDir $(abspath $(RELEASE_APP_DIR))/ui --emptyOutDir
	cmake -S . -B $(RELEASE_APP_DIR) -DCMAKE_BUILD_TYPE=Release -DVORNIX_BUILD_TESTS=OFF -DVORNIX_BUILD_UI=OFF \
	  -DVORNIX_DIST_DIR=$(abspath $(RELEASE_APP_DIR))/ui -DVORNIX_DEMO=OFF -DVORNIX_HUB_BASE_URL=$(HUB_BASE_URL) \
	  -DVORNIX_MCP_PAGE=$(MCP_PAGE) >/dev/null
	cmake --build $(RELEASE_APP_DIR) --target vornix-workflow -j $(JOBS)

install: build release-app
	PREFIX="$(PREFIX)" tools/install.sh $(RELEASE_APP) $(APP_VERSION) icons

uninstall:
	PREFIX="$(PREFIX)" tools/uninstall.sh

release-key:
	@[[ -n "$$MINISIGN_SECRET_KEY" ]] || { echo "make release: set MINISIGN_SECRET_KEY to the minisign secret key file" >&2; exit 1; }

release: release-key build release-app
	tools/release.sh $(RELEASE_APP) $(APP_VERSION) icons $(RELEASE_DIR)

deb: build release-app
	tools/make-deb.sh $(RELEASE_APP) $(APP_VERSION) icons $(RELEASE_DIR)
