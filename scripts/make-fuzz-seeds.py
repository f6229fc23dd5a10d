#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Each target reads a few fixed fields from the front of its input (see the head
of fuzz/<target>.cpp) and then its file; the seeds are small valid files in that
layout, and for the readers that take files in 64 KiB blocks, files longer than
a block. Seeds of other names (inputs a crash was found with) are kept. The
module targets' seeds name their chip by its row's text, one seed per keyword of
data/devices.master; their file names give the keyword and chip. Run it again
after a target's input layout changes or device lines change:

    python3 scripts/make-fuzz-seeds.py
"""
import importlib.util
import os
import random
import re
import struct
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(TOP, "fuzz", "corpus")
rng = random.Random(6)


def be(value, count):
    return bytes((value >> (8 * (count - 1 - i))) & 0xFF for i in range(count))


def intel_record(kind, address, data):
    body = bytes([len(data)]) + be(address, 2) + bytes([kind]) + bytes(data)
    return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper() + "\r\n"


def s_record(kind, address, data):
    width = {"0": 2, "1": 2, "2": 3, "3": 4, "5": 2, "7": 4, "8": 3, "9": 2}[kind]
    body = bytes([width + len(data) + 1]) + be(address, width) + bytes(data)
    return "S" + kind + (body + bytes([~sum(body) & 0xFF])).hex().upper() + "\r\n"


def intel_image(size, base=0, record=32):
    text = ""
    for address in range(base, base + size, record):
        if address & 0xFFFF == 0 or address == base:
            text += intel_record(4, 0, be(address >> 16, 2))
        chunk = [rng.randrange(256) for _ in range(min(record, base + size - address))]
        text += intel_record(0, address & 0xFFFF, chunk)
    return text


def srec_image(size, base=0, kind="3", record=32):
    text = s_record("0", 0, b"seed")
    for address in range(base, base + size, record):
        chunk = [rng.randrange(256) for _ in range(min(record, base + size - address))]
        text += s_record(kind, address, chunk)
    return text + s_record("5", size // record, b"") + s_record("7" if kind == "3" else "9", 0, b"")


def jedec_text(fuses, row=32):
    lines = ["\x02QP20*", "QF%d*" % fuses, "G0*", "F0*", "N a note*"]
    for first in range(0, fuses, row):
        lines.append("L%05d %s*" % (first, "".join(rng.choice("01") for _ in range(min(row, fuses - first)))))
    return "\r\n".join(lines) + "\r\nC1234*\r\n\x030000"


SMALL_HEX = (intel_record(2, 0, b"\x10\x00") + intel_record(0, 0x10, range(16)) + intel_record(4, 0, b"\x00\x01")
             + intel_record(0, 0xFFF8, range(8)) + intel_record(3, 0, b"\x00\x00\x12\x34")
             + intel_record(5, 0, b"\x00\x01\x02\x03") + ":00000001FF\r\n")
SMALL_SREC = (s_record("0", 0, b"hdr") + s_record("1", 0x10, range(8)) + s_record("2", 0x12345, range(4))
              + s_record("3", 0xFEDC00, range(4)) + s_record("5", 3, b"") + s_record("9", 0, b""))


def seeds():
    # data_file_fuzz: route, choices, buffer start (3), view start (3), file.
    fill_ff = 2 << 4
    chip_64k = 1 << 3
    chip_16m = 3 << 3
    yield "data_file_fuzz", "intel-hex", bytes([0 | fill_ff, chip_64k]) + be(0, 3) + be(0, 3) + SMALL_HEX.encode()
    yield "data_file_fuzz", "intel-hex-long", bytes([0, chip_16m]) + be(0x100, 3) + be(0x10, 3) + \
        intel_image(0x9000).encode()
    yield "data_file_fuzz", "s-records", bytes([3 | fill_ff, chip_64k]) + be(0, 3) + be(0, 3) + SMALL_SREC.encode()
    yield "data_file_fuzz", "s3-long", bytes([5, chip_16m]) + be(0, 3) + be(0, 3) + srec_image(0x8800).encode()
    yield "data_file_fuzz", "binary-split", bytes([6 | (1 << 4), chip_64k | 2]) + be(0x20, 3) + be(0, 3) + \
        bytes(range(256)) * 2
    yield "data_file_fuzz", "binary-words", bytes([7 | 0x80, chip_64k]) + be(0, 3) + be(0x100, 3) + \
        bytes(rng.randrange(256) for _ in range(70000))
    yield "data_file_fuzz", "cds", bytes([8 | fill_ff, chip_64k]) + be(0, 3) + be(0, 3) + b"\xAA\x55" + bytes(range(64))
    yield "data_file_fuzz", "dat-as-s-records", bytes([9, chip_64k | (1 << 6)]) + be(0, 3) + be(0, 3) + \
        SMALL_SREC.encode()
    yield "data_file_fuzz", "jedec-fuse-map", bytes([10, 0]) + be(0, 3) + be(0, 3) + jedec_text(5892, 44).encode()
    yield "data_file_fuzz", "jedec-text", bytes([11, 0]) + be(0, 3) + be(0, 3) + jedec_text(300).encode()

    # record_diff_fuzz: choices (reader, pre-fill), code end, load offset (3), text.
    yield "record_diff_fuzz", "intel-hex", bytes([0, 1]) + be(0, 3) + SMALL_HEX.encode()
    yield "record_diff_fuzz", "intel-hex-long", bytes([4, 3]) + be(0x20, 3) + intel_image(0x9000, 0xFF00).encode()
    yield "record_diff_fuzz", "intel-hex-bad-checksum", bytes([2, 0]) + be(0, 3) + \
        (intel_record(0, 0, b"\x01\x02") + ":0100100041FF\r\n").encode()
    yield "record_diff_fuzz", "s-records", bytes([1, 1]) + be(0x100, 3) + SMALL_SREC.encode()
    yield "record_diff_fuzz", "s2-long", bytes([5, 3]) + be(0, 3) + srec_image(0x8800, 0x10000, "2").encode()
    yield "record_diff_fuzz", "near-the-top", bytes([0, 3]) + be(0xFFFFF0, 3) + intel_record(0, 0, range(32)).encode()

    # jedec_fuse_map_fuzz: geometry, caret line, caret column, key, file.
    yield "jedec_fuse_map_fuzz", "gal16v8", bytes([0, 3, 9, ord("1")]) + jedec_text(2194).encode()
    yield "jedec_fuse_map_fuzz", "gal22v10", bytes([2, 1, 6, ord("0")]) + jedec_text(5892, 44).encode()
    yield "jedec_fuse_map_fuzz", "long-notes", bytes([1, 0, 7, ord("1")]) + \
        ("N " + "x" * 70000 + "*\r\n" + jedec_text(2706, 40)).encode()

    # large_pld_fuzz: step, rows (2), bits (2), text or image.
    text = "N Qelmar Ver 3.xxx\n" + "".join("L%06d %s*\n" % (2 * m, "".join(rng.choice("01") for _ in range(2)))
                                          for m in range(10)) + "C0012"
    yield "large_pld_fuzz", "text", bytes([1]) + be(2, 2) + be(10, 2) + text.encode()
    yield "large_pld_fuzz", "image", bytes([0]) + be(7, 2) + be(99, 2) + bytes(rng.randrange(256) for _ in range(200))

    # project_file_fuzz: choices, file.
    lines = ["Qel programmer project file Ver600", "c:\\work\\image.hex", "0", "P89C51 1", "AT89C51", "144"]
    lines += [str(rng.randrange(-5, 300)) for _ in range(144)]
    lines += ["2", "FF", "00", "0000", "0", "", "0000", "4", "1"]
    text = ("\n".join(lines) + "\n").encode() + bytes([1, 0, 1, 0, 0, 0])
    project = text + bytes(4096 - len(text)) + bytes(rng.randrange(256) for _ in range(4096))
    yield "project_file_fuzz", "at89c51", bytes([0]) + project
    yield "project_file_fuzz", "screen", bytes([3]) + project.replace(b"Ver600", b"Ver500")

    # start_file_fuzz: the file.
    yield "start_file_fuzz", "start", b"c:\\a.hex\0d:\\b.qel\0\0\0Qelmar Ver6.25\0c:\\qelmar6\\\0" + b"0101" + b"\n\0"

    # usb_ids_fuzz: the file.
    yield "usb_ids_fuzz", "ids", b"# ids\r\n1234:5678\nabcd:EF01   # second\n\n0:1\nzz:1\n1:2\n3:4\n"

    # chip_keys_fuzz: key length, keyword length, keyword, the file.
    yield "chip_keys_fuzz", "keys", bytes([6, 7]) + b"SM59ISP" + \
        b"# keys\nSM59ISP 01 02 03 04 05 06\nSM59D04 0a 0B cd Ef 00 ff 10\n"
    yield "chip_keys_fuzz", "crlf", bytes([7, 7]) + b"SM59D04" + \
        b"SM59D04\tA1 b2 C3 d4 E5 f6 07   # trailing\r\nbad line\r\nSM59D04 1 2 3 4 5 6 7\r\n"

    # device_list_fuzz: category, vendor, device, search length, search, list.
    with open(os.path.join(TOP, "data", "device7720.lst"), "rb") as file:
        device_list = file.read()
    yield "device_list_fuzz", "list", bytes([0, 0, 0, 0]) + device_list
    yield "device_list_fuzz", "search", bytes([1, 2, 3, 2]) + b"AT" + device_list

    # device_tree_fuzz: category, vendor, device, search length, line length, search, line, list.
    line = b"P89C51 1"
    yield "device_tree_fuzz", "list", bytes([0, 0, 0, 0, len(line)]) + line + device_list
    yield "device_tree_fuzz", "search", bytes([1, 1, 1, 2, 0]) + b"89" + device_list

    # ic_library_fuzz: library, record, library length (2), library, replies.
    def ic_record(part, vectors):
        head = ("%05d" % part).encode()[:5] + bytes([len(vectors), 0])
        return head + b"".join(bytes(v) for v in vectors)
    vectors = [[0, 20, 0, 1, 2, 3, 0xC0, 0, 0], [0x40, 0, 0, 0, 0, 3, 0, 0, 0], [0x80, 0, 0, 4, 5, 6, 0, 0, 0]]
    library = ic_record(0, vectors) + ic_record(74, [[0, 14, 0, 7, 8, 9, 0xC1, 2, 3]]) + b"E"
    replies = b"".join(b"\x00" + bytes([1, 2, 3]) + bytes(61) for _ in range(8))
    yield "ic_library_fuzz", "ttl74", bytes([0, 1]) + be(len(library), 2) + library + replies

    # bitstream_fuzz: model, firmware, file length (2), file, replies.
    design = b"header of a design\xFF" + bytes(rng.randrange(256) for _ in range(300))
    reply = b"\x00" + b"\x01" + bytes(63)
    yield "bitstream_fuzz", "newer", bytes([0, 3]) + be(len(design), 2) + design + reply * 2
    yield "bitstream_fuzz", "older", bytes([3, 1]) + be(len(design), 2) + design + reply * 2
    yield "bitstream_fuzz", "no-ff", bytes([1, 0]) + be(150, 2) + bytes(range(1, 151)) + reply
    yield "bitstream_fuzz", "pin-map", bytes([0, 5]) + be(10, 2) + b"0123456789" + reply

    # pin_map_fuzz: firmware, step, key length, text.
    script = b"f=14,y0=17,18,19,21,22,23,24,25,y2=[16,9],y3=31,30,27,29,8,32,33,7,y4=6,34,bx=0,49,26,28,35," \
             b"dir0=49,hi=5,pkg=13,gpio=1,"
    yield "pin_map_fuzz", "script", bytes([5, 0, 0]) + script
    yield "pin_map_fuzz", "range", bytes([6, 0, 0]) + b"f=2,y0=[1,8],bx=0,49,12,13,14,15,16,19,9,17,39,dir0=49,"
    yield "pin_map_fuzz", "design", bytes([5, 1, 0]) + b"at29c040dip32.bit"
    yield "pin_map_fuzz", "value", bytes([5, 2, 3]) + b"y0=" + script

    # otp_files_fuzz: choices, name length, name, image.
    yield "otp_files_fuzz", "hex", bytes([2, 8]) + b"CODE.HEX" + bytes(range(200))
    yield "otp_files_fuzz", "obj", bytes([6, 8]) + b"CODE.OBJ" + b"\x01"
    yield "otp_files_fuzz", "bin", bytes([0, 8]) + b"PROG.BIN"
    yield "otp_files_fuzz", "cds", bytes([1, 5]) + b"A.cds"

    # programmer_replies_fuzz: replies (control byte, then the reply).
    def full(data):
        return b"\x00" + data + bytes(64 - len(data))
    replies = full(b"qel7720 ver3.10 build") + full(b"info block") + full(b"\x01\x01") + full(b"\x01")
    replies += b"".join(b"\x00" + bytes(rng.randrange(256) for _ in range(64)) for _ in range(80))
    yield "programmer_replies_fuzz", "connect-and-read", replies
    yield "programmer_replies_fuzz", "short-reply", full(b"qel6650 ver2.00") + b"\x85abcde"

    # bootloader_replies_fuzz: the bytes a serial bootloader sent, a frame (0x46 0xB9,
    # direction, length, body, 16-bit sum, 0x16) whole, cut short and with its
    # length past its end.
    frame = bytes([0x46, 0xB9, 0x68, 0x00, 0x08, 0x50, 0x01, 0x00, 0xC1, 0x16])
    yield "bootloader_replies_fuzz", "frame", frame
    yield "bootloader_replies_fuzz", "cut-short", frame[:8]
    yield "bootloader_replies_fuzz", "length-past-end", frame[:3] + bytes([0x01, 0x00]) + frame[5:]

    yield from module_seeds()
    yield from picture_seeds()


def load_device_lists_script():
    spec = importlib.util.spec_from_file_location("make_device_lists",
                                                  os.path.join(TOP, "scripts", "make-device-lists.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def all_chips():
    """(name, device line) of every row of data/devices.master, in its order."""
    _, _, rows = load_device_lists_script().parse_master(os.path.join(TOP, "data", "devices.master"))
    return [(row[4], row[5]) for row in rows]


def first_chip_of_each_keyword():
    """(name, device line) of the first row of data/devices.master for each
    keyword, in the master's order: a seed per keyword binds every module."""
    seen = set()
    for name, line in all_chips():
        keyword = line.split(" ", 1)[0]
        if keyword not in seen:
            seen.add(keyword)
            yield name, line


