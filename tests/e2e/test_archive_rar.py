"""RAR archives (1.5 to 4.x and 5) and their volume sets, built from the
published layouts by fixtures/rar.py, listed by tx and checked against lsar
and 7z where they read them."""
import os
import struct
import subprocess
import unittest

from fixtures import TABLE_HEADER, UTC, ArchiveCase, block, lsar, needs, rar, table_line
from txrun import crlf

METHODS = ["Store", "Store", "Rar-3", "Rar-5"]  # of rar.DEFAULT, in order


def expected_table(path):
    """The table from lsar's listing: names, sizes and dates; a directory
    ends in a backslash."""
    lines = []
    for e, method in zip(lsar(path), METHODS):
        name = e["XADFileName"] + ("\\" if e.get("XADIsDirectory") else "")
        lines.append(table_line(name, method, e.get("XADFileSize", 0), e.get("XADCompressedSize", 0),
                                e["XADLastModificationDate"]))
    return TABLE_HEADER + lines


def sevenz(path):
    """(path, size, packed) of 7z l -slt, per entry."""
    out = subprocess.run(["7z", "l", "-slt", path], stdout=subprocess.PIPE, check=True, env=UTC).stdout.decode()
    entries = []
    for part in out.split("----------", 1)[1].strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in part.splitlines() if " = " in line)
        entries.append((fields["Path"], int(fields["Size"] or 0), int(fields["Packed Size"] or 0)))
    return entries


BIG = bytes(range(256)) * 40  # 10240 bytes, split over three volumes


def volume_set(five=False):
    """Three volumes: BIG.BIN in all three, README.TXT whole in the last."""
    parts = [BIG[:4000], BIG[4000:8000], BIG[8000:]]
    readme = {"name": "README.TXT", "data": b"the last volume\r\n"}
    volumes = []
    for k, part in enumerate(parts):
        big = {"name": "BIG.BIN", "data": part, "unpacked": len(BIG), "stamp": (1997, 2, 3, 4, 5, 6)}
        last = k == len(parts) - 1
        if five:
            big.update(from_previous=k > 0, into_next=not last)
            volumes.append(rar.build5([big] + ([readme] if last else []), archive_flags=0x0001,
                                      volume=k or None, last=last))
        else:
            big["flags"] = (rar.FROM_PREVIOUS if k else 0) | (0 if last else rar.INTO_NEXT)
            volumes.append(rar.build([big] + ([readme] if last else []), archive_flags=0x0001 | (0 if k else 0x0100)))
    return volumes


