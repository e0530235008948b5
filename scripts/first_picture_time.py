#!/usr/bin/env python3
"""How long a fresh install takes to show a menu a player can read, measured by the picture.

Starts the client as a new player would (empty APPDATA and LOCALAPPDATA folders, an empty Mesa shader
cache, no audio device) on its own virtual X server with no window manager, reads the screen every 20 ms
or so for --watch seconds and reports, from the process start:
  read  - the first picture with a menu that can be read: at least 800 pixels of the top 1280x640 (the
          hint bar and the version line below it left out) brighter than 70 % (their luma). Text and rules
          at full brightness give thousands; a panel still fading in over black gives none.
  full  - the first picture mostly drawn (more than half the screen lit): the backdrop picture or scene.
  least - the fewest such bright pixels in any picture after "read", up to the end of the watch: a menu
          that fades out again, or vanishes over its backdrop, shows here.

Usage: scripts/first_picture_time.py [--client build/hv_client/hv_client] [--cores 0-5] [--runs 3]
       [--watch 12] [--frames DIR] [-- client options...]
The client is pinned to --cores with taskset; the X server and this script run on the other cores.
With --frames, every picture that differs from the one before is kept there as a PPM file.
Needs Xvfb, taskset, libX11 and a C compiler.
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 1280, 720
DARK = 24  # a pixel whose green is at most this counts as black
READ_ROWS = 640  # the rows above the hint bar and the version line
BRIGHT = 0.7  # a pixel brighter than this share of white (by its luma) counts as bright
READABLE = 800  # bright pixels that make a readable menu

# Counting the bright pixels of a whole picture in Python would take longer than the pictures come,
# so a few lines of C do it, compiled when the script starts.
COUNTER_C = r"""
int count_bright(const unsigned char *bgrx, int width, int rows, int stride, int threshold) {
  int n = 0;
  for (int y = 0; y < rows; ++y) {
    const unsigned char *p = bgrx + (long)y * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      if (722 * p[0] + 7152 * p[1] + 2126 * p[2] > threshold) ++n;
    }
  }
  return n;
}
"""


def bright_counter(folder):
    source = os.path.join(folder, "count.c")
    library = os.path.join(folder, "count.so")
    with open(source, "w") as out:
        out.write(COUNTER_C)
    subprocess.check_call(["cc", "-O2", "-shared", "-fPIC", "-o", library, source])
    lib = ctypes.CDLL(library)
    lib.count_bright.restype = ctypes.c_int
    lib.count_bright.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
    threshold = int(BRIGHT * 255 * 10000)
    return lambda bgrx: lib.count_bright(bgrx, WIDTH, READ_ROWS, WIDTH * 4, threshold)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    def __init__(self, display):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.libc = ctypes.CDLL(None)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def grab(self):
        """The screen as BGRX bytes."""
        p = self.x.XGetImage(self.dpy, self.root, 0, 0, WIDTH, HEIGHT, 0xFFFFFFFF, 2)  # ZPixmap
        img = ctypes.cast(p, ctypes.POINTER(XImage)).contents
        data = ctypes.string_at(img.data, img.bytes_per_line * HEIGHT)
        self.libc.free(ctypes.c_void_p(img.data))
        self.libc.free(ctypes.c_void_p(p))
        return data


def lit_share(bgrx):
    green = bgrx[1::28]  # every 7th pixel
    dark = sum(green.count(bytes([v])) for v in range(DARK + 1))
    return 1.0 - dark / len(green)


def save_ppm(path, bgrx):
    rgb = bytearray(WIDTH * HEIGHT * 3)
    rgb[0::3] = bgrx[2::4]
    rgb[1::3] = bgrx[1::4]
    rgb[2::3] = bgrx[0::4]
    with open(path, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + bytes(rgb))


def one_run(args, run, count_bright):
    display = ":%d" % (200 + (os.getpid() + run) % 700)
    others = sorted(set(range(os.cpu_count() or 1)) - set(cpu_list(args.cores))) or [0]
    xvfb = subprocess.Popen(["taskset", "-c", ",".join(map(str, others)), "Xvfb", display, "-screen", "0",
                             "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp", "-br"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    home = tempfile.mkdtemp(prefix="hv_fresh_")
    try:
        time.sleep(1.5)
        screen = Screen(display)
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        for name, sub in (("APPDATA", "app"), ("LOCALAPPDATA", "local"), ("MESA_SHADER_CACHE_DIR", "mesa")):
            env[name] = os.path.join(home, sub)
            os.makedirs(env[name])
        load = open("/proc/loadavg").read().split()[0]
        start = time.monotonic()
        client = subprocess.Popen(["taskset", "-c", args.cores, args.client] + args.options, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        marks = {}
        least = None  # (bright pixels, when) after the menu could first be read
        last = None
        last_lit = None
        while time.monotonic() - start < args.watch and client.poll() is None:
            picture = screen.grab()
            t = time.monotonic() - start
            lit = lit_share(picture)
            bright = count_bright(picture)
            if args.frames and (last is None or abs(bright - last) > 200 or abs(lit - last_lit) > 0.002):
                save_ppm(os.path.join(args.frames, "run%d_%06dms_%d.ppm" % (run, int(t * 1000), bright)), picture)
            last = bright
            last_lit = lit
            if "read" not in marks and bright >= READABLE:
                marks["read"] = t
            if "read" in marks and (least is None or bright < least[0]):
                least = (bright, t)
            if "full" not in marks and lit > 0.5:
                marks["full"] = t
            time.sleep(0.02)
        client.terminate()
        client.wait()
        shown = " ".join("%s %s" % (k, ("%.2f s" % marks[k]) if k in marks else "not within %g s" % args.watch)
                         for k in ("read", "full"))
        if least:
            shown += " least %d bright pixels (at %.2f s), last %d" % (least[0], least[1], last)
        print("run %d (load %s): %s" % (run, load, shown), flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


def cpu_list(text):
    cpus = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.extend(range(int(lo), int(hi or lo) + 1))
    return cpus


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--client", default="build/hv_client/hv_client")
    parser.add_argument("--cores", default="0-5")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--watch", type=float, default=12.0, help="seconds to watch the screen from the start")
    parser.add_argument("--frames", help="folder for the pictures seen")
    parser.add_argument("options", nargs="*", help="client options, after --")
    args = parser.parse_args()
    args.client = os.path.abspath(args.client)
    if args.frames:
        os.makedirs(args.frames, exist_ok=True)
    work = tempfile.mkdtemp(prefix="hv_count_")
    try:
        count_bright = bright_counter(work)
        for run in range(1, args.runs + 1):
            one_run(args, run, count_bright)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
