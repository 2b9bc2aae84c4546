"""The archive scanner's output forms, byte for byte, and its end on damaged archives."""
import os
import struct
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, block, needs, run
from txrun import crlf, run_tx, set_time

NAMES = ["A1.TXT", "A2.TXT", "A3.TXT", "EMPTY.TXT", "A4.TXT", "A5.TXT", "A6.TXT"]
SIZES = [100, 200, 300, 0, 400, 500, 600]


@needs("zip", "arj", "lha")
class ScannerForms(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        os.makedirs(os.path.join(self.src, "SUB"))
        for name, size in zip(NAMES, SIZES):
            rel = "SUB/" + name if name == "A6.TXT" else name
            path = os.path.join(self.src, rel)
            with open(path, "wb") as f:
                f.write(b"z" * size)
            set_time(path, "1993-08-14 09:05:00")
        self.rels = ["SUB/A6.TXT" if n == "A6.TXT" else n for n in NAMES]
        # Stored, so every size is known here.
        run(["zip", "-q", "-0", os.path.join(self.root, "FORMS.ZIP")] + self.rels, cwd=self.src)
        self.size = os.path.getsize(os.path.join(self.root, "FORMS.ZIP"))

    def section(self, r, first):
        """The result bytes of the archive: from the line first up to and including its empty line."""
        lines = r.lines()
        start = lines.index(first)
        return crlf(*lines[start:lines.index("", start) + 1])

    def table_lines(self):
        return ["A1.TXT                         Stord     100      100 100%  Aug 14 93 09:05",
                "A2.TXT                         Stord     200      200 100%  Aug 14 93 09:05",
                "A3.TXT                         Stord     300      300 100%  Aug 14 93 09:05",
                "EMPTY.TXT                      Stord       0        0 100%  Aug 14 93 09:05",
                "A4.TXT                         Stord     400      400 100%  Aug 14 93 09:05",
                "A5.TXT                         Stord     500      500 100%  Aug 14 93 09:05",
                "SUB\\A6.TXT                     Stord     600      600 100%  Aug 14 93 09:05"]

    def test_table_with_its_header_lines(self):
        r = self.tx("*.TXT")
        self.assertEqual(self.section(r, "Archive C:\\FORMS.ZIP"),
                         crlf("Archive C:\\FORMS.ZIP", *TABLE_HEADER, *self.table_lines(), ""))

    def test_wide_form_with_seven_matches(self):
        r = self.tx("*.TXT", "/w")
        self.assertEqual(self.section(r, "Archive C:\\FORMS.ZIP"), crlf(
            "Archive C:\\FORMS.ZIP",
            "  A1.TXT          A2.TXT          A3.TXT          EMPTY.TXT       A4.TXT       ",
            "  A5.TXT          A6.TXT        ",
            ""))

    def test_bare_names_keep_their_directory(self):
        r = self.tx("*.TXT", "/n")
        self.assertEqual(self.section(r, "C:\\FORMS.ZIP"),
                         crlf("C:\\FORMS.ZIP", "A1.TXT", "A2.TXT", "A3.TXT", "EMPTY.TXT", "A4.TXT", "A5.TXT",
                              "SUB\\A6.TXT", ""))

    def test_totals_with_and_without_a_cluster_size(self):
        r = self.tx("*.TXT", "/f")
        self.assertEqual(self.section(r, "Archive C:\\FORMS.ZIP"), crlf(
            "Archive C:\\FORMS.ZIP", *TABLE_HEADER, *self.table_lines(),
            "------------------------------       -------  -------",
            "7 files                                 2100     2100 100%",
            ""))
        cluster = os.statvfs(self.root).f_frsize & 0xFFFF
        rounded = sum(-(-s // cluster) * cluster for s in SIZES)
        r = self.tx("*.TXT", "/tC")
        self.assertIn(("7 files (%d)" % rounded).ljust(36) + "    2100     2100 100%", r.lines())
        r = self.tx("A1.TXT", "/f")
        self.assertIn("1 file".ljust(36) + "     100      100 100%", r.lines())
        r = self.tx("EMPTY.TXT", "/f")
        self.assertIn("1 file".ljust(36) + "       0        0 100%", r.lines())

    def test_totals_only(self):
        # /u also takes the cluster size of the first drive.
        cluster = os.statvfs(self.root).f_frsize & 0xFFFF
        rounded = sum(-(-s // cluster) * cluster for s in SIZES)
        label = "7 files " + (f"({rounded})" if rounded else "")
        r = self.tx("*.TXT", "/u")
        self.assertEqual(self.section(r, "Archive C:\\FORMS.ZIP"), crlf(
            "Archive C:\\FORMS.ZIP", label.ljust(36) + "    2100     2100 100%", ""))

    def test_archive_names_only(self):
        r = self.tx("A3.TXT", "/a")
        lines = r.lines()
        start = lines.index("Archive C:\\FORMS.ZIP")
        self.assertNotIn("A3.TXT", " ".join(lines[start:]))  # no entry, no table, no totals
        self.assertNotIn(TABLE_HEADER[0], lines)
        # On the console: the progress line stays as the heading, and nothing reaches the result.
        r = self.tx("A3.TXT", "/a", "/#-", screen=True)
        self.assertNotIn("Archive C:\\FORMS.ZIP", r.lines())
        self.assertIn(b"\rArchive C:\\FORMS.ZIP\r\r\n", r.console)
        r = self.tx("A3.TXT", "/a", "/f", "/#-", screen=True)
        self.assertIn(b"\r" + str(self.size).rjust(9).encode() + b"  Archive C:\\FORMS.ZIP", r.console)

    def test_every_name_redirected_writes_no_heading(self):
        r = self.tx("*.TXT", "/e")
        lines = r.lines()
        self.assertNotIn("Archive C:\\FORMS.ZIP", lines)
        start = lines.index(TABLE_HEADER[0])
        self.assertEqual(lines[start:start + 10], TABLE_HEADER + self.table_lines() + [""])

    def test_dates_and_sizes_select_entries(self):
        r = self.tx("*.TXT", "/n", "/i+300", "/i-500")
        self.assertEqual(block(r, "C:\\FORMS.ZIP"), ["A3.TXT", "A4.TXT", "A5.TXT"])
        r = self.tx("*.TXT", "/n", "/d+081593")
        self.assertNotIn("C:\\FORMS.ZIP", r.lines())


@needs("zip", "arj", "lha")
class LateDates(ArchiveCase):
    """A date from 2044 on sets the top bit of the packed time: listed and bounded by its own date."""

    def test_late_dates_are_listed_with_their_date(self):
        src = self.path("src")
        os.makedirs(src)
        for name, stamp in (("LATE.TXT", "2050-03-01 10:00:00"), ("NEAR.TXT", "2043-12-31 23:58:00")):
            with open(os.path.join(src, name), "wb") as f:
                f.write(b"late\n")
            set_time(os.path.join(src, name), stamp)
        for archive, command in (("L.ZIP", ["zip", "-q", "-0"]), ("L.ARJ", ["arj", "a"]), ("L.LZH", ["lha", "a1q"])):
            run(command + [os.path.join(self.root, archive), "LATE.TXT", "NEAR.TXT"], cwd=src)
        r = self.tx("*.TXT")
        for archive, method in (("L.ZIP", "Stord"), ("L.ARJ", "Store"), ("L.LZH", "-lh0-")):
            self.assertEqual(block(r, "Archive C:\\" + archive)[2:], [
                "LATE.TXT                       " + method + "       5        5 100%  Mar  1 50 10:00",
                "NEAR.TXT                       " + method + "       5        5 100%  Dec 31 43 23:58"], archive)
        for bound, found in (("/d+010144", ["LATE.TXT"]), ("/d-123143", ["NEAR.TXT"]),
                             ("/d+010180", ["LATE.TXT", "NEAR.TXT"])):
            r = self.tx("*.TXT", "/n", bound)
            for archive in ("L.ZIP", "L.ARJ", "L.LZH"):
                self.assertEqual(block(r, "C:\\" + archive), found, (bound, archive))


@needs("zip", "arj", "lha", "arc")
class LargeSizes(ArchiveCase):
    """Entries of 2 GiB and more, their header fields set by hand in small archives made by the
    archivers: listed with the size shown as 2147483647, selected by the true size."""

    BIG = 3 << 30

    def make(self):
        src = self.path("src")
        os.makedirs(src)
        with open(os.path.join(src, "BIG.TXT"), "wb") as f:
            f.write(b"0123456789" * 1234 + b"01234")  # 12345 bytes, packed to fewer
        with open(os.path.join(src, "SMALL.TXT"), "wb") as f:
            f.write(b"small\n")
        made = {}
        for archive, command in (("L.ZIP", ["zip", "-q"]), ("L.ARJ", ["arj", "a"]), ("L.LZH", ["lha", "aq"]),
                                 ("L.ARC", ["arc", "a"])):
            path = os.path.join(self.root, archive)
            run(command + [path, "BIG.TXT", "SMALL.TXT"], cwd=src)
            with open(path, "rb") as f:
                data = f.read()
            made[archive] = data
        return made

    def test_entries_of_2_gib_and_more_are_listed_and_bounded_by_their_true_size(self):
        for archive, data in self.make().items():
            big = data.replace(struct.pack("<I", 12345), struct.pack("<I", self.BIG))
            self.assertNotEqual(big, data, archive)
            self.put(archive, big)
        for bound, found in (("/i+0", ["BIG.TXT", "SMALL.TXT"]), ("/i+3000000000", ["BIG.TXT"]),
                             ("/i-3000000000", ["SMALL.TXT"]), ("/i=3221225472", ["BIG.TXT"])):
            r = self.tx("*.TXT", "/n", bound)
            for archive in ("L.ZIP", "L.ARJ", "L.LZH", "L.ARC"):
                self.assertEqual(block(r, "C:\\" + archive), found, (bound, archive))
        r = self.tx("BIG.TXT")
        for archive in ("L.ZIP", "L.ARJ", "L.LZH", "L.ARC"):
            # The columns behind the name and method; 2147483647 fills more than its column.
            fields = block(r, "Archive C:\\" + archive)[2][36:].split()
            self.assertEqual(fields[0], "2147483647", archive)
            self.assertEqual(fields[2], "0%", archive)  # of the true 3 GiB
        # The allocation sums round the true size, the byte sums add it as DOS showed it.
        unit = os.statvfs(self.root).f_frsize & 0xFFFF
        if unit:
            r = self.tx("BIG.TXT", "/tC")
            alloc = 4 * self.BIG  # a multiple of every unit
            for archive in ("L.ZIP", "L.ARJ", "L.LZH", "L.ARC"):
                self.assertTrue(block(r, "Archive C:\\" + archive)[-1].startswith(f"1 file ({self.BIG})"), archive)
            summary = [line for line in r.lines() if "archived files" in line]
            self.assertEqual(summary[0].split()[:5], ["4", "archived", "files", str(4 * 2147483647), "bytes"])
            self.assertIn(f"({alloc // 1024}", summary[0])  # cut to its column, as DOS cut it

    def test_a_packed_size_of_2_gib_and_more_is_shown_unsigned(self):
        data = self.make()["L.LZH"]
        last = data.rindex(b"-lh") - 2  # the header of the last entry
        self.put("L.LZH", data[:last + 7] + struct.pack("<I", 0xC1016B55) + data[last + 11:])
        fields = block(self.tx("SMALL.TXT"), "Archive C:\\L.LZH")[2][36:].split()
        self.assertEqual(fields[:2], ["6", "2147483647"])
        self.assertEqual(fields[2], str(0xC1016B55 * 100 // 6) + "%")  # of the true sizes


@needs("zip", "arj", "lha")
class DamagedArchives(ArchiveCase):
    """Every archive cut at many lengths, or with a size that points back, ends its walk."""

    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        os.makedirs(self.src)
        for i in range(4):
            with open(os.path.join(self.src, f"F{i}.TXT"), "wb") as f:
                f.write(b"text %d " % i * (50 + 40 * i))
        files = [f"F{i}.TXT" for i in range(4)]
        self.full = {}
        for ext, command in {"ZIP": ["zip", "-q"], "ARJ": ["arj", "a"], "LZH": ["lha", "a1"]}.items():
            path = self.path("whole." + ext)
            run(command + [path] + files, cwd=self.src)
            with open(path, "rb") as f:
                self.full[ext] = f.read()

    def tx(self, *args, screen=False):
        return run_tx(list(args) + ["/lC"], drives={"C": self.root}, timeout=60, screen=screen)

    def test_cut_archives_list_a_prefix_of_their_entries(self):
        cuts = {}
        for ext, data in self.full.items():
            for n in sorted(set(range(0, len(data), 5)) | {len(data) - 1, 25, 26, 27}):
                name = f"{ext[0]}{n}.{ext}"
                self.put(name, data[:n])
                cuts[name] = ext
        r = self.tx("F*", "/n")
        self.assertEqual(r.code, 0)
        whole = ["F0.TXT", "F1.TXT", "F2.TXT", "F3.TXT"]
        for name in cuts:
            heading = "C:\\" + name
            listed = block(r, heading) if heading in r.lines() else []
            # The last name may be cut where the file ends.
            if listed:
                self.assertEqual(listed[:-1], whole[:len(listed) - 1], name)
                self.assertTrue(whole[len(listed) - 1].startswith(listed[-1]), name)

    def test_a_size_that_points_back_ends_the_walk_where_nothing_records_more(self):
        zip_data = bytearray(self.full["ZIP"])
        struct.pack_into("<i", zip_data, 18, -200)  # compressed size of the first entry
        self.put("BACK.ZIP", bytes(zip_data))
        arj_data = bytearray(self.full["ARJ"])
        first = 4 + struct.unpack_from("<H", arj_data, 2)[0] + 6
        struct.pack_into("<i", arj_data, first + 16, -100000)
        self.put("BACK.ARJ", bytes(arj_data))
        lzh_data = bytearray(self.full["LZH"])
        struct.pack_into("<i", lzh_data, 7, -1000)
        self.put("BACK.LZH", bytes(lzh_data))
        r = self.tx("F*", "/n")
        self.assertEqual(r.code, 0)
        for name in ("BACK.ARJ", "BACK.LZH"):
            self.assertEqual(block(r, "C:\\" + name), ["F0.TXT"], name)
        # ZIP goes on at the next local header its central directory records.
        self.assertEqual(block(r, "C:\\BACK.ZIP"), ["F0.TXT", "F1.TXT", "F2.TXT", "F3.TXT"])

    def test_empty_and_short_files_leave_nothing_on_the_result(self):
        self.put("EMPTY.ZIP", b"")
        self.put("SHORT.ARJ", self.full["ARJ"][:25])
        r = self.tx("F*", "/n", screen=True)
        self.assertEqual(r.code, 0)
        self.assertNotIn("C:\\EMPTY.ZIP", r.lines())
        self.assertNotIn("C:\\SHORT.ARJ", r.lines())
        self.assertIn(b"C:\\EMPTY.ZIP", r.console)


if __name__ == "__main__":
    unittest.main()
