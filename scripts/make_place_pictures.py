#!/usr/bin/env python3
"""Draws the package-adapter pictures of the "Place" folder as BMP files.

Each picture shows the adapter seated in the 40-pin socket (lever at the upper
left, as on the programmer), the package on the adapter with its pin-1 mark,
and the package's name. Uses Python's standard library only:

    python3 scripts/make_place_pictures.py [output folder, default data/Place]
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 220, 300

# Colours as (red, green, blue).
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREEN = (0, 128, 0)
GREY = (128, 128, 128)
LIGHT = (208, 208, 208)
BOARD = (0, 96, 48)
BODY = (40, 40, 40)
LEAD = (192, 192, 192)

# A 5 x 7 font for the letters the pictures write.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "(": ["00010", "00100", "01000", "01000", "01000", "00100", "00010"],
    ")": ["01000", "00100", "00010", "00010", "00010", "00100", "01000"],
    " ": ["00000"] * 7,
}


class Picture:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[WHITE] * width for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, x1, y1, x2, y2, colour):
        """Fills x1..x2-1, y1..y2-1."""
        for y in range(y1, y2):
            for x in range(x1, x2):
                self.dot(x, y, colour)

    def frame(self, x1, y1, x2, y2, colour):
        for x in range(x1, x2):
            self.dot(x, y1, colour)
            self.dot(x, y2 - 1, colour)
        for y in range(y1, y2):
            self.dot(x1, y, colour)
            self.dot(x2 - 1, y, colour)

    def disc(self, cx, cy, radius, colour):
        for y in range(cy - radius, cy + radius + 1):
            for x in range(cx - radius, cx + radius + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    self.dot(x, y, colour)

    def circle(self, cx, cy, radius, colour):
        steps = int(8 * radius) + 16
        for i in range(steps):
            a = 2 * math.pi * i / steps
            self.dot(round(cx + radius * math.cos(a)), round(cy + radius * math.sin(a)), colour)

    def line(self, x1, y1, x2, y2, colour):
        steps = max(abs(x2 - x1), abs(y2 - y1), 1)
        for i in range(steps + 1):
            self.dot(round(x1 + (x2 - x1) * i / steps), round(y1 + (y2 - y1) * i / steps), colour)

    def text(self, x, y, words, colour, scale=1):
        for ch in words:
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.fill(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale,
                                  colour)
            x += 6 * scale

    def text_width(self, words, scale=1):
        return len(words) * 6 * scale - scale

    def centred_text(self, y, words, colour, scale=1):
        self.text((self.width - self.text_width(words, scale)) // 2, y, words, colour, scale)

    def bmp(self):
        """The picture as an 8-bit palette BMP file, rows bottom-up."""
        palette = sorted({colour for row in self.pixels for colour in row})
        index = {colour: i for i, colour in enumerate(palette)}
        row_size = (self.width + 3) & ~3
        data = bytearray()
        for y in range(self.height - 1, -1, -1):
            row = bytes(index[colour] for colour in self.pixels[y])
            data += row + b"\0" * (row_size - len(row))
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
        offset = 14 + 40 + len(table)
        header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 8, 0, len(data), 2835, 2835,
                           len(palette), len(palette))
        return header + info + table + bytes(data)


# ---------------------------------------------------------------- common parts

def socket_and_adapter(pic, title):
    """The socket with its lever, the adapter board plugged into it and the title."""
    pic.centred_text(6, title, BLACK, 2)
    # Lever at the upper left of the socket.
    pic.circle(20, 33, 5, GREEN)
    pic.text(29, 30, "(HANDLE)", GREEN)
    # Socket frame with its 20 contact rows a side.
    pic.frame(40, 42, 180, 298, GREY)
    for k in range(20):
        y = 47 + round(12.4 * k)
        pic.fill(44, y, 58, y + 4, GREEN)
        pic.fill(162, y, 176, y + 4, GREEN)
    # Adapter board.
    pic.fill(62, 56, 158, 294, BOARD)
    pic.frame(62, 56, 158, 294, BLACK)


def pin1_label(pic, x, y, towards_x, towards_y):
    """Writes "PIN 1" at (x, y) on the board with a pointer to the pin-1 mark."""
    pic.text(x, y, "PIN 1", WHITE)
    pic.line(x + 14, y + 9 if towards_y > y else y - 2, towards_x, towards_y, WHITE)


# ---------------------------------------------------------------- packages

def leaded_square(pic, per_side, lead, pin1_centre):
    """A square package with leads on all four sides (PLCC: pin 1 at the middle
    of the upper side; QFP: pin 1 at the upper end of the left side)."""
    cx, cy = 110, 176
    half = 34
    pitch = (2 * half - 8) / per_side
    for i in range(per_side):
        offset = round(-half + 4 + pitch * (i + 0.5))
        pic.fill(cx + offset - 1, cy - half - lead, cx + offset + 2, cy - half, LEAD)
        pic.fill(cx + offset - 1, cy + half, cx + offset + 2, cy + half + lead, LEAD)
        pic.fill(cx - half - lead, cy + offset - 1, cx - half, cy + offset + 2, LEAD)
        pic.fill(cx + half, cy + offset - 1, cx + half + lead, cy + offset + 2, LEAD)
    pic.fill(cx - half, cy - half, cx + half, cy + half, BODY)
    if pin1_centre:
        # Chamfered corner and the dot at the middle of the upper side.
        for i in range(8):
            pic.fill(cx - half, cy - half + i, cx - half + 8 - i, cy - half + i + 1, BOARD)
        pic.disc(cx, cy - half + 7, 3, WHITE)
        pin1_label(pic, 66, 100, cx, cy - half + 4)
    else:
        pic.disc(cx - half + 8, cy - half + 8, 3, WHITE)
        pin1_label(pic, 66, 100, cx - half + 6, cy - half + 6)


def dual_row(pic, pins, lead, body_width, body_height, notch):
    """A package with two rows of leads along its long sides (DIP, SOP, TSOP)."""
    cx, cy = 110, 182
    top = cy - body_height // 2
    per_side = pins // 2
    pitch = (body_height - 6) / per_side
    for i in range(per_side):
        y = round(top + 3 + pitch * (i + 0.5))
        pic.fill(cx - body_width // 2 - lead, y - 1, cx - body_width // 2, y + 1, LEAD)
        pic.fill(cx + body_width // 2, y - 1, cx + body_width // 2 + lead, y + 1, LEAD)
    x1, x2 = cx - body_width // 2, cx + body_width // 2
    pic.fill(x1, top, x2, top + body_height, BODY)
    if notch:
        pic.disc(cx, top, 5, BOARD)
    pic.disc(x1 + 6, top + 7, 2, WHITE)
    pin1_label(pic, 66, top - 16, x1 + 6, top + 5)


def ball_grid(pic, columns, rows):
    """A ball-grid package seen from above with its balls shown through; A1 at the upper left."""
    cx, cy = 110, 180
    pitch = 9
    width, height = columns * pitch + 8, rows * pitch + 8
    x1, y1 = cx - width // 2, cy - height // 2
    pic.fill(x1, y1, x1 + width, y1 + height, BODY)
    for r in range(rows):
        for c in range(columns):
            pic.disc(x1 + 8 + c * pitch, y1 + 8 + r * pitch, 2, LEAD)
    pic.disc(x1 + 8, y1 + 8, 3, WHITE)
    pin1_label(pic, 66, y1 - 16, x1 + 6, y1 + 5)


PICTURES = {
    "P44.bmp": ("PLCC44", lambda p: leaded_square(p, 11, 3, True)),
    "p44b.bmp": ("PLCC44-B", lambda p: leaded_square(p, 11, 3, True)),
    "QFP44.bmp": ("QFP44", lambda p: leaded_square(p, 11, 8, False)),
    "LQFP48.bmp": ("LQFP48", lambda p: leaded_square(p, 12, 8, False)),
    "tsop48.bmp": ("TSOP48", lambda p: dual_row(p, 48, 8, 44, 150, False)),
    "tsop40.bmp": ("TSOP40", lambda p: dual_row(p, 40, 8, 44, 130, False)),
    "bga48.bmp": ("BGA48", lambda p: ball_grid(p, 6, 8)),
    "SOP44.bmp": ("SOP44", lambda p: dual_row(p, 44, 7, 52, 180, False)),
    "DIP42.bmp": ("DIP42", lambda p: dual_row(p, 42, 6, 40, 200, True)),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "Place")
    os.makedirs(folder, exist_ok=True)
    for name, (title, draw) in PICTURES.items():
        pic = Picture(WIDTH, HEIGHT)
        socket_and_adapter(pic, title)
        draw(pic)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(pic.bmp())
        print(os.path.join(folder, name))


if __name__ == "__main__":
    main()