def chip_text(name, line):
    """The head by which a module target's input names its chip: the row as the
    master writes it, "NAME,DEVICE LINE", ended by a line feed."""
    return ("%s,%s\n" % (name, line)).encode("ascii")


def line_id(line):
    """The identification a device line expects, four bytes as the dispatcher
    reads them into expectedId: after the '#' that follows the keyword, two
    hexadecimal digits (as many as there are) and a blank each; zeros without a
    '#'."""
    blank = line.find(" ")
    hash_at = line.find("#", blank + 1) if blank >= 0 else -1
    if hash_at < 0:
        return bytes(4)
    id_bytes = []
    for i in range(4):
        value = 0
        for c in line[hash_at + 1 + 3 * i:hash_at + 3 + 3 * i]:
            if c not in "0123456789abcdefABCDEF":
                break
            value = value * 16 + int(c, 16)
        id_bytes.append(value)
    return bytes(id_bytes)


def file_form(text):
    return re.sub(r"[^A-Za-z0-9_-]", "_", text)


def chip_file_name(name, line):
    """A module seed's file name: the chip's keyword and name ("P89C51.AT89C51");
    a tag may follow after another '.'."""
    return "%s.%s" % (file_form(line.split(" ", 1)[0]), file_form(name))


def module_key_names():
    """The "xxx=" string literals of modules/, sorted, as device_params_fuzz
    lists them."""
    names = set()
    for folder, _, files in os.walk(os.path.join(TOP, "modules")):
        for file_name in files:
            with open(os.path.join(folder, file_name), "rb") as file:
                text = file.read().decode("latin-1")
            names.update(re.findall(r'"([A-Za-z0-9_]{1,4}=)"', text))
    return sorted(names)


