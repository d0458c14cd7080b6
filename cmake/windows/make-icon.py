#!/usr/bin/env python3
"""Draws the programs' icon (a page with one band overwritten, as command
8112 does) and writes it as a Windows .ico of 16, 32 and 48 pixels.

Usage: make-icon.py OUT.ico

The output depends only on this file, so that builds are reproducible."""
import struct
import sys

SIZES = (16, 32, 48)
SUPERSAMPLE = 4

# Layers in painting order: (shape, colour), coordinates in units of the
# icon's side, y downwards.
BACKGROUND = (0x1F, 0x4E, 0x79)
PAGE = (0xF5, 0xF5, 0xF5)
LINE = (0x9A, 0xA5, 0xB1)
BAND = (0xF2, 0x8C, 0x28)


def rounded_square(x, y, inset=0.03, radius=0.2):
    lo, hi = inset, 1.0 - inset
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


LAYERS = [
    (rounded_square, BACKGROUND),
    (rect(0.27, 0.13, 0.73, 0.87), PAGE),
    (rect(0.35, 0.23, 0.65, 0.29), LINE),
    (rect(0.35, 0.35, 0.65, 0.41), LINE),
    (rect(0.35, 0.61, 0.65, 0.67), LINE),
    (rect(0.35, 0.73, 0.65, 0.79), LINE),
    # The band reaches past the page: bytes brought in from elsewhere.
    (rect(0.17, 0.46, 0.83, 0.56), BAND),
]


def pixel(size, px, py):
    """Premultiplied-free BGRA of one pixel, averaged over subsamples."""
    red = green = blue = alpha = 0
    n = SUPERSAMPLE
    for sy in range(n):
        for sx in range(n):
            x = (px + (sx + 0.5) / n) / size
            y = (py + (sy + 0.5) / n) / size
            colour = None
            for inside, layer_colour in LAYERS:
                if inside(x, y):
                    colour = layer_colour
            if colour is not None:
                red += colour[0]
                green += colour[1]
                blue += colour[2]
                alpha += 1
    if alpha == 0:
        return b"\0\0\0\0"
    # Colour averaged over the covered subsamples only, so edges do not
    # darken; coverage becomes the alpha.
    return bytes((round(blue / alpha), round(green / alpha), round(red / alpha), round(255 * alpha / (n * n))))


def image(size):
    # A 32-bit DIB, rows bottom up, its height doubled for the AND mask that
    # follows; the alpha channel decides, so the mask is all zeros.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(pixel(size, x, y) for y in reversed(range(size)) for x in range(size))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


def icon():
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py OUT.ico")
    with open(sys.argv[1], "wb") as out:
        out.write(icon())


if __name__ == "__main__":
    main()
