#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs every target at once, each for the same fixed time, over a seed corpus made from
# the tests' own cases (tools/fuzz_seeds.py) and, for the image reader, from small image files the
# encoders write (fuzz/image_seeds.cpp).
#
#   tools/fuzz.sh [SECONDS] [TARGET ...]      default: 600 seconds, every target
#
# Targets: image, mrz, aamva, argentina_dni, visual, parse_date, record_json. What a run finds (crash-*,
# leak-*, timeout-*, oom-* inputs) lands in build-fuzz/findings/<target>/, its log in
# build-fuzz/logs/<target>.log; the corpus a run grows is kept in build-fuzz/corpus/<target>/ for the
# next one. Ends with 1 when any target found something.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds="${1:-600}"
shift || true
BUILD_DIR="$ROOT/build-fuzz"
FUZZ_BIN="$BUILD_DIR/bin"

"$ROOT/tools/deps.sh"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDOCUVIO_FUZZ=ON >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${DOCUVIO_JOBS:-$(nproc)}" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for exe in "$FUZZ_BIN"/fuzz_*; do
        targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
    done
fi

# The seeds are made afresh from the tests each run; nothing of them is committed.
rm -rf "$BUILD_DIR/seeds"
/usr/bin/python3 "$ROOT/tools/fuzz_seeds.py" "$ROOT" "$BUILD_DIR/seeds" >/dev/null
"$FUZZ_BIN/image_seeds" "$BUILD_DIR/seeds/image" >/dev/null
docuvio_sanitizer_env
mkdir -p "$BUILD_DIR/logs"
# Findings of earlier runs stay where they are; only what this run adds counts.
started="$BUILD_DIR/logs/started"
touch "$started"

echo "docuvio: fuzzing ${targets[*]} for $seconds s each"
pids=()
for t in "${targets[@]}"; do
    exe="$FUZZ_BIN/fuzz_$t"
    [ -x "$exe" ] || { echo "docuvio: no fuzz target '$t'" >&2; exit 1; }
    mkdir -p "$BUILD_DIR/corpus/$t" "$BUILD_DIR/findings/$t" "$BUILD_DIR/seeds/$t"
    options=(-max_len=4096)
    if [ "$t" = image ]; then
        # Image files run larger than texts. The decoders' own complaints are kept off standard error
        # by the reader; the sanitizers' reports go to the log on a stream of their own.
        options=(-max_len=65536 -close_fd_mask=2)
    fi
    # The first folder takes what the run discovers; the seeds are only read.
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${options[@]}" \
        -print_final_stats=1 -artifact_prefix="$BUILD_DIR/findings/$t/" \
        "$BUILD_DIR/corpus/$t" "$BUILD_DIR/seeds/$t" >"$BUILD_DIR/logs/$t.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    status=0
    wait "${pids[$i]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD_DIR/logs/$t.log" | tail -1)
    corpus=$(find "$BUILD_DIR/corpus/$t" -type f | wc -l)
    findings=$(find "$BUILD_DIR/findings/$t" -type f -newer "$started" | wc -l)
    if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
        failed=1
        echo "$t: FOUND SOMETHING (exit $status, $findings inputs in build-fuzz/findings/$t/, log build-fuzz/logs/$t.log)"
    else
        echo "$t: clean, ${runs:-?} inputs in $seconds s, corpus $corpus"
    fi
done
exit $failed
