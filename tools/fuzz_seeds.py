#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, taken from the tests' own cases.

Usage: tools/fuzz_seeds.py REPO_ROOT OUT_DIR

Every string literal of a target's test files (and of the fixtures those tests draw from) becomes a
seed, written in the target's input form: rows for the MRZ reader (neighbouring literals also as
two- and three-line zones), payload texts for the barcode parsers, OCR box records for the label
reader, texts for the date reader. OUT_DIR/<target>/ receives one file per seed, named by its hash,
so running the script again adds nothing twice.
"""
import hashlib
import os
import re
import struct
import sys

# Target -> the test files whose cases seed it.
SOURCES = {
    "mrz": ["tests/readers/mrz_test.cpp", "tests/support/mrz_samples.cpp"],
    "aamva": ["tests/readers/barcodes_test.cpp", "tests/support/pdf417.cpp"],
    "argentina_dni": ["tests/readers/barcodes_test.cpp", "tests/support/pdf417.cpp"],
    "parse_date": ["tests/readers/visual_test.cpp"],
    "visual": ["tests/readers/visual_test.cpp"],
    "record_json": [
        "tests/engine/fields_test.cpp",
        "tests/support/mrz_samples.cpp",
        "tests/support/pdf417.cpp",
        "tests/readers/visual_test.cpp",
    ],
}

SIMPLE_ESCAPES = {
    "n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a", "b": "\b", "f": "\f", "v": "\v",
    "\\": "\\", '"': '"', "'": "'", "?": "?",
}


def decode_escapes(body, wide):
    """The bytes of a C++ string literal's body (UTF-8 source; \\x gives a byte in narrow literals)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1] if i + 1 < len(body) else ""
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            value = int(m.group(0), 16) if m else 0
            out += chr(value).encode("utf-8") if wide or value > 0xFF else bytes([value])
            i += 2 + (len(m.group(0)) if m else 0)
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode("utf-8")
            i += 2 + n
        elif e.isdigit() and e not in "89":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            value = int(m.group(0), 8)
            out += chr(value).encode("utf-8") if wide else bytes([value & 0xFF])
            i += 1 + len(m.group(0))
        else:
            out += SIMPLE_ESCAPES.get(e, e).encode("utf-8")
            i += 2
    return bytes(out)


LITERAL = re.compile(
    r'//[^\n]*|/\*.*?\*/|#include[^\n]*'  # skipped: comments and include lines
    r"|'(?:[^'\\\n]|\\.)*'"  # skipped: character literals
    r'|(?P<prefix>u8|u|U|L)?R"(?P<delim>[^(\s]*)\((?P<raw>.*?)\)(?P=delim)"'
    r'|(?P<wprefix>u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)"',
    re.S,
)


def literals(path):
    """The string literals of a C++ file in order, adjacent ones joined as the compiler joins them."""
    with open(path, encoding="utf-8") as f:
        src = f.read()
    out = []
    last_end = None
    for m in LITERAL.finditer(src):
        if m.group("raw") is not None:
            value = m.group("raw").encode("utf-8")
        elif m.group("body") is not None:
            value = decode_escapes(m.group("body"), m.group("wprefix") in ("u", "U", "L"))
        else:
            continue
        if last_end is not None and out and src[last_end:m.start()].strip() == "":
            out[-1] += value
        else:
            out.append(value)
        last_end = m.end()
    return [v for v in out if v]


def box(x, y, width, height, text):
    """One OCR box record of the visual target: four bytes of geometry, the text, a line feed."""
    return struct.pack("4B", x + 64, y + 64, width, height) + text.replace(b"\n", b" ") + b"\n"


def seeds(target, texts):
    if target in ("aamva", "argentina_dni", "parse_date"):
        yield from texts
    elif target == "mrz":
        yield from texts
        lines = [t for t in texts if len(t) >= 20 and b"\n" not in t]
        for n in (2, 3):
            for i in range(len(lines) - n + 1):
                yield b"\n".join(lines[i:i + n])
    elif target == "visual":
        for i, t in enumerate(texts):
            width = min(255, max(1, len(t) * 3))
            yield box(2, 4, width, 8, t)
            if i + 1 < len(texts):
                nxt = texts[i + 1]
                # the value on the line below, then the value to the right of the label
                yield box(2, 4, width, 8, t) + box(2, 6, min(255, len(nxt) * 3), 8, nxt)
                yield box(2, 4, width, 8, t) + box(min(191, 4 + width // 4), 4, min(255, len(nxt) * 3), 8, nxt)
    elif target == "record_json":
        yield from texts
        for i in range(0, len(texts) - 2, 3):
            yield b"\n".join(texts[i:i + 3])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, out_dir = sys.argv[1], sys.argv[2]
    for target, files in SOURCES.items():
        texts = []
        for rel in files:
            for t in literals(os.path.join(root, rel)):
                if t not in texts:
                    texts.append(t)
        folder = os.path.join(out_dir, target)
        os.makedirs(folder, exist_ok=True)
        count = 0
        for seed in seeds(target, texts):
            name = hashlib.sha1(seed).hexdigest()
            with open(os.path.join(folder, name), "wb") as f:
                f.write(seed)
            count += 1
        print(f"{target}: {count} seeds from {len(texts)} test literals")


if __name__ == "__main__":
    main()
