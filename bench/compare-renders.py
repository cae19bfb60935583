#!/usr/bin/env python3
"""Renders a fixed set of frames of every built scene with two quelm-render binaries and reports the
largest difference of any 8-bit channel per frame; exits 1 if one is larger than --max (default 1).

    bench/compare-renders.py BEFORE/quelm-render AFTER/quelm-render [--max 1] [--out DIR] [scene...]

A scene that draws from the system's random generator differs from run to run: each frame is also
rendered twice with AFTER, and a frame that differs from itself is reported as not comparable.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib
from concurrent.futures import ThreadPoolExecutor

SCENES = ("cosmicDrift retroGarden deepOcean desertStarscape ancientRuins celShadedRainyDay voyagerNebula "
          "retroPS1 auroraBorealis mystify captainStar gouraudSolarSystem").split()
CLICKS = ["--click", "400,300@17", "--click", "700,500@19.2", "--click", "200,600@19.9"]
FRAMES = {
    "t0": ["--size", "1024x768", "--time", "0.5"],
    "t20": ["--size", "1024x768", "--time", "20"] + CLICKS,
    "t47": ["--size", "1024x768", "--time", "47"] + CLICKS,
    "s2": ["--size", "640x400", "--scale", "2", "--time", "19.5"] + CLICKS,
}


def read_png(path):
    """Width, height, channels and the raw bytes of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError(f"{path}: only 8-bit RGB or RGBA")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride = zlib.decompress(idat), width * channels
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return width, height, channels, bytes(out)


def largest_difference(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        if fa.read() == fb.read():
            return 0
    wa, ha, ca, pa = read_png(a)
    wb, hb, cb, pb = read_png(b)
    if (wa, ha, ca) != (wb, hb, cb):
        return 256
    return max((abs(x - y) for x, y in zip(pa, pb)), default=0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("scenes", nargs="*", default=SCENES)
    ap.add_argument("--max", type=int, default=1)
    ap.add_argument("--out", default=None)
    args = ap.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="quelm-compare-")
    os.makedirs(out, exist_ok=True)
    jobs = []
    for scene in args.scenes:
        for frame, flags in FRAMES.items():
            for tag, binary in (("before", args.before), ("after", args.after), ("again", args.after)):
                path = os.path.join(out, f"{scene}-{frame}-{tag}.png")
                jobs.append([binary, "--scene", scene] + flags + ["--out", path])
    with ThreadPoolExecutor(max_workers=3) as pool:
        for result in pool.map(lambda cmd: subprocess.run(cmd, capture_output=True), jobs):
            if result.returncode != 0:
                sys.exit(f"render failed: {' '.join(result.args)}\n{result.stderr.decode()}")
    worst = 0
    for scene in args.scenes:
        for frame in FRAMES:
            name = os.path.join(out, f"{scene}-{frame}")
            if largest_difference(name + "-after.png", name + "-again.png") != 0:
                print(f"{scene} {frame}: differs from run to run, not comparable")
                continue
            d = largest_difference(name + "-before.png", name + "-after.png")
            worst = max(worst, d)
            print(f"{scene} {frame}: largest difference {d}")
    print(f"largest difference over all comparable frames: {worst} (allowed {args.max}); renders in {out}")
    return 0 if worst <= args.max else 1


if __name__ == "__main__":
    sys.exit(main())
