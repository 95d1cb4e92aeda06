# Shared by ./run and ./test: install what is missing, configure and build, prepare the OCR models.
# Every step is skipped quickly when there is nothing to do.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${DOCUVIO_BUILD_DIR:-$ROOT/build}"
BIN_DIR="$BUILD_DIR/bin"

docuvio_setup() {
    "$ROOT/tools/deps.sh"
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    fi
    if ! cmake --build "$BUILD_DIR" -j "${DOCUVIO_JOBS:-$(nproc)}"; then
        echo "docuvio: the build failed" >&2
        return 1
    fi
    if [ -x "$ROOT/tools/prepare_models.sh" ]; then
        "$ROOT/tools/prepare_models.sh" "$BIN_DIR"
    fi
}
