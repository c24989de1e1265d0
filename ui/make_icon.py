#!/usr/bin/env python3
# Draws the program's icon (a drive with its display and a two-way arrow: parameters go
# both ways) and writes ui/torvane.ico: a 32x32 and a 16x16 image, 16 colours each.
# Not run by the build: the .ico is committed; run this after changing the drawing.
#   python3 ui/make_icon.py [output.ico]
import os
import struct
import sys

# The 16 colours every display can show, in the order 4-bit bitmaps index them.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_GREY, GREY, WHITE = 0, 8, 7, 15
NAVY, BLUE, GREEN, YELLOW, DARK_GREEN = 4, 12, 10, 11, 2


# The drawings, one character a pixel: '.' transparent, otherwise a key of COLOURS.
COLOURS = {'k': BLACK, 'd': DARK_GREY, 'g': GREY, 'w': WHITE, 'n': NAVY, 'b': BLUE,
           'G': GREEN, 'D': DARK_GREEN, 'y': YELLOW}
ART = {
    32: """
................................
...dddddddddddddddddddddddddd...
...dwwwwwwwwwwwwwwwwwwwwwwwwd...
...dwggggggggggggggggggggggkd...
...dwggggggggggggggggggggggkd...
...dwggkkkkkkkkkkkkkkkkkkggkd...
...dwggkDDDDDDDDDDDDDDDDkggkd...
...dwggkDDDDDDDDDDDDDDDDkggkd...
...dwggkDGGDDGGDDGGDDGGDkggkd...
...dwggkDGGDDGGDDGGDDGGDkggkd...
...dwggkDDDDDDDDDDDDDDDDkggkd...
...dwggkDGGDDGGDDGGDDGGDkggkd...
...dwggkDGGDDGGDDGGDDGGDkggkd...
...dwggkDDDDDDDDDDDDDDDDkggkd...
...dwggkkkkkkkkkkkkkkkkkkggkd...
...dwggggggggggggggggggggggkd...
...dwgggggyggggggggggygggggkd...
...dwggggyyggggggggggyyggggkd...
...dwgggyyyggggggggggyyygggkd...
...dwggyyyynnnnnnnnnnyyyyggkd...
...dwgyyyyynnnnnnnnnnyyyyygkd...
...dwggyyyynnnnnnnnnnyyyyggkd...
...dwgggyyyggggggggggyyygggkd...
...dwggggyyggggggggggyyggggkd...
...dwgggggyggggggggggygggggkd...
...dwggggggggggggggggggggggkd...
...dwggkkggggggggggggggkkggkd...
...dwggkkggggggggggggggkkggkd...
...dwkkkkkkkkkkkkkkkkkkkkkkkd...
...dddddddddddddddddddddddddd...
................................
................................
""",
    16: """
................
.dddddddddddddd.
.dwwwwwwwwwwwwd.
.dwkkkkkkkkkkkd.
.dwkDDDDDDDDkkd.
.dwkDGDGDGDGkkd.
.dwkDDDDDDDDkkd.
.dwkkkkkkkkkkkd.
.dwggggggggggkd.
.dwgyggggggygkd.
.dwyynnnnnnyykd.
.dwgyggggggygkd.
.dwggggggggggkd.
.dwgkkggggkkgkd.
.dddddddddddddd.
................
""",
}


def drawing(size):
    """Rows of palette indices (None = transparent), top row first."""
    rows = [r for r in ART[size].strip().splitlines()]
    assert len(rows) == size and all(len(r) == size for r in rows), size
    return [[None if ch == '.' else COLOURS[ch] for ch in row] for row in rows]


def image(size):
    """One icon image: BITMAPINFOHEADER, palette, 4-bit colour rows, 1-bit mask rows."""
    px = drawing(size)
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colours = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # bitmaps are stored bottom row first
        row = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x in range(size):
            c = px[y][x]
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                c = 0
            row[x // 2] |= c << (4 if x % 2 == 0 else 0)
        colours += row
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0,
                         len(colours) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(colours) + bytes(mask)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'torvane.ico')
    images = [(32, image(32)), (16, image(16))]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, blob in images:
        data += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    for _, blob in images:
        data += blob
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
