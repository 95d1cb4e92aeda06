# Shared by ./run, ./test and tools/fuzz.sh: install what is missing, configure and build, prepare the
# OCR models. Every step is skipped quickly when there is nothing to do.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${DOCUVIO_BUILD_DIR:-$ROOT/build}"
BIN_DIR="$BUILD_DIR/bin"

# Every build made here stops at a compiler warning (DOCUVIO_WERROR); a build folder configured without
# it is switched over, its other settings kept.
docuvio_setup() {
    "$ROOT/tools/deps.sh"
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCUVIO_WERROR=ON \
            "$@" >/dev/null
    elif ! grep -qx 'DOCUVIO_WERROR:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
        cmake -B "$BUILD_DIR" -DDOCUVIO_WERROR=ON >/dev/null
    fi
    if ! cmake --build "$BUILD_DIR" -j "${DOCUVIO_JOBS:-$(nproc)}"; then
        echo "docuvio: the build failed" >&2
        return 1
    fi
    if [ -x "$ROOT/tools/prepare_models.sh" ]; then
        "$ROOT/tools/prepare_models.sh" "$BIN_DIR"
    fi
}

# The runtime options of the sanitizers, for the tests, the fuzzers and any tool the build runs.
# A finding stops the program; reports inside system libraries are suppressed by the lists in
# tools/sanitizers/, and only those.
docuvio_sanitizer_env() {
    local supp="$ROOT/tools/sanitizers"
    # intercept_tls_get_addr=0: clang 14's leak checker now and then reads a bogus dynamic-TLS entry of
    # a library loaded at run time (TBB's allocator) while it stops the world at exit, and ends the
    # process with "Tracer caught signal 11" (seen in 2 of 64 runs of --image under load). Dynamic TLS
    # blocks come from the intercepted malloc and stay reachable through the thread's own TLS, which is
    # still scanned.
    export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:abort_on_error=0:intercept_tls_get_addr=0"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # Qt, OpenCV and zxing-cpp are not instrumented: their own memory traffic and locks are invisible
    # to ThreadSanitizer, so only our code's accesses are judged.
    export TSAN_OPTIONS="ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1"
}

# Points the build at build-<kind>/ with clang and the sanitizers of that kind (asan or tsan).
docuvio_sanitizer_build() {
    local kind="$1" sanitize
    case "$kind" in
        asan) sanitize="address,undefined" ;;
        tsan) sanitize="thread" ;;
        *) echo "docuvio: unknown sanitizer build '$kind'" >&2; return 1 ;;
    esac
    BUILD_DIR="$ROOT/build-$kind"
    BIN_DIR="$BUILD_DIR/bin"
    docuvio_sanitizer_env
    docuvio_setup -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDOCUVIO_SANITIZE="$sanitize"
}
