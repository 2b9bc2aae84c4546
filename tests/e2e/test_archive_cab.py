"""Microsoft Cabinet files: made by gcab at test time and checked against
cabextract's listing, and built by fixtures/cab.py for the layouts gcab
does not write (sets, reserve fields, several folders, UTF-8 names)."""
import os
import re
import subprocess
import unittest

from fixtures import TABLE_HEADER, UTC, ArchiveCase, block, cab, needs, run, table_line
from txrun import crlf, set_time

SOURCES = {"README.TXT": b"Read me first.\r\n" * 20, "DATA.BIN": bytes(range(256)) * 20,
           "DOCS/NOTES.DOC": b"notes, notes\r\n" * 30}


def cabextract_listing(path):
    """(name, size, 'YYYY-MM-DD HH:MM:SS') per file, as cabextract -l lists them."""
    out = subprocess.run(["cabextract", "-l", path], stdout=subprocess.PIPE, check=True, env=UTC).stdout.decode()
    rows = []
    for line in out.splitlines():
        m = re.match(r"\s*(\d+) \| (\d\d)\.(\d\d)\.(\d{4}) (\d\d:\d\d:\d\d) \| (.*)$", line)
        if m:
            size, day, month, year, clock, name = m.groups()
            rows.append((name, int(size), f"{year}-{month}-{day} {clock}"))
    return rows


@needs("gcab", "cabextract")
class CabinetsMadeByGcab(ArchiveCase):
    def make(self, name, *options):
        src = self.path("src")
        for rel, data in SOURCES.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            set_time(self.put_at(os.path.join(src, rel), data), "1995-07-14 10:20:30")
        path = os.path.join(self.root, name)
        run(["gcab", "-c", *options, path, *SOURCES], cwd=src)
        return path

    def put_at(self, path, data):
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_names_sizes_and_dates_as_cabextract_lists_them(self):
        for name, options, method in (("ZIPPED.CAB", ["-z"], "MSZIP"), ("STORED.CAB", [], "Store")):
            with self.subTest(name):
                rows = cabextract_listing(self.make(name, *options))
                r = self.tx("*", "/f")
                self.assertEqual(r.code, 0)
                lines = block(r, "Archive C:\\" + name)
                self.assertEqual(lines[:2], TABLE_HEADER)
                listed = lines[2:2 + len(rows)]
                # One folder: its packed size on its first file, 0 on the others.
                packed = int(listed[0][45:53])
                self.assertEqual(listed, [table_line(n, method, size, packed if k == 0 else 0, stamp)
                                          for k, (n, size, stamp) in enumerate(rows)])
                total = sum(size for _, size, _ in rows)
                self.assertEqual(lines[-1][36:53], f"{total:8d} {packed:8d}")
                if method == "Store":
                    self.assertEqual(packed, total)

    def test_bare_names_wide_form_and_masks(self):
        self.make("SET.CAB", "-z")
        r = self.tx("*.doc", "readme.*", "/n+")
        self.assertIn(crlf("C:\\SET.CAB", "README.TXT", "DOCS\\NOTES.DOC", ""), r.out)
        r = self.tx("*", "/w+")
        fields = "".join("  " + n.ljust(12) + "  " for n in ("README.TXT", "DATA.BIN", "NOTES.DOC"))
        self.assertIn(crlf("Archive C:\\SET.CAB", fields, ""), r.out)


