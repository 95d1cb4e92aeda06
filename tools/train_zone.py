#!/usr/bin/python3
"""Trains the zone recogniser: a plain convolutional net that reads one line of a machine-readable
zone (the 37 characters 0-9, A-Z and "<", plus the CTC blank as class 0) and exports it as ONNX for
OpenCV 4.6's dnn module.

Every training line is drawn at run time; nothing is downloaded. A line is drawn as a front-desk
camera or scanner would show it and cut as the engine cuts it:
- faces: OCR-B and its sharp and oblique cuts, bolder or thinner strokes, a slight stretch; plain
  sans and monospace faces as some cards print their zone (DejaVu, Liberation, FreeFont);
- text: well-formed TD1, TD2 and TD3 lines (check digits included), random strings of the zone's
  characters with runs of fillers, and pieces of 5-20 characters of both;
- grounds: paper tints, guilloche curves, rainbow gradients, fine security patterns, glare and
  uneven light; the neighbouring zone lines above and below, of which a sliver may show;
- geometry: slight rotation, shear, perspective and a curved page;
- capture: characters 5-28 px tall scaled back up, blur, noise, JPEG 15-90;
- cut: either a detector box (about the line's height, a margin at the ends) or a strip of the
  strip re-reading (1.7 detector-box heights round the line's centre, 4% + 6 px at the ends); then
  height 32 in proportion and a horizontal stretch so a character spans 9-28 input pixels (2-7 CTC
  steps), which covers both the plain cut and a cut stretched to 4 steps per character.

The net: six conv blocks take height 32 to 1 and width to a quarter, three 1-D convolutions along
the line, a 1x1 convolution to the 38 classes. No recurrent layer, no attention: every layer is one
OpenCV 4.6 runs as it is. The output is logits [batch, 38, 1, width / 4]; the engine takes the
softmax. Batch normalisation is folded into the convolutions at export.

Curriculum: mostly 5-20-character pieces for the first 70% of the steps (it gets CTC off its
plateau), mostly full lines for the rest. The learning rate follows one cosine over the whole run.

Reproducible: each batch is drawn from its own generator seeded by (seed, batch index), the net
starts from the seed, so the same command gives the same run whatever the number of workers.

Usage:
  train_zone.py train --out DIR [--steps N] [--stop-at N] [--seed S] [--threads T] [--workers W]
                      [--init CHECKPOINT] [--pieces SHARE] [--sans-share SHARE] [--heavy-blur SHARE]
  train_zone.py export CHECKPOINT MODEL.onnx      (MODEL.onnx, and MODEL.check for the engine's test)
  train_zone.py evaluate CHECKPOINT               (validation figures per condition)
  train_zone.py samples DIR [--condition C] [--count N]   (validation lines as cut, PNG + texts)
"""
import argparse
import io
import json
import math
import os
import random
import sys
import time

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

import torch
import torch.nn as nn
import torch.nn.functional as F

SYMBOLS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<"
CLASSES = 1 + len(SYMBOLS)
HEIGHT = 32
STRIDE = 4

OCRB_DIR = "/usr/share/fonts/opentype/ocr-b"
OCRB_FACES = [f"{OCRB_DIR}/OCRB.otf", f"{OCRB_DIR}/OCRBS.otf", f"{OCRB_DIR}/OCRBL.otf"]
SANS_FACES = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
    "/usr/share/fonts/truetype/freefont/FreeMonoBold.ttf",
]
# Faces are drawn with their cap height this many pixels on the drawing canvas.
CANVAS_CAP = 40

_font_cache = {}


def font(path):
    f = _font_cache.get(path)
    if f is None:
        # The size giving a cap height of CANVAS_CAP: measured on "H".
        probe = ImageFont.truetype(path, 100)
        box = probe.getbbox("H")
        size = max(8, int(round(100 * CANVAS_CAP / (box[3] - box[1]))))
        f = ImageFont.truetype(path, size)
        cap_box = f.getbbox("H")
        _font_cache[path] = f = (f, cap_box[1], cap_box[3])
    return f


# ---------------------------------------------------------------------------------------------
# Text: well-formed zone lines and random strings.

COUNTRIES = ["D<<", "UTO", "ESP", "FRA", "ITA", "GBR", "USA", "ARG", "BRA", "MEX", "CHL", "COL", "PER",
             "NLD", "BEL", "PRT", "CHE", "AUT", "POL", "SWE", "NOR", "FIN", "DNK", "IRL", "GRC", "ROU",
             "CAN", "CHN", "JPN", "KOR", "IND", "RUS", "UKR", "TUR", "MAR", "DZA", "EGY", "ZAF", "NGA",
             "AUS", "NZL", "VEN", "URY", "PRY", "BOL", "ECU", "CUB", "DOM", "XXA", "XXB", "XXC", "ZZZ",
             "SVK", "CZE", "HUN", "BGR", "HRV", "SVN", "SRB", "LTU", "LVA", "EST", "ISL", "LUX", "MLT"]
