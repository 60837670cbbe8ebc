#!/usr/bin/env python3
"""Draws the built-in sticker images (run once; the output is kept in stickers/).

Still stickers: 256x256 RGBA PNG. "star_spin": 128x128 animated GIF.
"heart_beat": 128x128 animated PNG with 12 frames. Flat colours with a
darker outline; written by hand with zlib so no imaging package is needed.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stickers")


# ---- shapes: f(x, y) -> colour index or 0, on coordinates in -1..1 ----------

def heart(x, y, scale=1.0):
    x, y = x / (0.82 * scale), -(y / (0.82 * scale)) + 0.15
    return (x * x + y * y - 1) ** 3 - x * x * y ** 3 <= 0


def star_points(n, outer, inner, turn):
    pts = []
    for i in range(2 * n):
        r = outer if i % 2 == 0 else inner
        a = turn - math.pi / 2 + i * math.pi / n
        pts.append((r * math.cos(a), r * math.sin(a)))
    return pts


def inside_polygon(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


STAR = star_points(5, 0.92, 0.4, 0.0)
BOLT = [(0.15, -0.95), (-0.55, 0.1), (-0.05, 0.1), (-0.25, 0.95), (0.55, -0.15), (0.05, -0.15), (0.3, -0.95)]


def smiley(x, y):
    if x * x + y * y > 0.85 ** 2:
        return 0
    for ex in (-0.3, 0.3):
        if (x - ex) ** 2 + (y + 0.25) ** 2 < 0.11 ** 2:
            return 2
    r = math.hypot(x, y + 0.05)
    if 0.42 < r < 0.54 and y > 0.1:
        return 2
    return 1


def bubble(x, y):
    body = abs(x) < 0.85 and abs(y + 0.15) < 0.6
    corner = (abs(x) - 0.6) ** 2 + (abs(y + 0.15) - 0.35) ** 2 < 0.25 ** 2
    if abs(x) > 0.6 and abs(y + 0.15) > 0.35:
        body = corner
    tail = inside_polygon(x, y, [(-0.45, 0.4), (-0.1, 0.4), (-0.6, 0.9)])
    if not (body or tail):
        return 0
    for dx in (-0.35, 0.0, 0.35):
        if (x - dx) ** 2 + (y + 0.15) ** 2 < 0.09 ** 2:
            return 2
    return 1


def flower(x, y):
    if x * x + y * y < 0.28 ** 2:
        return 2
    for i in range(6):
        a = i * math.pi / 3
        cx, cy = 0.5 * math.cos(a), 0.5 * math.sin(a)
        if (x - cx) ** 2 + (y - cy) ** 2 < 0.34 ** 2:
            return 1
    return 0


# ---- rasterising ----------------------------------------------------------------

def raster(size, shape):
    """Colour indices per pixel, with index 9 marking a 3% outline."""
    grid = []
    for j in range(size):
        y = (j + 0.5) / size * 2 - 1
        row = []
        for i in range(size):
            x = (i + 0.5) / size * 2 - 1
            v = shape(x, y)
            row.append(int(v) if not isinstance(v, bool) else (1 if v else 0))
        grid.append(row)
    width = max(2, size // 40)
    out = [row[:] for row in grid]
    for j in range(size):
        for i in range(size):
            if grid[j][i] == 0:
                continue
            for dj in range(-width, width + 1):
                jj = j + dj
                edge = False
                for di in (-width, 0, width):
                    ii = i + di
                    if not (0 <= jj < size and 0 <= ii < size) or grid[jj][ii] == 0:
                        edge = True
                        break
                if edge:
                    out[j][i] = 9
                    break
    return out


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def scanlines(rows, bpp):
    """Filter type 2 (Up) on every row but the first: flat art becomes zeros."""
    out = bytearray()
    previous = None
    for row in rows:
        if previous is None:
            out += b"\x00" + row
        else:
            out += b"\x02" + bytes((a - b) & 0xFF for a, b in zip(row, previous))
        previous = row
    return zlib.compress(bytes(out), 9)


def still_png(path, size, shape, palette):
    grid = raster(size, shape)
    rows = [bytes(c for v in row for c in palette[v]) for row in grid]
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", scanlines(rows, 4)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def apng(path, size, frames, palette):
    plte = b"".join(bytes(c[:3]) for c in palette)
    trns = bytes(c[3] for c in palette)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
    out += chunk(b"acTL", struct.pack(">II", len(frames), 0))
    out += chunk(b"PLTE", plte) + chunk(b"tRNS", trns)
    seq = 0
    for n, grid in enumerate(frames):
        fctl = struct.pack(">IIIIIHHBB", seq, size, size, 0, 0, 1, 12, 1, 0)
        out += chunk(b"fcTL", fctl)
        seq += 1
        data = scanlines([bytes(row) for row in grid], 1)
        if n == 0:
            out += chunk(b"IDAT", data)
        else:
            out += chunk(b"fdAT", struct.pack(">I", seq) + data)
            seq += 1
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    bits, nbits, out = 0, 0, bytearray()

    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def fresh():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_size + 1

    table, next_code, width = fresh()
    emit(clear, width)
    w = b""
    for k in indices:
        wk = w + bytes([k])
        if wk in table:
            w = wk
            continue
        emit(table[w], width)
        if next_code < 4096:
            table[wk] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = fresh()
        w = bytes([k])
    if w:
        emit(table[w], width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(path, size, frames, palette):
    out = b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF2, 0, 0)  # 8-colour global table
    out += b"".join(bytes(c[:3]) for c in palette)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    for grid in frames:
        out += b"\x21\xf9\x04" + struct.pack("<BHB", 0x09, 8, 0) + b"\x00"  # dispose to background, index 0 clear
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        data = lzw([v for row in grid for v in row], 3)
        out += b"\x03"
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    out += b"\x3b"
    with open(path, "wb") as f:
        f.write(out)


def palette(fill, detail, outline):
    table = [(0, 0, 0, 0)] * 10
    table[1], table[2], table[9] = fill + (255,), detail + (255,), outline + (255,)
    return table


def main():
    os.makedirs(OUT, exist_ok=True)
    stills = {
        "heart": (lambda x, y: heart(x, y), palette((232, 48, 72), (0, 0, 0), (140, 20, 40))),
        "star": (lambda x, y: inside_polygon(x, y, STAR), palette((255, 206, 46), (0, 0, 0), (200, 120, 20))),
        "smiley": (smiley, palette((255, 214, 64), (60, 40, 20), (190, 130, 20))),
        "bolt": (lambda x, y: inside_polygon(x, y, BOLT), palette((255, 190, 30), (0, 0, 0), (170, 90, 10))),
        "bubble": (bubble, palette((250, 250, 250), (70, 80, 100), (70, 80, 100))),
        "flower": (flower, palette((240, 120, 180), (255, 210, 60), (150, 50, 110))),
    }
    for name, (shape, colours) in stills.items():
        still_png(os.path.join(OUT, name + ".png"), 256, shape, colours)

    spin_palette = [(0, 0, 0, 0), (255, 206, 46, 255), (0, 0, 0, 255), (0, 0, 0, 255),
                    (0, 0, 0, 255), (0, 0, 0, 255), (0, 0, 0, 255), (200, 120, 20, 255)]
    spin = []
    for n in range(8):
        pts = star_points(5, 0.92, 0.4, n * (2 * math.pi / 5) / 8)
        grid = raster(128, lambda x, y: inside_polygon(x, y, pts))
        spin.append([[7 if v == 9 else v for v in row] for row in grid])
    gif(os.path.join(OUT, "star_spin.gif"), 128, spin, spin_palette)

    beat = []
    for n in range(12):
        scale = 0.82 + 0.18 * abs(math.sin(n * math.pi / 12))
        beat.append(raster(128, lambda x, y: heart(x, y, scale)))
    apng(os.path.join(OUT, "heart_beat.png"), 128, beat, palette((232, 48, 72), (0, 0, 0), (140, 20, 40)))


if __name__ == "__main__":
    main()
