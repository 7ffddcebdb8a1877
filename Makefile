# make play: build and start a local game.  make test: build and run every test.
# make test-sanitize: every test again under AddressSanitizer and UBSan.
# make fuzz FUZZ_SECONDS=60: each fuzz target for that long (clang, libFuzzer).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: play test test-sanitize fuzz bench build clean

build:
	@scripts/ensure-deps.sh build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

play: build
	@mkdir -p $(BUILD)/run
	@for f in data/tumbler.ans data/tbinstru.dat; do \
	  [ -e $(BUILD)/run/$$(basename $$f) ] || cp $$f $(BUILD)/run/; done
	@cd $(BUILD)/run && ../tumbler LOCAL

test:
	@scripts/ensure-deps.sh test
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Any sanitizer report fails the run, also one from the door binary that an
# end-to-end test started: reports go to files, which must stay absent.
SAN_BUILD ?= build-asan
SAN_LOGS = $(abspath $(SAN_BUILD))/sanitizer-reports
test-sanitize:
	@scripts/ensure-deps.sh test
	@cmake -S . -B $(SAN_BUILD) -DTUMBLER_SANITIZE=ON -DTUMBLER_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@rm -rf $(SAN_LOGS) && mkdir -p $(SAN_LOGS)
	@cd $(SAN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=$(SAN_LOGS)/asan \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SAN_LOGS)/ubsan \
	  ctest --output-on-failure -j $(JOBS); rc=$$?; \
	  if [ -n "$$(ls -A $(SAN_LOGS))" ]; then \
	    echo "Sanitizer reports:"; cat $(SAN_LOGS)/*; exit 1; fi; \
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

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(SAN_BUILD) build-fuzz