# The replies of a programmer that answers well: whole replies of 0x01 (power
# good, the FPGA configured), then of 0xFF (blank bytes, bus high), then read
# batches of random bytes, each a control byte and its bytes (zeros where
# `random_batches` is false, so that the seeds made after them stay as they were).
def steady_replies(random_batches=True):
    fill = lambda byte, count: bytes([0x40, byte]) * count
    batch = lambda: bytes(rng.randrange(256) if random_batches else 0 for _ in range(64))
    batches = b"".join(b"\x00" + batch() for _ in range(4))
    return fill(0x01, 8) + fill(0xFF, 24) + batches + fill(0x01, 16) + b"\x85" + bytes(5)


# Operation codes of the seeds: Read Id, Read, Verify; Erase, Write, Lock;
# Blank, Read config, Write config.
SEED_OPERATIONS = [bytes([28, 27, 24]), bytes([21, 23, 26]), bytes([22, 29, 25])]


# The module targets' seeds this script writes: module_replies_fuzz's are tagged
# with their firmware (P89C51.AT89C51.fw3) or with "another-id" (a chip that
# answers another identification than the one expected), device_params_fuzz's
# untagged. Other tags are inputs a crash was found with, which are kept.
OWN_MODULE_SEEDS = {"module_replies_fuzz": ("fw3", "fw5", "another-id"), "device_params_fuzz": (None,)}


