# make play: build the door alone and start a local game.  make test: build and run
# every test (the tests are built only with BUILD_TESTING on).
# make test-sanitize: every test again under AddressSanitizer and UBSan.
# make fuzz FUZZ_SECONDS=60: each fuzz target for that long (clang, libFuzzer).
# make package: the Debian packages tumbler, libtumbler-door1 and libtumbler-door-dev
# (<name>_<version>_<arch>.deb) in this directory.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# cmake --build runs make again below this one; its directory notes are noise here.
MAKEFLAGS += --no-print-directory

.PHONY: play test test-sanitize fuzz bench build package clean

build:
	@scripts/ensure-deps.sh build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tumbler

play: build
	@mkdir -p $(BUILD)/run
	@for f in data/tumbler.ans data/tbinstru.dat; do \
	  [ -e $(BUILD)/run/$$(basename $$f) ] || cp $$f $(BUILD)/run/; done
	@cd $(BUILD)/run && ../tumbler LOCAL

test:
	@scripts/ensure-deps.sh test
	@cmake -S . -B $(BUILD) -DBUILD_TESTING=ON -DTUMBLER_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Any sanitizer report fails the run, also one from the door binary that an
# end-to-end test started: reports go to files, which must hold none (LeakSanitizer
# may leave a note there of a thread it could not stop, which is no report). Built with
# clang, whose UBSan writes its reports there too (GCC's only to stderr). The test
# whose child raises SIGSEGV on purpose runs with AddressSanitizer's SEGV handler
# off, so the signal it checks for is the one the child dies of.
SAN_BUILD ?= build-asan
SAN_LOGS = $(abspath $(SAN_BUILD))/sanitizer-reports
SAN_ASAN = detect_leaks=1:abort_on_error=1:log_path=$(SAN_LOGS)/asan
SAN_UBSAN = halt_on_error=1:print_stacktrace=1:log_path=$(SAN_LOGS)/ubsan
SAN_RAISES = SerialLine.SettingsComeBackWhenTheDoorDiesOrExitsWithTheLineOpen
test-sanitize:
	@scripts/ensure-deps.sh sanitize
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DTUMBLER_SANITIZE=ON -DTUMBLER_WERROR=ON -DBUILD_TESTING=ON \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@rm -rf $(SAN_LOGS) && mkdir -p $(SAN_LOGS)
	@cd $(SAN_BUILD) && export UBSAN_OPTIONS=$(SAN_UBSAN) && rc=0 && \
	  { ASAN_OPTIONS=$(SAN_ASAN) ctest --output-on-failure -j $(JOBS) -E '^$(SAN_RAISES)$$' || rc=1; } && \
	  { ASAN_OPTIONS=$(SAN_ASAN):handle_segv=0 ctest --output-on-failure -R '^$(SAN_RAISES)$$' || rc=1; } && \
	  reports=$$(grep -l -E 'ERROR: |runtime error|SUMMARY: ' $(SAN_LOGS)/* 2>/dev/null); \
	  if [ -n "$$reports" ]; then echo "Sanitizer reports:"; cat $$reports; exit 1; fi; \
	  exit $$rc

FUZZ_SECONDS ?= 60
fuzz:
	@scripts/ensure-deps.sh fuzz
	@fuzz/run.sh $(FUZZ_SECONDS)

bench:
	@scripts/ensure-deps.sh bench
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTUMBLER_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bench/run.sh $(BUILD)-bench

# A release build of the door alone, without the tests, and without -Werror: a newer
# compiler's new warnings must not stop a sysop's build.
PKG_BUILD ?= build-package
package:
	@scripts/ensure-deps.sh package
	@cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTUMBLER_WERROR=OFF \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PKG_BUILD) -j $(JOBS)
	@cd $(PKG_BUILD) && rm -f *.deb && cpack -G DEB >/dev/null
	@cp $(PKG_BUILD)/tumbler_*.deb $(PKG_BUILD)/libtumbler-door*.deb . && ls tumbler_*.deb libtumbler-door*.deb

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(SAN_BUILD) $(PKG_BUILD) build-fuzz
