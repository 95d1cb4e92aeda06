#!/usr/bin/env bash
# Installs what training the zone recogniser needs (tools/train_zone.py): PyTorch, the image library
# that draws the lines, OpenCV's Python binding for the distortions, and the faces the lines are drawn
# in. Training only: ./run and ./test never call this.
set -euo pipefail

PACKAGES=(
    python3 python3-torch python3-numpy python3-pil python3-opencv python3-onnx
    fonts-ocr-b fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-freefont-ttf
)

source "$(dirname "${BASH_SOURCE[0]}")/apt_packages.sh"
apt_install_missing "${PACKAGES[@]}"
