#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into fuzz/corpus/<harness>/ from a generated game folder
(build/game) and a few small hand-made files. Seeds stay small: the fuzzers mutate them."""
import os
import struct
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
game = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "game")
out = os.path.join(root, "fuzz", "corpus")


def write(harness, name, data):
    folder = os.path.join(out, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def read(path):
    with open(os.path.join(game, path), "rb") as f:
        return f.read()


# Pictures: small files of every kind the reader takes, cut from a generated sheet.
tmp = os.path.join(out, ".tmp")
os.makedirs(tmp, exist_ok=True)
src = os.path.join(game, "image", "titleObject.bmp")
kinds = {
    "8bit.bmp": ["-type", "Palette", "BMP3:"],
    "8bit_rle.bmp": ["-type", "Palette", "-compress", "RLE", "BMP3:"],
    "4bit.bmp": ["-colors", "16", "-type", "Palette", "BMP3:"],
    "4bit_rle.bmp": ["-colors", "16", "-type", "Palette", "-compress", "RLE", "BMP3:"],
    "1bit.bmp": ["-type", "Bilevel", "BMP3:"],
    "24bit.bmp": ["-type", "TrueColor", "BMP3:"],
    "32bit.bmp": ["-type", "TrueColorAlpha", "BMP:"],
}
for name, args in kinds.items():
    target = os.path.join(tmp, name)
    subprocess.run(["convert", src, "-crop", "24x16+40+40", "+repage"] + args[:-1] +
                   [args[-1] + target], check=True)
    with open(target, "rb") as f:
        write("bmp_fuzz", name, f.read())
    os.remove(target)
os.rmdir(tmp)

# Sounds: the shortest generated effects, and a tiny 8-bit mono one.
for name in ("cursor.wav", "poko.wav"):
    write("sound_wav_fuzz", name, read("oto/" + name))
pcm = bytes(range(0, 256, 8))
fmt = struct.pack("<HHIIHH", 1, 1, 11025, 11025, 1, 8)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
    struct.pack("<I", len(pcm)) + pcm
write("sound_wav_fuzz", "tiny8.wav", b"RIFF" + struct.pack("<I", len(body)) + body)

# Music: the two shortest songs, and a one-note format-0 file.
for name in ("ending.mid", "title.MID"):
    write("sound_midi_fuzz", name.lower(), read("oto/" + name))
track = bytes([0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C,
               0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00])
write("sound_midi_fuzz", "one_note.mid", b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) +
      b"MTrk" + struct.pack(">I", len(track)) + track)

# Scores: a whole file, a short one, an empty one.
write("scores_fuzz", "whole.dat", struct.pack("<5i", 123450, 50000, 20000, 7000, 10))
write("scores_fuzz", "short.dat", struct.pack("<i", 99999) + b"\x01\x02\x03")
write("scores_fuzz", "empty.dat", b"")

# Settings files: one as the game writes it with every kind of value, one with a fault on
# each line, one whose keys change places.
write("settings_fuzz", "written.cfg", b'music = 150\neffects = 0\npopups = on\njoystick_fire = 3\njoystick_weapon = 3\nkey_up = W UP\nkey_down = S\nkey_left = A\nkey_right = D\nkey_fire = SPACE, Z\nkey_weapon = LSHIFT\nkey_confirm = RETURN NUMPADENTER\ndisplay = window\nwindow_scale = 2\nscaling = smooth\n')
write("settings_fuzz", "faults.cfg", b'music = 999\n# comment\nfoo\nkey_fire =\nkey_up = F12\nkey_down = Z\nkey_weapon = C C\npopups = maybe\nwindow_scale = auto\r\nscaling = stretch # fill\n')
write("settings_fuzz", "swaps.cfg", b'key_fire = C\nkey_weapon = X\nkey_confirm = Z\n')

# Blend tables: a level byte, a colour count and that many colours (the first 16 of the
# game palette), then a cache file (none, or a whole table).
bmp = read("image/object_1.bmp")
table_at = 14 + struct.unpack_from("<I", bmp, 14)[0]
palette = bytes([15]) + b"".join(bytes([bmp[table_at + i * 4 + 2], bmp[table_at + i * 4 + 1],
                                        bmp[table_at + i * 4]]) for i in range(16))
write("alpha_fuzz", "no_cache", bytes([0x83]) + palette)
write("alpha_fuzz", "short_cache", bytes([0x87]) + palette + bytes(1000))
whole = bytes((s + d) // 2 for s in range(256) for d in range(256))
write("alpha_fuzz", "short_no_palette", bytes([2]) + palette + bytes(64))
write("alpha_fuzz", "whole_cache", bytes([1]) + palette + whole)

# Music described rather than written out (an input not starting with "M"): 128 tracks of
# which 127 are empty, and one long track of a repeated stretch.
note = bytes([0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00])
write("sound_midi_fuzz", "many_tracks.desc", bytes([1, 0, 128, 0x01, 0xE0, 1, 0, len(note)]) + note)
step = bytes([0x00, 0x90, 0x40, 0x50, 0x60, 0x80, 0x40, 0x00])
write("sound_midi_fuzz", "long_track.desc", bytes([0, 0, 1, 0x00, 0x60, 1, 63, len(step)]) + step)

# Soundfont paths: what stands at the path (first byte), then a regular file's bytes.
write("soundfont_fuzz", "regular_riff", bytes([0]) + b"RIFF" + struct.pack("<I", 4) + b"sfbk")
for kind, name in enumerate(["regular", "fifo", "folder", "link", "link_to_fifo", "dangling",
                             "missing", "device"]):
    write("soundfont_fuzz", name, bytes([kind]))



# The trimmed soundfont: a tiny SoundFont 2, a piano of two zones with a global zone and a
# drum kit, over two samples.
def sf2_seed():
    def chunk(cid, body):
        return cid + struct.pack("<I", len(body)) + body

    def name(text):
        return text.encode().ljust(20, b"\0")

    samples = b"".join(struct.pack("<h", (i * 97) % 2000 - 1000) for i in range(2 * 146))
    info = chunk(b"ifil", struct.pack("<HH", 2, 1)) + chunk(b"INAM", b"seed")
    phdr = (name("piano") + struct.pack("<HHH", 0, 0, 0) + bytes(12) +
            name("drums") + struct.pack("<HHH", 0, 128, 3) + bytes(12) +
            name("EOP") + struct.pack("<HHH", 0, 0, 4) + bytes(12))
    pbag = b"".join(struct.pack("<HH", g, 0) for g in (0, 1, 3, 4, 5))
    pgen = (struct.pack("<HH", 17, 100) + struct.pack("<HBB", 43, 0, 63) +
            struct.pack("<HH", 41, 0) + struct.pack("<HH", 41, 1) +
            struct.pack("<HH", 41, 1) + bytes(4))
    inst = name("low") + struct.pack("<H", 0) + name("kit") + struct.pack("<H", 1) + \
        name("EOI") + struct.pack("<H", 3)
    ibag = b"".join(struct.pack("<HH", g, 0) for g in (0, 2, 4, 5))
    igen = (struct.pack("<HBB", 43, 0, 40) + struct.pack("<HH", 53, 0) +
            struct.pack("<HBB", 43, 41, 63) + struct.pack("<HH", 53, 1) +
            struct.pack("<HH", 53, 1) + bytes(4))
    shdr = b""
    for i in range(2):
        shdr += name("s%d" % i) + struct.pack("<IIIII", i * 146, i * 146 + 100, i * 146 + 10,
                                               i * 146 + 90, 44100) + bytes([60, 0]) + \
            struct.pack("<HH", 0, 1)
    shdr += name("EOS") + bytes(26)
    pdta = b"".join(chunk(cid, body) for cid, body in [
        (b"phdr", phdr), (b"pbag", pbag), (b"pmod", bytes(10)), (b"pgen", pgen),
        (b"inst", inst), (b"ibag", ibag), (b"imod", bytes(10)), (b"igen", igen),
        (b"shdr", shdr)])
    body = (b"sfbk" + chunk(b"LIST", b"INFO" + info) +
            chunk(b"LIST", b"sdta" + chunk(b"smpl", samples)) + chunk(b"LIST", b"pdta" + pdta))
    return chunk(b"RIFF", body)


write("soundfont_trim_fuzz", "piano_and_drums.sf2", sf2_seed())
write("soundfont_fuzz", "regular_sf2", bytes([0]) + sf2_seed())

# Enemy data: the stage clock to start at, then enemy.dat and the fourteen motion files, each
# as a 16-bit length and its bytes. Scripts that move, fire each kind of shot, loop and end.
counts = [80, 109, 42, 55, 69, 101, 180, 529, 70, 107, 112, 73, 55, 379]
kinds_of = [(0, 0), (0, 1), (1, 0), (1, 1), (1, 2), (1, 3), (2, 0), (3, 0), (4, 0), (4, 1),
            (4, 2), (4, 3), (4, 4), (5, 0)]


def motion(count, seed):
    records = []
    for i in range(count):
        fire = (0, 73, 74, 75)[(i + seed) % 4] if i % 3 == 0 else 0
        duration = 0 if i % 7 == 3 else 2 + (i + seed) % 9
        nxt = -2 if i + 1 < count else 0
        records.append(struct.pack("<ffiibbxx4x", -1.5 + (seed % 3), 0.5 * ((i % 5) - 2),
                                   duration, nxt, fire, i % 4))
    return b"".join(records)


def enemy_seed(start, spawn_kinds):
    spawns = []
    for i in range(186):
        kind, variant = spawn_kinds[i % len(spawn_kinds)]
        spawns.append(struct.pack("<6ibbxx", start + 2 * i, 640, 60 + (i * 37) % 300, 60, 60,
                                  3 + i % 20, kind, variant))
    files = [b"".join(spawns)] + [motion(c, n) for n, c in enumerate(counts)]
    return struct.pack("<H", start) + b"".join(struct.pack("<H", len(f)) + f for f in files)


write("enemy_fuzz", "all_kinds", enemy_seed(181, kinds_of))
write("enemy_fuzz", "bosses", enemy_seed(400, [(3, 0), (5, 0), (4, 2)]))
write("enemy_fuzz", "all_kinds_long", enemy_seed(181, kinds_of) + bytes([0xFF]))
