#!/usr/bin/python3
"""Drives the real desktop program on a virtual X display, as a person would.

    tools/desktop_check.py open IMAGE [--bin build/bin] [--wait 30]
        clicks "Abrir imagen…", types IMAGE into the file dialog, waits, saves a screenshot of the
        screen as build/screenshots/desktop_open_image.png and closes the window.
    tools/desktop_check.py close [--bin build/bin] [--after 0.05,0.2,...]
        closes the window at each of the given times after start (seconds), one run each.

Every run prints the program's exit code; the script fails when one is not 0. Needs Xvfb and
python3-xlib (tools/deps.sh installs both). The window is placed at the top-left corner of a screen
with no window manager, so the button is found at its place in the 1440 x 860 window.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OPEN_IMAGE_BUTTON = (1030, 54)  # centre of "Abrir imagen…" in the window
TITLE = "NUBRAL Docuvio"


def start_xvfb(fbdir):
    # Xvfb takes a free display number itself and writes it once it accepts clients, so runs side by
    # side never pick the same display.
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-fbdir", fbdir],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number.isdigit():
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, f":{number}"


def find_window(d, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        for w in d.screen().root.query_tree().children:
            for c in [w] + list(w.query_tree().children):
                try:
                    if c.get_wm_name() == TITLE:
                        return c
                except Exception:
                    pass
        time.sleep(0.05)
    return None


def close_window(d, w):
    # What a window manager's close button does: ask the client to delete its window.
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    ev = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(ev, event_mask=X.NoEventMask)
    d.flush()


def click(d, x, y):
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()


def type_text(d, text):
    names = {"/": "slash", ".": "period", "_": "underscore", "-": "minus", " ": "space"}
    shift = d.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
    for ch in text:
        sym = XK.string_to_keysym(names.get(ch, ch))
        code = d.keysym_to_keycode(sym)
        upper = ch.isupper() or ch == "_"
        if upper:
            xtest.fake_input(d, X.KeyPress, shift)
        xtest.fake_input(d, X.KeyPress, code)
        xtest.fake_input(d, X.KeyRelease, code)
        if upper:
            xtest.fake_input(d, X.KeyRelease, shift)
        d.sync()
        time.sleep(0.01)


def key(d, name):
    code = d.keysym_to_keycode(XK.string_to_keysym(name))
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.sync()


def save_screen(fbdir, out):
    # The XWD frame buffer that Xvfb keeps in `fbdir`, written as PNG.
    data = open(os.path.join(fbdir, "Xvfb_screen0"), "rb").read()
    h = struct.unpack(">25I", data[:100])
    header_size, width, height, bytes_per_line, ncolors = h[0], h[4], h[5], h[12], h[19]
    off = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = data[off + y * bytes_per_line: off + y * bytes_per_line + width * 4]
        px = bytearray(width * 3)
        px[0::3], px[1::3], px[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(b"\x00" + bytes(px))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(png)


def run_once(args, display_name, fbdir, scenario):
    env = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM="xcb")
    env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp())
    prog = subprocess.Popen([os.path.join(args.bin, "nubral_docuvio")], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    d = display.Display(display_name)
    w = find_window(d)
    if w is None:
        prog.kill()
        sys.exit("the window did not appear")
    scenario(d, w)
    close_window(d, w)
    try:
        out, err = prog.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        prog.kill()
        out, err = prog.communicate()
        print("did not exit within 30 s after closing")
        return 1
    if err.strip():
        print("  stderr:", err.decode(errors="replace").strip().replace("\n", "\n          "))
    return prog.returncode


def main():
    p = argparse.ArgumentParser()
    p.add_argument("what", choices=["open", "close"])
    p.add_argument("image", nargs="?")
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    p.add_argument("--wait", type=float, default=30.0)
    p.add_argument("--after", default="0.05,0.15,0.2,0.3,0.5,1,2")
    args = p.parse_args()

    fbdir = tempfile.mkdtemp()
    xvfb, display_name = start_xvfb(fbdir)
    codes = []
    try:
        if args.what == "open":
            image = os.path.abspath(args.image)
            shot = os.path.join(os.path.dirname(os.path.abspath(args.bin)), "screenshots", "desktop_open_image.png")

            def scenario(d, w):
                time.sleep(2.0)
                click(d, *OPEN_IMAGE_BUTTON)
                time.sleep(1.5)
                type_text(d, image)
                key(d, "Return")
                time.sleep(args.wait)
                save_screen(fbdir, shot)
                print("screenshot:", shot)

            codes.append(run_once(args, display_name, fbdir, scenario))
        else:
            for after in [float(a) for a in args.after.split(",")]:
                code = run_once(args, display_name, fbdir, lambda d, w: time.sleep(after))
                print(f"closed {after:g} s after the window appeared: exit code {code}")
                codes.append(code)
    finally:
        xvfb.terminate()
    print("exit codes:", codes)
    return 0 if all(c == 0 for c in codes) else 1


if __name__ == "__main__":
    sys.exit(main())
