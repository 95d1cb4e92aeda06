#!/usr/bin/env bash
# Installs the Debian packages docuvio needs to build, test and run.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
    # Image files are decoded by Qt: TIFF and WebP come as plugins.
    qt6-image-formats-plugins
    libopencv-dev opencv-data
    libzxing-dev
    nlohmann-json3-dev
    # Tests write image files byte by byte (zlib streams, checksums).
    zlib1g-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-onnx python3-numpy python3-skimage

    fonts-ocr-b fonts-dejavu-core fonts-noto-color-emoji fonts-noto-core fonts-inter
    # A plain monospaced face some cards print their zone in (bench_zone_lines).
    fonts-liberation2
    xvfb xauth python3-xlib

    # Sanitizer builds and fuzzers: clang with its sanitizer and libFuzzer runtimes. strace lets the
    # no-write test see every file the program touches.
    clang libclang-rt-14-dev strace
)

source "$(dirname "${BASH_SOURCE[0]}")/apt_packages.sh"
# The model preparation needs npm; a machine may already carry its own Node.js.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(npm); fi
apt_install_missing "${PACKAGES[@]}"