VOWELS = "AEIOUY"
CONSONANTS = "BCDFGHJKLMNPQRSTVWXZ"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
DIGITS = "0123456789"
ALNUM = DIGITS + LETTERS


def check_digit(s):
    total = 0
    for i, c in enumerate(s):
        if c.isdigit():
            v = ord(c) - 48
        elif c.isalpha():
            v = ord(c) - 55
        else:
            v = 0
        total += v * (7, 3, 1)[i % 3]
    return str(total % 10)


def name_part(rng):
    n = rng.randint(2, 11)
    out = []
    vowel = rng.random() < 0.5
    for _ in range(n):
        out.append(rng.choice(VOWELS if vowel else CONSONANTS))
        vowel = not vowel if rng.random() < 0.8 else vowel
    return "".join(out)


def names_field(rng, width):
    surname = "<".join(name_part(rng) for _ in range(rng.choice([1, 1, 1, 2, 2, 3])))
    given = "<".join(name_part(rng) for _ in range(rng.choice([0, 1, 1, 2, 2, 3])))
    s = surname + ("<<" + given if given else "")
    return (s + "<" * width)[:width]


def date(rng):
    return f"{rng.randint(0, 99):02d}{rng.randint(1, 12):02d}{rng.randint(1, 31):02d}"


def doc_number(rng, width=9):
    kind = rng.random()
    if kind < 0.4:
        s = "".join(rng.choice(DIGITS) for _ in range(width))
    elif kind < 0.8:
        k = rng.randint(1, 3)
        s = "".join(rng.choice(LETTERS) for _ in range(k)) + "".join(rng.choice(DIGITS) for _ in range(width - k))
    else:
        n = rng.randint(6, width)
        s = "".join(rng.choice(ALNUM) for _ in range(n))
    return (s + "<" * width)[:width]


def optional(rng, width):
    r = rng.random()
    if r < 0.5:
        return "<" * width
    n = rng.randint(1, width)
    s = "".join(rng.choice(ALNUM if rng.random() < 0.7 else DIGITS) for _ in range(n))
    return (s + "<" * width)[:width]


def sex(rng):
    return rng.choice("MMFFF<X")


def td1(rng):
    code = rng.choice(["ID", "I<", "IR", "AC", "IP", "C<", "A<"])
    number = doc_number(rng)
    l1 = code + rng.choice(COUNTRIES) + number + check_digit(number) + optional(rng, 15)
    birth, expiry = date(rng), date(rng)
    opt2 = optional(rng, 11)
    l2 = birth + check_digit(birth) + sex(rng) + expiry + check_digit(expiry) + rng.choice(COUNTRIES) + opt2
    composite = l1[5:30] + l2[0:7] + l2[8:15] + l2[18:29]
    l2 += check_digit(composite)
    l3 = names_field(rng, 30)
    return [l1, l2, l3]


def td2(rng):
    code = rng.choice(["I<", "ID", "IR", "AC", "V<", "P<"])
    l1 = code + rng.choice(COUNTRIES) + names_field(rng, 31)
    number = doc_number(rng)
    birth, expiry = date(rng), date(rng)
    l2 = number + check_digit(number) + rng.choice(COUNTRIES) + birth + check_digit(birth) + sex(rng)
    l2 += expiry + check_digit(expiry) + optional(rng, 7)
    l2 += check_digit(l2[0:10] + l2[13:20] + l2[21:35])
    return [l1, l2[:36]]


def td3(rng):
    code = rng.choice(["P<", "P<", "PP", "PD", "PO", "V<"])
    l1 = code + rng.choice(COUNTRIES) + names_field(rng, 39)
    number = doc_number(rng)
    birth, expiry = date(rng), date(rng)
    personal = optional(rng, 14)
    l2 = number + check_digit(number) + rng.choice(COUNTRIES) + birth + check_digit(birth) + sex(rng)
    l2 += expiry + check_digit(expiry) + personal + check_digit(personal)
    l2 += check_digit(l2[0:10] + l2[13:20] + l2[21:43])
    return [l1, l2]


def random_line(rng, n):
    """Characters without the zone's grammar, so the net learns shapes, not positions."""
    out = []
    while len(out) < n:
        r = rng.random()
        if r < 0.2:
            out.extend("<" * rng.randint(1, 12))
        elif r < 0.55:
            out.extend(rng.choice(DIGITS) for _ in range(rng.randint(1, 8)))
        else:
            out.extend(rng.choice(LETTERS) for _ in range(rng.randint(1, 8)))
    return "".join(out[:n])


def zone(rng):
    r = rng.random()
    if r < 0.3:
        lines = td1(rng)
    elif r < 0.5:
        lines = td2(rng)
    elif r < 0.85:
        lines = td3(rng)
    else:
        n = rng.choice([30, 36, 44])
        lines = [random_line(rng, n) for _ in range(rng.choice([2, 3]))]
    return lines


# ---------------------------------------------------------------------------------------------
# Drawing.


def loguniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def ground(rng, h, w, params):
    """A paper tint, sometimes with a security pattern or a hologram-like rainbow."""
    base = np.array([rng.uniform(170, 255)] * 3, np.float32)
    base += np.array([rng.uniform(-25, 10), rng.uniform(-15, 10), rng.uniform(-25, 10)], np.float32)
    img = np.empty((h, w, 3), np.float32)
    img[:] = np.clip(base, 0, 255)
    kind = params.get("ground")
    if kind is None:
        kind = rng.choices(["plain", "guilloche", "rainbow", "lines", "dots"], [0.4, 0.25, 0.15, 0.1, 0.1])[0]
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    if kind == "guilloche":
        layer = np.zeros((h, w), np.float32)
        for _ in range(rng.randint(2, 6)):
            f1, f2 = rng.uniform(0.005, 0.05), rng.uniform(0.01, 0.1)
            amp = rng.uniform(0.1, 0.45) * h
            ph = rng.uniform(0, 6.28)
            centre = rng.uniform(0.2, 0.8) * h
            curve = centre + amp * np.sin(xx * f1 + ph) * np.cos(xx * f2 * 0.3 + ph * 0.7)
            thick = rng.uniform(1.0, 4.0)
            layer = np.maximum(layer, np.exp(-((yy - curve) ** 2) / (2 * thick ** 2)))
        colour = np.array([rng.uniform(60, 230) for _ in range(3)], np.float32)
        a = rng.uniform(0.15, 0.6)
        img = img * (1 - a * layer[..., None]) + colour * (a * layer[..., None])
    elif kind == "rainbow":
        ph = rng.uniform(0, 6.28)
        f = rng.uniform(0.002, 0.02)
        ang = rng.uniform(-1, 1)
        t = (xx + ang * yy) * f + ph
        rainbow = np.stack([np.sin(t), np.sin(t + 2.09), np.sin(t + 4.19)], -1) * 0.5 + 0.5
        a = rng.uniform(0.1, 0.45)
        img = img * (1 - a) + (rainbow * 255) * a
    elif kind == "lines":
        period = rng.uniform(3, 12)
        ang = rng.uniform(0, 3.14)
        t = (xx * math.cos(ang) + yy * math.sin(ang)) / period * 6.28
        a = rng.uniform(0.05, 0.3)
        img = img * (1 - a * (np.sin(t)[..., None] * 0.5 + 0.5))
    elif kind == "dots":
        noise = np.random.default_rng(rng.randint(0, 2 ** 31)).random((h // 4 + 1, w // 4 + 1)).astype(np.float32)
        noise = cv2.resize(noise, (w, h), interpolation=cv2.INTER_NEAREST)
        a = rng.uniform(0.05, 0.3)
        img = img * (1 - a * (noise > 0.7)[..., None])
    return img


def draw_text(draw, rng, x, y, text, face, bold, spacing):
    """Draws `text` with its cap tops at `y`; returns the x after the last character."""
    f, cap_top, cap_bottom = face
    pen = x
    for ch in text:
        draw.text((pen, y - cap_top), ch, font=f, fill=255, stroke_width=bold, stroke_fill=255)
        pen += f.getlength(ch) * spacing
    return pen


def render(rng, text, params, neighbours):
    """The line on a canvas with its cap height CANVAS_CAP; returns the image (float BGR) and the
    line's box (x0, y0, x1, y1) round its capitals."""
    sans = params.get("sans")
    if sans is None:
        sans = rng.random() < params.get("sans_share", 0.2)
    path = rng.choice(SANS_FACES) if sans else rng.choices(OCRB_FACES, [0.7, 0.2, 0.1])[0]
    face = font(path)
    f = face[0]
    # Mono and OCR-B advance the same for every character; proportional sans faces are spaced by
    # their own widths, then evened out a little as cards print them.
    spacing = rng.uniform(0.9, 1.15) if params.get("clean") is None else 1.0
    bold = 0
    if params.get("clean") is None and rng.random() < 0.25:
        bold = rng.choice([1, 2])
    pitch = CANVAS_CAP * rng.uniform(1.55, 2.3)
    advance = sum(f.getlength(ch) for ch in text) * spacing
    margin_x = int(CANVAS_CAP * 3)
    w = int(advance + 2 * margin_x)
    # Tall enough for the highest cut (1.6 capitals either side of the centre) and a perspective
    # warp; the neighbouring lines show only as far as that.
    h = int(CANVAS_CAP * 5.5)
    mask = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(mask)
    y = h / 2 - CANVAS_CAP / 2
    x0 = margin_x
    x1 = draw_text(draw, rng, x0, y, text, face, bold, spacing)
    for k, nb in neighbours:
        # Neighbouring lines share the face and the left edge, maybe shifted a character or so.
        shift = rng.uniform(-0.5, 0.5) * CANVAS_CAP
        draw_text(draw, rng, x0 + shift, y + k * pitch, nb, face, bold, spacing)
    m = np.asarray(mask, np.float32) / 255.0
    if params.get("clean") is None:
        r = rng.random()
        if r < 0.15:
            m = cv2.erode(m, np.ones((3, 3), np.uint8), iterations=rng.choice([1, 2]))
        elif r < 0.3:
            m = cv2.dilate(m, np.ones((3, 3), np.uint8), iterations=rng.choice([1, 2]))
    img = ground(rng, h, w, params)
    ink = np.array([rng.uniform(0, 70)] * 3, np.float32) + np.array([rng.uniform(0, 40), rng.uniform(-10, 10), rng.uniform(-10, 10)], np.float32)
    if rng.random() < 0.1:  # light print on a dark ground
        ink, img = 255 - ink, 255 - img
    opacity = rng.uniform(0.75, 1.0)
    alpha = (m * opacity)[..., None]
    img = img * (1 - alpha) + np.clip(ink, 0, 255) * alpha
    return img, (x0, y, x1, y + CANVAS_CAP)


def geometry(rng, img, box, params):
    """Rotation, shear, perspective and a curved page; returns the warped image and the box's
    centre line end points after the warp."""
    h, w = img.shape[:2]
    x0, y0, x1, y1 = box
    yc = (y0 + y1) / 2
    if params.get("clean"):
        return img, (x0, yc), (x1, yc)
    src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
    jitter = CANVAS_CAP * (0.6 if rng.random() < 0.4 else 0.15)
    dst = src + np.float32([[rng.uniform(-1, 1) * jitter, rng.uniform(-1, 1) * jitter] for _ in range(4)])
    angle = math.radians(rng.uniform(-1.5, 1.5))
    c, s = math.cos(angle), math.sin(angle)
    centre = np.float32([w / 2, h / 2])
    dst = (dst - centre) @ np.float32([[c, -s], [s, c]]).T + centre
    shear = rng.uniform(-0.15, 0.15)
    dst[:, 0] += (dst[:, 1] - h / 2) * shear
    M = cv2.getPerspectiveTransform(src, dst.astype(np.float32))
    border = tuple(float(v) for v in img[0, 0])
    out = cv2.warpPerspective(img, M, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    ends = cv2.perspectiveTransform(np.float32([[[x0, yc], [x1, yc]]]), M)[0]
    if rng.random() < 0.25:  # a curved page: rows bend along the line
        amp = rng.uniform(0.1, 0.5) * CANVAS_CAP
        period = rng.uniform(0.8, 3) * (x1 - x0)
        ph = rng.uniform(0, 6.28)
        xs = np.arange(w, dtype=np.float32)
        offset = amp * np.sin(xs / period * 6.28 + ph)
        map_x = np.tile(xs, (h, 1))
        map_y = np.arange(h, dtype=np.float32)[:, None] + offset[None, :]
        out = cv2.remap(out, map_x, map_y.astype(np.float32), cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
        # The centre line moves by -offset; the cut follows its mean.
        mid = int(np.clip((ends[0][0] + ends[1][0]) / 2, 0, w - 1))
        ends = ends - np.float32([[0, offset[mid]], [0, offset[mid]]])
    return out, tuple(ends[0]), tuple(ends[1])


def capture(rng, img, params):
    """Light, glare, blur, noise and JPEG at the captured resolution."""
    h, w = img.shape[:2]
    if params.get("clean") is None:
        if rng.random() < 0.5:  # uneven light
            yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
            g = 1 + rng.uniform(-0.4, 0.2) * (xx / w - rng.random()) + rng.uniform(-0.4, 0.2) * (yy / h - rng.random())
            img = img * np.clip(g, 0.3, 1.3)[..., None]
        if rng.random() < 0.2:  # glare
            yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
            cx, cy = rng.uniform(0, w), rng.uniform(0, h)
            r = rng.uniform(0.1, 0.6) * w
            blob = np.exp(-((xx - cx) ** 2 + ((yy - cy) * rng.uniform(1, 4)) ** 2) / (2 * r * r))
            img = img + blob[..., None] * rng.uniform(30, 110)
    sigma = params.get("blur")
    if sigma is None:
        sigma = rng.choice([0, 0, rng.uniform(0.3, 1.0), rng.uniform(0.5, 1.8)])
        # Extra soft lines, drawn only when asked so that earlier runs draw as they did.
        heavy = params.get("heavy_blur", 0)
        if heavy and rng.random() < heavy:
            sigma = rng.uniform(1.0, 2.2)
    if sigma > 0:
        img = cv2.GaussianBlur(img, (0, 0), sigma)
    if params.get("clean") is None and rng.random() < 0.1:  # motion
        k = rng.randint(2, 4)
        kernel = np.zeros((k, k), np.float32)
        kernel[k // 2, :] = 1.0 / k
        img = cv2.filter2D(img, -1, kernel)
    noise = params.get("noise")
    if noise is None:
        noise = rng.choice([0, rng.uniform(1, 6), rng.uniform(3, 14)])
    if noise > 0:
        img = img + np.random.default_rng(rng.randint(0, 2 ** 31)).normal(0, noise, img.shape).astype(np.float32)
    img = np.clip(img, 0, 255).astype(np.uint8)
    quality = params.get("jpeg")
    if quality is None:
        quality = rng.randint(15, 90) if rng.random() < 0.5 else 0
    if quality:
        ok, buf = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, int(quality)])
        img = cv2.imdecode(buf, cv2.IMREAD_COLOR)
    return img


def draw_line(rng, params, piece, raw=False):
    """`piece`: 0 for a full line, else about that many characters of one. Returns the net's input
    (height 32, stretched) and the text; with `raw`, also the cut as the engine would hand it over
    (grey, captured size, not stretched)."""
    lines = zone(rng)
    k = rng.randrange(len(lines))
    text = lines[k]
    if piece:
        n = min(len(text), max(3, piece + rng.randint(-2, 2)))
        start = rng.randint(0, len(text) - n)
        text = text[start:start + n]
    # Zone lines above and below: the other lines of the zone, or printed text.
    neighbours = []
    for d in (-1, 1):
        j = k + d
        if 0 <= j < len(lines):
            neighbours.append((d, lines[j]))
        elif rng.random() < 0.4:
            neighbours.append((d, random_line(rng, rng.randint(8, 40)) if d < 0 else ""))
    img, box = render(rng, text, params, [(d, t) for d, t in neighbours if t])
    img, a, b = geometry(rng, img, box, params)

    # Captured size: the capitals' height in pixels.
    lo, hi = params.get("cap", (5, 28))
    cap = loguniform(rng, lo, hi)
    scale = cap / CANVAS_CAP
    small = cv2.resize(img, (max(8, int(img.shape[1] * scale)), max(8, int(img.shape[0] * scale))),
                       interpolation=cv2.INTER_AREA)
    a = (a[0] * scale, a[1] * scale)
    b = (b[0] * scale, b[1] * scale)
    small = capture(rng, small, params)

    # The cut, as the engine makes it.
    H, W = small.shape[:2]
    cut = params.get("cut")
    if cut is None:
        cut = rng.choice(["box", "strip", "strip"])
    yc = (a[1] + b[1]) / 2 + rng.uniform(-0.15, 0.15) * cap
    if cut == "strip":
        box_h = cap * rng.uniform(1.3, 1.9)
        half = 0.85 * box_h
        pad = (b[0] - a[0]) * 0.04 + 6
        left, right = a[0] - pad * rng.uniform(0.6, 1.4), b[0] + pad * rng.uniform(0.6, 1.4)
    else:
        half = cap * rng.uniform(0.6, 1.0)
        left, right = a[0] - cap * rng.uniform(0.1, 1.2), b[0] + cap * rng.uniform(0.1, 1.2)
    top, bottom = int(round(yc - half)), int(round(yc + half))
    left, right = int(round(max(0, left))), int(round(min(W, right)))
    top, bottom = max(0, top), min(H, bottom)
    crop = small[top:bottom, left:right]
    grey = cv2.cvtColor(crop, cv2.COLOR_BGR2GRAY)

    # Height 32 in proportion, then the horizontal stretch.
    ch_w = (b[0] - a[0]) / max(1, len(text)) * HEIGHT / grey.shape[0]
    target = params.get("advance") or loguniform(rng, 9, 28)
    target *= rng.uniform(0.9, 1.1)
    sx = float(np.clip(target / max(ch_w, 1e-3), 0.4, 4))
    width = max(STRIDE * 4, int(round(grey.shape[1] * HEIGHT / grey.shape[0] * sx)))
    line = cv2.resize(grey, (width, HEIGHT), interpolation=cv2.INTER_AREA if sx < 1 else cv2.INTER_LINEAR)
    return (line, text, grey) if raw else (line, text)


def batch(lines, texts):
    """Pads lines to the widest (a multiple of STRIDE) by repeating their last column, as the engine
    does, and packs the labels for CTC."""
    width = max(l.shape[1] for l in lines)
    width = (width + STRIDE - 1) // STRIDE * STRIDE
    x = np.zeros((len(lines), 1, HEIGHT, width), np.float32)
    for i, l in enumerate(lines):
        p = cv2.copyMakeBorder(l, 0, 0, 0, width - l.shape[1], cv2.BORDER_REPLICATE)
        x[i, 0] = p.astype(np.float32) / 127.5 - 1.0
    targets = [SYMBOLS.index(c) + 1 for t in texts for c in t]
    lengths = [len(t) for t in texts]
    return torch.from_numpy(x), torch.tensor(targets, dtype=torch.long), torch.tensor(lengths, dtype=torch.long)


class Batches(torch.utils.data.Dataset):
    """Batch i of the run, drawn by a generator seeded with (seed, i)."""

    def __init__(self, seed, steps, size, piece_until, mix=None):
        self.seed, self.steps, self.size, self.piece_until = seed, steps, size, piece_until
        self.mix = mix or {}

    def __len__(self):
        return self.steps

    def __getitem__(self, i):
        rng = random.Random(self.seed * 1_000_003 + i)
        piece_share = 0.8 if i < self.piece_until else 0.2
        # A batch is all pieces of about one length or all full lines, at about one stretch, so its
        # lines are of similar width and padding stays small.
        piece = rng.randint(5, 20) if rng.random() < piece_share else 0
        params = {"advance": loguniform(rng, 9, 28), **self.mix}
        drawn = [draw_line(rng, params, piece) for _ in range(self.size)]
        lines, texts = zip(*drawn)
        return batch(list(lines), list(texts))


# ---------------------------------------------------------------------------------------------
# Validation: a fixed drawn set per condition, full lines cut as strips or boxes.

CONDITIONS = {
    "clean": {"clean": True, "cap": (14, 24), "blur": 0, "noise": 0, "jpeg": 0, "ground": "plain", "sans": False},
    "blur": {"cap": (10, 20), "blur": 1.6, "sans": False},
    "small": {"cap": (5, 8), "sans": False},
    "jpeg": {"cap": (8, 16), "jpeg": 20, "sans": False},
    "sans": {"sans": True},
    "mixed": {},
}
VALIDATION_PER_CONDITION = 200
VALIDATION_SEED = 23


def validation_set(seed, raw=False):
    sets = {}
    for ci, (name, params) in enumerate(CONDITIONS.items()):
        rng = random.Random(seed * 7919 + 104729 + ci)
        sets[name] = [draw_line(rng, params, False, raw) for _ in range(VALIDATION_PER_CONDITION)]
    return sets


def greedy(logits):
    """logits [classes, steps] -> text."""
    best = logits.argmax(0).tolist()
    out, prev = [], 0
    for c in best:
        if c != prev and c != 0:
            out.append(SYMBOLS[c - 1])
        prev = c
    return "".join(out)


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def evaluate(model, sets, batch_size=32):
    model.eval()
    figures = {}
    with torch.no_grad():
        for name, items in sets.items():
            order = sorted(range(len(items)), key=lambda i: items[i][0].shape[1])
            errors = chars = exact = 0
            for s in range(0, len(order), batch_size):
                chunk = [items[i] for i in order[s:s + batch_size]]
                x, _, _ = batch([c[0] for c in chunk], [c[1] for c in chunk])
                logits = model(x)[:, :, 0, :]
                for (line, text), lg in zip(chunk, logits):
                    got = greedy(lg)
                    d = edit_distance(got, text)
                    errors += d
                    chars += len(text)
                    exact += d == 0
            figures[name] = {"cer": errors / chars, "exact": exact / len(items)}
    model.train()
    return figures


# ---------------------------------------------------------------------------------------------
# The net.


def block(cin, cout, pool):
    layers = [nn.Conv2d(cin, cout, 3, padding=1, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True)]
    if pool:
        layers.append(nn.MaxPool2d(pool, pool))
    return layers


class ZoneNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.features = nn.Sequential(
            *block(1, 32, (2, 2)),     # 16 x W/2
            *block(32, 64, (2, 2)),    # 8 x W/4
            *block(64, 96, (2, 1)),    # 4
            *block(96, 128, None),
            *block(128, 128, (2, 1)),  # 2
            *block(128, 128, (2, 1)),  # 1
        )
        seq = []
        for _ in range(3):
            seq += [nn.Conv2d(128, 128, (1, 3), padding=(0, 1), bias=False), nn.BatchNorm2d(128), nn.ReLU(inplace=True)]
        self.sequence = nn.Sequential(*seq)
        self.head = nn.Conv2d(128, CLASSES, 1)

    def forward(self, x):
        return self.head(self.sequence(self.features(x)))  # [N, classes, 1, W/4]


def fused(model):
    """The same net with each batch normalisation folded into the convolution before it."""
    from torch.nn.utils.fusion import fuse_conv_bn_eval
    model = model.eval()
    def fuse(seq):
        out, mods = [], list(seq)
        i = 0
        while i < len(mods):
            if isinstance(mods[i], nn.Conv2d) and i + 1 < len(mods) and isinstance(mods[i + 1], nn.BatchNorm2d):
                out.append(fuse_conv_bn_eval(mods[i], mods[i + 1]))
                i += 2
            else:
                out.append(mods[i])
                i += 1
        return nn.Sequential(*out)
    net = ZoneNet()
    net.features = fuse(model.features)
    net.sequence = fuse(model.sequence)
    net.head = model.head
    return net.eval()


# ---------------------------------------------------------------------------------------------
# Commands.


def log(fh, **record):
    record["time"] = round(time.time(), 1)
    line = json.dumps(record)
    print(line, flush=True)
    fh.write(line + "\n")
    fh.flush()


def train(args):
    torch.manual_seed(args.seed)
    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.set_num_threads(args.threads)
    cv2.setNumThreads(1)
    os.makedirs(args.out, exist_ok=True)
    model = ZoneNet()
    params = sum(p.numel() for p in model.parameters())
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr, total_steps=args.steps, pct_start=0.03,
                                                anneal_strategy="cos", div_factor=20, final_div_factor=100)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    start_step = 0
    ckpt_path = os.path.join(args.out, "last.pt")
    if args.resume and os.path.exists(ckpt_path):
        state = torch.load(ckpt_path)
        model.load_state_dict(state["model"])
        opt.load_state_dict(state["opt"])
        sched.load_state_dict(state["sched"])
        start_step = state["step"]
    elif args.init:
        # A new schedule from a trained net's weights: a run whose learning rate ran out before its
        # loss stopped falling goes on without repeating the steps that got it off the CTC plateau.
        model.load_state_dict(torch.load(args.init)["model"])
    mix = {"sans_share": args.sans_share, "heavy_blur": args.heavy_blur}
    data = Batches(args.seed, args.steps, args.batch, int(args.steps * args.pieces), mix)
    loader = torch.utils.data.DataLoader(
        torch.utils.data.Subset(data, range(start_step, args.steps)), batch_size=None, shuffle=False,
        num_workers=args.workers, prefetch_factor=4 if args.workers else 2, persistent_workers=False)
    sets = validation_set(VALIDATION_SEED)  # one yardstick for every run, whatever its seed
    fh = open(os.path.join(args.out, "log.jsonl"), "a")
    log(fh, event="start", params=params, args=vars(args), start_step=start_step)
    best = math.inf
    t0 = time.time()
    last_eval = t0
    running = None
    step = start_step
    for x, targets, lengths in loader:
        logits = model(x)[:, :, 0, :]                       # N, C, T
        logp = F.log_softmax(logits, 1).permute(2, 0, 1)    # T, N, C
        inputs = torch.full((x.shape[0],), logp.shape[0], dtype=torch.long)
        loss = ctc(logp, targets, inputs, lengths)
        opt.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(model.parameters(), 5.0)
        opt.step()
        sched.step()
        step += 1
        running = loss.item() if running is None else 0.98 * running + 0.02 * loss.item()
        if step % 50 == 0:
            log(fh, event="step", step=step, loss=round(running, 4), lr=sched.get_last_lr()[0],
                elapsed=round(time.time() - t0))
        stop = step == args.stop_at
        if time.time() - last_eval > args.eval_minutes * 60 or step == args.steps or stop:
            last_eval = time.time()
            figures = evaluate(model, sets)
            mean_cer = sum(f["cer"] for f in figures.values()) / len(figures)
            state = {"model": model.state_dict(), "opt": opt.state_dict(), "sched": sched.state_dict(),
                     "step": step, "figures": figures, "seed": args.seed}
            torch.save(state, ckpt_path)
            torch.save({"model": model.state_dict(), "step": step, "figures": figures}, os.path.join(args.out, f"step{step:06d}.pt"))
            if mean_cer < best:
                best = mean_cer
                torch.save({"model": model.state_dict(), "step": step, "figures": figures}, os.path.join(args.out, "best.pt"))
            log(fh, event="eval", step=step, mean_cer=round(mean_cer, 5),
                figures={k: {m: round(v, 4) for m, v in f.items()} for k, f in figures.items()},
                elapsed=round(time.time() - t0))
        if stop:
            break
    log(fh, event="done", step=step, elapsed=round(time.time() - t0))


def load(checkpoint):
    model = ZoneNet()
    model.load_state_dict(torch.load(checkpoint)["model"])
    return model.eval()


def write_check(path, tensors):
    """Tensors in the engine's check format: int32 count, then per tensor int32 rank, int32 dims and
    float32 values."""
    with open(path, "wb") as fh:
        fh.write(np.int32(len(tensors)).tobytes())
        for t in tensors:
            a = np.ascontiguousarray(t, np.float32)
            fh.write(np.int32(a.ndim).tobytes())
            fh.write(np.asarray(a.shape, np.int32).tobytes())
            fh.write(a.tobytes())


def own_layers(m):
    """Each convolution becomes the engine's own (DocuvioConv, docuvio/ocr/layers.h), which takes in the
    ReLU after it: OpenCV 4.6's convolutions run these shapes at a fraction of the processor's speed."""
    from onnx import helper
    readers = {}
    for n in m.graph.node:
        for i in n.input:
            readers.setdefault(i, []).append(n)
    for conv in [n for n in m.graph.node if n.op_type == "Conv"]:
        conv.op_type = "DocuvioConv"
        after = readers.get(conv.output[0], [])
        if len(after) == 1 and after[0].op_type == "Relu":
            conv.attribute.append(helper.make_attribute("activation", "relu"))
            conv.output[0] = after[0].output[0]
            m.graph.node.remove(after[0])


def export(args):
    """MODEL.onnx with batch normalisation folded, opset 11, batch and width free; beside it
    MODEL.check: two drawn inputs (1 line 96 wide, 2 lines 64 wide) and the trained net's logits for
    them, which the engine's test compares cv::dnn against."""
    trained = load(args.checkpoint)
    model = fused(trained)
    x = torch.zeros(1, 1, HEIGHT, 256)
    torch.onnx.export(model, x, args.model, opset_version=11, input_names=["x"], output_names=["logits"],
                      dynamic_axes={"x": {0: "n", 3: "w"}, "logits": {0: "n", 3: "t"}}, do_constant_folding=True)
    import onnx
    m = onnx.load(args.model)
    # The exporter shares equal constants through Identity nodes, which OpenCV 4.6 cannot import: each
    # becomes a constant of its own.
    inits = {i.name: i for i in m.graph.initializer}
    for node in [n for n in m.graph.node if n.op_type == "Identity" and n.input[0] in inits]:
        copy = onnx.TensorProto()
        copy.CopyFrom(inits[node.input[0]])
        copy.name = node.output[0]
        m.graph.initializer.append(copy)
        m.graph.node.remove(node)
    # OpenCV infers every layer's shape once at import from the declared input shape: a width is
    # declared as a sample (any multiple of 4 reads), and the batch too.
    dims = m.graph.input[0].type.tensor_type.shape.dim
    for d, v in ((0, 2), (3, 256)):
        dims[d].Clear()
        dims[d].dim_value = v
    onnx.checker.check_model(m)
    own_layers(m)
    onnx.save(m, args.model)
    ops = sorted({n.op_type for n in m.graph.node})
    print("ops:", ops, "bytes:", os.path.getsize(args.model))
    rng = random.Random(12345)
    checks = []
    for n, width in ((1, 96), (2, 64)):
        lines = []
        for _ in range(n):
            line, _ = draw_line(rng, CONDITIONS["mixed"], 6)
            lines.append(cv2.resize(line, (width, HEIGHT), interpolation=cv2.INTER_AREA))
        xb, _, _ = batch(lines, ["0"] * n)
        with torch.no_grad():
            ref = trained(xb)
            got = model(xb)
        print(f"{n} x {width}: folded vs trained max diff {float((ref - got).abs().max()):.2e}")
        checks += [xb.numpy(), ref.numpy()]
    write_check(os.path.splitext(args.model)[0] + ".check", checks)


def evaluate_cmd(args):
    torch.set_num_threads(args.threads)
    model = load(args.checkpoint)
    figures = evaluate(model, validation_set(args.seed))
    print(json.dumps(figures, indent=1))


def samples(args):
    """The validation lines of each condition as the engine would cut them (grey PNG at the captured
    size, not stretched), and a list of file and text per condition, for comparing recognisers."""
    os.makedirs(args.dir, exist_ok=True)
    sets = validation_set(args.seed, raw=True)
    for name, items in sets.items():
        if args.condition and name != args.condition:
            continue
        with open(os.path.join(args.dir, f"{name}.txt"), "w") as fh:
            for i, (_, text, cut) in enumerate(items[:args.count]):
                file = f"{name}_{i:03d}.png"
                cv2.imwrite(os.path.join(args.dir, file), cut)
                fh.write(f"{file} {text}\n")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    t = sub.add_parser("train")
    t.add_argument("--out", required=True)
    t.add_argument("--seed", type=int, default=23)
    t.add_argument("--steps", type=int, default=12000)
    t.add_argument("--batch", type=int, default=32)
    t.add_argument("--lr", type=float, default=2e-3)
    t.add_argument("--threads", type=int, default=16)
    t.add_argument("--workers", type=int, default=4)
    t.add_argument("--eval-minutes", type=float, default=5)
    t.add_argument("--resume", action="store_true")
    t.add_argument("--init", help="start from this checkpoint's weights, with a new schedule")
    t.add_argument("--pieces", type=float, default=0.7,
                   help="share of the steps drawn mostly as 5-20-character pieces")
    t.add_argument("--sans-share", type=float, default=0.2,
                   help="share of the lines drawn in plain sans and monospace faces")
    t.add_argument("--heavy-blur", type=float, default=0.0,
                   help="share of the lines blurred with sigma 1.0-2.2 at the captured size instead")
    # Stops after this step, with a checkpoint, keeping the schedule of --steps.
    t.add_argument("--stop-at", type=int, default=0)
    e = sub.add_parser("export")
    e.add_argument("checkpoint")
    e.add_argument("model")
    v = sub.add_parser("evaluate")
    v.add_argument("checkpoint")
    v.add_argument("--seed", type=int, default=23)
    v.add_argument("--threads", type=int, default=16)
    s = sub.add_parser("samples")
    s.add_argument("dir")
    s.add_argument("--seed", type=int, default=23)
    s.add_argument("--condition")
    s.add_argument("--count", type=int, default=VALIDATION_PER_CONDITION)
    args = p.parse_args()
    {"train": train, "export": export, "evaluate": evaluate_cmd, "samples": samples}[args.command](args)


if __name__ == "__main__":
    main()