class RarArchives(ArchiveCase):
    @needs("lsar", "7z")
    def test_table_agrees_with_lsar_and_7z(self):
        for name, data in (("OLD.RAR", rar.default()), ("NEW.RAR", rar.default5())):
            path = self.put(name, data)
            r = self.tx("*")
            self.assertEqual(r.code, 0)
            table = block(r, "Archive C:\\" + name)
            self.assertEqual(table, expected_table(path), name)
            self.assertEqual([line[36:53].split() for line in table[2:]],
                             [[str(size), str(packed)] for _, size, packed in sevenz(path)], name)
            self.assertEqual(table[3][:31], "DOCS\\                          ")  # the directory

    def test_bare_names_wide_form_and_masks(self):
        for name, data in (("OLD.RAR", rar.default()), ("NEW.RAR", rar.default5())):
            self.put(name, data)
        r = self.tx("*", "/n+")
        for name in ("OLD.RAR", "NEW.RAR"):
            self.assertEqual(block(r, "C:\\" + name), ["README.TXT", "DOCS\\", "DOCS\\NOTES.DOC", "DOCS\\Odd.Dat"])
        # The name part is matched, letter case aside; the directory part never.
        r = self.tx("odd.DAT", "NOTES.*", "/n+")
        self.assertEqual(block(r, "C:\\NEW.RAR"), ["DOCS\\NOTES.DOC", "DOCS\\Odd.Dat"])
        self.assertNotIn(b"README", self.tx("DOCS*", "/n+").out)
        r = self.tx("*.DOC", "*.DAT", "*.TXT", "/w+")
        fields = "".join("  " + n.ljust(12) + "  " for n in ("README.TXT", "NOTES.DOC", "Odd.Dat"))
        self.assertIn(crlf("Archive C:\\OLD.RAR", fields, ""), r.out)
        # Dates select alike, RAR 5's FILETIME made a local DOS time as RAR's DOS time is.
        r = self.tx("*.*", "/n+", "/d+081496", "/d-123199")
        for name in ("OLD.RAR", "NEW.RAR"):
            self.assertEqual(block(r, "C:\\" + name), ["DOCS\\NOTES.DOC", "DOCS\\Odd.Dat"], name)

    def test_totals_and_sizes_beyond_what_the_columns_hold(self):
        # Stated sizes without the data behind them: the walk ends at the
        # next header, which lies beyond the file.
        entries = [{"name": "SMALL.TXT", "data": b"x" * 100},
                   {"name": "HUGE.ISO", "data": b"y" * 10, "unpacked": 5 << 30},
                   {"name": "BIGGER.ISO", "data": b"z" * 10, "unpacked": 3 << 30},
                   {"name": "BEYOND.ISO", "packed": 6 << 30, "unpacked": 6 << 30, "large": True}]
        self.put("BIG.RAR", rar.build(entries, end=False))
        self.put("BIG5.RAR", rar.build5([dict(e, large=None) for e in entries]))
        r = self.tx("*", "/f")
        big = 2147483647
        for name in ("BIG.RAR", "BIG5.RAR"):
            self.assertEqual(block(r, "Archive C:\\" + name)[2:], [
                table_line("SMALL.TXT", "Store", 100, 100, "1995-06-30 14:02"),
                table_line("HUGE.ISO", "Store", big, 10, "1995-06-30 14:02"),
                table_line("BIGGER.ISO", "Store", big, 10, "1995-06-30 14:02"),
                table_line("BEYOND.ISO", "Store", big, big, "1995-06-30 14:02"),
                "------------------------------       -------  -------",
                "4 files".ljust(36) + f"{100 + 3 * big} {20 + 100 + big}  33%"], name)

    def test_each_volume_lists_the_headers_it_holds(self):
        for five, names in ((False, ["SET.RAR", "SET.R00", "SET.R01"]), (True, ["SET5.RAR", "SET5.R00", "SET5.R01"])):
            for name, data in zip(names, volume_set(five)):
                self.put(name, data)
            r = self.tx("*")
            self.assertEqual(r.code, 0)
            shown = [block(r, "Archive C:\\" + name)[2:] for name in names]
            big = [table_line("BIG.BIN", "Store", 10240, packed, "1997-02-03 04:05") for packed in (4000, 4000, 2240)]
            self.assertEqual(shown[0], big[:1], five)
            self.assertEqual(shown[1], big[1:2], five)
            self.assertEqual(shown[2], [big[2], table_line("README.TXT", "Store", 17, 17, "1995-06-30 14:02")], five)

    def test_new_style_volume_names_are_rar_files_under_their_aliases(self):
        for k, data in enumerate(volume_set(True)):
            self.put(f"game.part{k + 1:02d}.rar", data)
        r = self.tx("BIG.BIN", "/n+")
        headings = [line for line in r.lines() if line.endswith(".RAR")]
        self.assertEqual(len(headings), 3, r.text())
        for heading in headings:
            self.assertEqual(block(r, heading), ["BIG.BIN"])

    def test_encrypted_headers_list_nothing(self):
        # RAR 3 -hp: the archive header says so and everything behind it is
        # ciphertext; RAR 5: an archive encryption header behind the marker.
        self.put("HP.RAR", rar.MARKER + rar.archive_header(0x0080) + bytes(range(256)))
        self.put("HP5.RAR", rar.MARKER5 + rar.block5(4, 0, rar.vint(0) + rar.vint(0) + bytes(32)) + bytes(200))
        # Encrypted files (flag 0x0004) whose headers are readable are listed.
        self.put("FILES.RAR", rar.build([{"name": "SECRET.TXT", "data": b"\x99" * 32, "flags": 0x0004,
                                          "method": 0x33, "unpacked": 20}]))
        r = self.tx("*.TXT", "/n+")
        self.assertEqual(r.code, 0)
        self.assertNotIn("C:\\HP.RAR", r.lines())
        self.assertNotIn("C:\\HP5.RAR", r.lines())
        self.assertEqual(block(r, "C:\\FILES.RAR"), ["SECRET.TXT"])

    def test_a_unicode_name_is_shown_by_its_oem_part(self):
        self.put("UNI.RAR", rar.build([{"name": b"\xe2\xa5\xe1\xe2.TXT\x00\x04\x5f\x42\x35\x80", "data": b"t",
                                        "flags": rar.UNICODE}]))
        r = self.tx("*.TXT", "/n+")
        self.assertEqual(block(r, "C:\\UNI.RAR"), ["\xe2\xa5\xe1\xe2.TXT"])

    def test_what_is_no_rar_archive_lists_nothing(self):
        self.put("OLD14.RAR", b"RE~^" + bytes(60))  # RAR 1.4 and before: not read
        self.put("TEXT.RAR", b"just text in a file named .RAR\r\n")
        self.put("GOOD.RAR", rar.default())
        r = self.tx("*.TXT", "*.DOC", "/n+")
        self.assertEqual(r.code, 0)
        self.assertEqual([line for line in r.lines() if line.startswith("C:\\")], ["C:\\GOOD.RAR"])

    def test_a_damaged_size_ends_the_walk(self):
        data = bytearray(rar.default())
        second = 7 + 13 + struct.unpack_from("<H", data, 7 + 13 + 5)[0] + 48
        struct.pack_into("<H", data, second + 5, 0)  # a header size that would not move on
        self.put("BAD.RAR", bytes(data))
        r = self.tx("*", "/n+")
        self.assertEqual(r.code, 0)
        self.assertEqual(block(r, "C:\\BAD.RAR"), ["README.TXT"])


if __name__ == "__main__":
    unittest.main()