class CabinetLayouts(ArchiveCase):
    def test_folders_give_method_and_packed_size_to_their_first_file(self):
        self.put("TWO.CAB", cab.default())
        r = self.tx("*", "/f")
        self.assertEqual(block(r, "Archive C:\\TWO.CAB")[2:], [
            "SETUP.EXE                      MSZIP     302      366 121%  Jul 14 95 10:20",
            "README.TXT                     MSZIP      64        0   0%  Jul 14 95 10:20",
            "DOCS\\NOTES.DOC                 LZX       240      240 100%  Aug 14 98 09:05",
            "------------------------------       -------  -------",
            "3 files                                  606      606 100%"])

    def test_reserve_fields_long_names_and_utf8_names(self):
        long_name = b"LONG\\" + b"N" * 240
        data = cab.build([(cab.QUANTUM, [{"name": long_name, "data": b"x" * 10},
                                         {"name": "ÄRGER.TXT".encode(), "data": b"y" * 5, "attribs": 0xA0},
                                         {"name": b"PLAIN.TXT", "data": b"z" * 7}])],
                         reserve=(20, 4, 8))
        self.put("RESERVE.CAB", data)
        r = self.tx("*", "/n+")
        self.assertEqual(r.code, 0)
        # Output to a file is the stored bytes, a UTF-8 name's too.
        self.assertIn(b"\r\n".join([b"C:\\RESERVE.CAB", long_name, "ÄRGER.TXT".encode(), b"PLAIN.TXT", b""]), r.out)
        # The block headers with their reserve are no packed data.
        self.assertEqual(block(self.tx("*"), "Archive C:\\RESERVE.CAB")[2][31:53],
                         "Quant      10       22")

    def test_each_cabinet_of_a_set_lists_its_own_files(self):
        big = bytes(range(256)) * 100
        first = cab.build([(cab.MSZIP, [{"name": b"ONE.TXT", "data": b"one\r\n"},
                                        {"name": b"BIG.BIN", "data": big[:9000], "unpacked": len(big),
                                         "folder": cab.TO_NEXT}])],
                          next_=(b"DISK2.CAB", b"Disk 2"))
        middle = cab.build([(cab.MSZIP, [{"name": b"BIG.BIN", "data": big[9000:18000], "unpacked": len(big),
                                          "folder": cab.BOTH_WAYS}])],
                           previous=(b"DISK1.CAB", b"Disk 1"), next_=(b"DISK3.CAB", b"Disk 3"), index=1)
        last = cab.build([(cab.MSZIP, [{"name": b"BIG.BIN", "data": big[18000:], "unpacked": len(big),
                                        "folder": cab.FROM_PREVIOUS},
                                       {"name": b"TWO.TXT", "data": b"two\r\n"}])],
                         previous=(b"DISK2.CAB", b"Disk 2"), index=2)
        for folder, data in (("DISK1", first), ("DISK2", middle), ("DISK3", last)):
            os.makedirs(os.path.join(self.root, folder))
            self.put(os.path.join(folder, "SET.CAB"), data)
        r = self.tx("*", "/s+", "/n+")
        self.assertEqual(r.code, 0)
        self.assertIn(crlf("C:\\DISK1\\SET.CAB", "ONE.TXT", "BIG.BIN", ""), r.out)
        self.assertIn(crlf("C:\\DISK2\\SET.CAB", "BIG.BIN", ""), r.out)
        self.assertIn(crlf("C:\\DISK3\\SET.CAB", "BIG.BIN", "TWO.TXT", ""), r.out)

    def test_what_is_no_cabinet_and_damage_behind_entries(self):
        self.put("TEXT.CAB", b"plain text in a file named .CAB, no signature\r\n")
        wrong = bytearray(cab.default())
        wrong[25] = 2  # a major version no cabinet has
        self.put("VERSION.CAB", bytes(wrong))
        data = bytearray(cab.default())
        ends = cab.records_end(bytes(data))
        data[ends[0] + 8] = 9  # the second file's folder: none the cabinet has
        self.put("FOLDER.CAB", bytes(data))
        r = self.tx("*.EXE", "*.TXT", "*.DOC", "/n+")
        self.assertEqual(r.code, 0)
        self.assertNotIn("C:\\TEXT.CAB", r.lines())
        self.assertNotIn("C:\\VERSION.CAB", r.lines())
        self.assertIn(crlf("C:\\FOLDER.CAB", "SETUP.EXE", ""), r.out)
        console = r.console.decode("latin-1")
        self.assertIn("Damaged archive C:\\VERSION.CAB", console)
        self.assertIn("Damaged archive C:\\FOLDER.CAB", console)
        self.assertIn("Damaged archive C:\\TEXT.CAB", console)  # named a cabinet, and none

    def test_dos_kinds_list_a_cabinet_as_a_plain_file(self):
        set_time(self.put("TWO.CAB", cab.default()), "1999-06-01 10:00:00")
        r = self.tx("*", env={"TROVEX_KINDS": "dos"})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.lines()[0], f"TWO.CAB      {len(cab.default()):8d}  Jun  1 99  10:00  C:\\")
        self.assertNotIn(b"Archive", r.out)


if __name__ == "__main__":
    unittest.main()
