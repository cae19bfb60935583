#!/usr/bin/env python3
"""Runs quelm-render's contact sheet under address-space limits on a few sets of processors and tells
how each run ended: written whole, refused with exit 1 and the tool's reason, or anything else (a
signal, another exit, a hang, or a sheet written with a black frame where the unlimited sheet has a
picture).

    bench/memory-limits.py build/release/tools/quelm-render/quelm-render \
        [--from 150] [--to 700] [--step 25] [--cpus 0 0,1 0-7] [--runs 3] [--jobs 2] [--time 20]

Limits are in MiB (`prlimit --as=N*1048576`). Prints one line a run as it ends, then a table of the
outcomes per limit and set of processors; exits 1 if any run ended in anything else.
"""
import argparse
import ctypes
import ctypes.util
import os
import signal
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor

# The sheet's layout (tools/quelm-render/main.cpp): frames of 384 x 288 pixels over a 28-pixel label.
CELL_W, CELL_H, LABEL_H = 384, 288, 28
TIMEOUT_S = 600


class _PngImage(ctypes.Structure):
    _fields_ = [("opaque", ctypes.c_void_p), ("version", ctypes.c_uint32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("format", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("colormap_entries", ctypes.c_uint32), ("warning_or_error", ctypes.c_uint32),
                ("message", ctypes.c_char * 64)]


_libpng = ctypes.CDLL(ctypes.util.find_library("png16") or "libpng16.so.16")


def read_rgb(path):
    """Width, height and the 8-bit RGB bytes of a PNG, through libpng (a Python decoder takes seconds)."""
    image = _PngImage(version=1)  # PNG_IMAGE_VERSION
    if not _libpng.png_image_begin_read_from_file(ctypes.byref(image), path.encode()):
        raise ValueError("%s: %s" % (path, image.message.decode()))
    image.format = 2  # PNG_FORMAT_RGB
    pixels = ctypes.create_string_buffer(image.width * image.height * 3)
    if not _libpng.png_image_finish_read(ctypes.byref(image), None, pixels, 0, None):
        raise ValueError("%s: %s" % (path, image.message.decode()))
    return image.width, image.height, pixels.raw


def frame_peaks(path):
    """The brightest 8-bit channel value of each frame of a sheet, row by row."""
    width, height, pixels = read_rgb(path)
    stride = width * 3
    peaks = []
    for top in range(0, height - CELL_H + 1, CELL_H + LABEL_H):
        for left in range(0, width - CELL_W + 1, CELL_W):
            rows = (pixels[y * stride + left * 3:y * stride + (left + CELL_W) * 3] for y in range(top, top + CELL_H))
            peaks.append(max(max(row) for row in rows))
    return peaks


def outcome(binary, limit_mib, cpus, sheet_time, reference_peaks, out_dir, tag):
    out = os.path.join(out_dir, tag + ".png")
    command = ["taskset", "-c", cpus, "prlimit", "--as=%d" % (limit_mib << 20), binary, "--contact-sheet",
               "--time", str(sheet_time), "--out", out]
    try:
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return "HUNG (no end in %d s)" % TIMEOUT_S, ""
    text = run.stdout.decode("utf-8", "replace")
    said = [line for line in text.splitlines() if line.startswith("quelm-render:")]
    if run.returncode < 0:
        return "SIGNAL %s" % signal.Signals(-run.returncode).name, text
    if run.returncode == 1 and said:
        return "exit 1: " + said[-1][len("quelm-render:"):].strip(), text
    if run.returncode != 0:
        return "EXIT %d" % run.returncode, text
    if not os.path.exists(out):
        return "EXIT 0 WITHOUT A FILE", text
    peaks = frame_peaks(out)
    os.remove(out)
    black = [i for i, (p, r) in enumerate(zip(peaks, reference_peaks)) if p < 8 <= r]
    if len(peaks) != len(reference_peaks) or black:
        return "EXIT 0 WITH BLACK FRAMES %s" % black, text
    return "ok", text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--from", dest="low", type=int, default=150)
    parser.add_argument("--to", dest="high", type=int, default=700)
    parser.add_argument("--step", type=int, default=25)
    parser.add_argument("--cpus", nargs="+", default=["0", "0,1", "0-7"])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--time", type=float, default=20)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as out_dir:
        reference = os.path.join(out_dir, "reference.png")
        subprocess.run([args.binary, "--contact-sheet", "--time", str(args.time), "--out", reference], check=True)
        reference_peaks = frame_peaks(reference)

        limits = list(range(args.low, args.high + 1, args.step))
        work = [(n, cpus, k) for k in range(args.runs) for cpus in args.cpus for n in limits]

        def one(item):
            n, cpus, k = item
            tag = "%d-%s-%d" % (n, cpus.replace(",", "_"), k)
            what, text = outcome(args.binary, n, cpus, args.time, reference_peaks, out_dir, tag)
            print("%5d MiB  cpus %-5s run %d: %s" % (n, cpus, k + 1, what), flush=True)
            if what != "ok" and not what.startswith("exit 1:"):
                print("    " + text.strip().replace("\n", "\n    ")[-2000:], flush=True)
            return item, what

        results = defaultdict(Counter)
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for (n, cpus, _), what in pool.map(one, work):
                results[(n, cpus)][what] += 1

    print("\n| MiB | " + " | ".join("cpus %s" % c for c in args.cpus) + " |")
    print("|---|" + "---|" * len(args.cpus))
    for n in limits:
        cells = []
        for cpus in args.cpus:
            counts = results[(n, cpus)]
            cells.append(", ".join("%s ×%d" % (w, c) for w, c in sorted(counts.items())))
        print("| %d | %s |" % (n, " | ".join(cells)))
    bad = sum(c for counts in results.values() for w, c in counts.items() if w != "ok" and not w.startswith("exit 1:"))
    print("\nruns: %d, neither written whole nor refused with exit 1: %d" % (len(work), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