# Chips whose identification check the seeds reach with an identification the
# chip does not answer (the steady replies give 0x01 bytes): keyword, chip name,
# the expected identification and the operation codes. W78E51x's lines give no
# identification, so only the input's reaches its Write's type refusal.
ANOTHER_ID_SEEDS = [("W7851", "W78E51", bytes([0xDA, 0x51, 0, 0]), bytes([23, 0, 0]))]


def remove_own_module_seeds():
    """Removes the module seeds written before: the first line of a keyword may
    be another chip now."""
    for target, tags in OWN_MODULE_SEEDS.items():
        folder = os.path.join(CORPUS, target)
        if not os.path.isdir(folder):
            continue
        for file_name in os.listdir(folder):
            fields = file_name.split(".")
            if len(fields) in (2, 3) and (fields[2] if len(fields) == 3 else None) in tags:
                os.remove(os.path.join(folder, file_name))


def module_seeds():
    # module_replies_fuzz: chip text, expected identification (4), model and
    # firmware, answers, write budget, three operation codes, replies. Per
    # keyword: the newest model with firmware 3.10 and the one before it with
    # firmware 5.10 (the designs as strings), each expecting its line's own
    # identification; then the chips that get another identification.
    chips = list(first_chip_of_each_keyword())
    for n, (name, line) in enumerate(chips):
        for model, tag in ((0x00, "fw3"), (0x11, "fw5")):
            codes = SEED_OPERATIONS[(n + model) % len(SEED_OPERATIONS)]
            yield "module_replies_fuzz", "%s.%s" % (chip_file_name(name, line), tag), \
                chip_text(name, line) + line_id(line) + bytes([model, 0xFF, 4]) + codes + steady_replies()
    for keyword, chip, expected, codes in ANOTHER_ID_SEEDS:
        name, line = next((name, line) for name, line in all_chips() if name == chip and
                          line.split(" ", 1)[0] == keyword)
        yield "module_replies_fuzz", "%s.another-id" % chip_file_name(name, line), \
            chip_text(name, line) + expected + bytes([0x00, 0xFF, 4]) + codes + steady_replies(False)

    # device_params_fuzz: chip text, expected identification (4, the line's own),
    # model and firmware, answers, write budget, sub-type, keys (count, then
    # name, form and value each), option words (count, then index, form and
    # value each), three operation codes, replies.
    keys = module_key_names()
    def key(name, form, value=b""):
        return bytes([keys.index(name), form]) + value
    # Forms: 3 = -1, 4 = 0x7FFFFFFF, 5 = 0x80000000, 7 = 16 MiB, 8 = 16 MiB + 1, 10 = one byte;
    # bit 7: written in hexadecimal.
    key_sets = [
        [key("len=", 0x80 | 3), key("pkg=", 10, b"\x07"), key("vcc=", 3)],
        [key("fla=", 0x80 | 7), key("ee=", 0x80 | 8), key("mem=", 5)],
        [key("pag=", 0), key("cfg=", 10, b"\x63"), key("era=", 4)],
        [key("isp=", 10, b"\x02"), key("dly=", 3), key("pkg=", 0x80 | 4)],
    ]
    words = bytes([4, 128, 3, 129, 4, 64, 0x80 | 8, 65, 0x80 | 3])
    for n, (name, line) in enumerate(first_chip_of_each_keyword()):
        chosen = key_sets[n % len(key_sets)]
        codes = SEED_OPERATIONS[n % len(SEED_OPERATIONS)]
        yield "device_params_fuzz", chip_file_name(name, line), chip_text(name, line) + line_id(line) + \
            bytes([0, 0xFF, 4, 0, len(chosen)]) + b"".join(chosen) + words + codes + steady_replies()


def bmp(width, height, bits, pixels, palette=b""):
    """A Windows bitmap, rows bottom up, each padded to 4 bytes."""
    stride = (width * bits + 31) // 32 * 4
    rows = b"".join(pixels[y * ((width * bits + 7) // 8):(y + 1) * ((width * bits + 7) // 8)].ljust(stride, b"\0")
                    for y in range(height))
    offset = 14 + 40 + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 2835, 2835,
                       len(palette) // 4, 0)
    return head + info + palette + rows


def png(width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def picture_seeds():
    # placement_picture_fuzz: name, model, the picture file. A picture of the
    # program's own, small pictures of the formats the reader knows, and a bitmap
    # whose header claims more rows than it holds.
    with open(os.path.join(TOP, "data", "Place", "P44.bmp"), "rb") as file:
        place = file.read()
    yield "placement_picture_fuzz", "place-p44", bytes([0, 0]) + place
    palette = b"".join(bytes([b, g, r, 0]) for r, g, b in ((255, 255, 255), (0, 0, 0), (0, 128, 0), (255, 0, 0)))
    indexed = bytes(rng.randrange(4) for _ in range(30 * 20))
    yield "placement_picture_fuzz", "bmp-8bit", bytes([1, 3]) + bmp(30, 20, 8, indexed, palette + bytes(1008))
    rgb = bytes(rng.randrange(256) for _ in range(17 * 9 * 3))
    yield "placement_picture_fuzz", "bmp-24bit-turned", bytes([2, 1]) + bmp(17, 9, 24, rgb)
    yield "placement_picture_fuzz", "png", bytes([3, 0]) + png(17, 9, rgb)
    yield "placement_picture_fuzz", "ppm", bytes([4, 0]) + b"P6\n17 9\n255\n" + rgb
    yield "placement_picture_fuzz", "bmp-short", bytes([5, 0]) + bmp(300, 400, 24, rgb)[:200]


def main():
    remove_own_module_seeds()
    written = {}
    for target, name, data in seeds():
        folder = os.path.join(CORPUS, target)
        if target not in written:
            os.makedirs(folder, exist_ok=True)
            written[target] = 0
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)
        written[target] += 1
    for target, count in sorted(written.items()):
        print("%-26s %d seeds" % (target, count))


if __name__ == "__main__":
    main()
