"""tar archives in GNU, pax, ustar and v7 form made by GNU tar at test
time, and single files compressed by gzip, compress, bzip2 and xz, listed
by tx and checked against Python's tarfile and the compressors' own
listings."""
import io
import os
import subprocess
import tarfile
import time
import unittest

from fixtures import UTC, ArchiveCase, block, needs, run, table_line
from txrun import crlf, make_tree, set_time

LONG_DIR = "a-directory-whose-name-is-long/" * 3
LONG_NAME = LONG_DIR + "and-a-file-name-that-takes-the-rest.txt"  # beyond the 100 bytes of the header
SOURCE = {
    "README.TXT": b"Read me first.\r\n" * 20,
    "DOCS/NOTES.DOC": b"notes\r\n" * 300,
    "DOCS/EMPTY.DOC": b"",
    LONG_NAME: b"long\n" * 3,
}
STAMP = "1996-05-04 03:02:00"
METHODS = {tarfile.REGTYPE: "Store", tarfile.AREGTYPE: "Store", tarfile.DIRTYPE: "     ", tarfile.SYMTYPE: "Link ", tarfile.LNKTYPE: "Link "}


def utc(seconds):
    return time.strftime("%Y-%m-%d %H:%M", time.gmtime(seconds))


def expected_table(path):
    """The table lines from tarfile's reading of the archive."""
    with tarfile.open(path) as archive:
        return [table_line(m.name + ("\\" if m.isdir() else ""), METHODS[m.type], m.size, m.size, utc(m.mtime))
                for m in archive.getmembers()]


class TarArchives(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.src = make_tree(self.path("src"), SOURCE)
        os.symlink("README.TXT", os.path.join(self.src, "LINK"))
        for rel in list(SOURCE) + ["DOCS", LONG_DIR.rstrip("/")]:
            set_time(os.path.join(self.src, rel), STAMP)
        os.utime(os.path.join(self.src, "LINK"), (0, 812345678), follow_symlinks=False)

    def make(self, name, form, names=None):
        run(["tar", "--format=" + form, "-cf", os.path.join(self.root, name), "--sort=name"]
            + (names or ["README.TXT", "DOCS", "LINK", LONG_DIR.split("/")[0]]), cwd=self.src)

    @needs("tar")
    def test_each_form_agrees_with_tarfile(self):
        forms = {"GNU.TAR": "gnu", "PAX.TAR": "pax", "USTAR.TAR": "ustar", "V7.TAR": "v7"}
        for name, form in forms.items():
            # ustar takes the long name in its prefix field; v7 has no room for it.
            self.make(name, form, None if form != "v7" else ["README.TXT", "DOCS"])
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertNotIn(b"Damaged", r.console)
        for name in forms:
            with self.subTest(name):
                self.assertEqual(block(r, "Archive C:\\" + name)[2:], expected_table(os.path.join(self.root, name)))
        # The long name is matched on its base name and cut to the column.
        r = self.tx("AND-A-*.TXT")
        for name in ("GNU.TAR", "PAX.TAR", "USTAR.TAR"):
            self.assertEqual(block(r, "Archive C:\\" + name)[2][:30], LONG_NAME.replace("/", "\\")[:30])
        r = self.tx("AND-A-*.TXT", "/n+")
        self.assertIn(crlf("C:\\GNU.TAR", LONG_NAME.replace("/", "\\"), ""), r.out)

    @needs("tar")
    def test_layouts_and_dos_kinds(self):
        self.make("ALL.TAR", "gnu")
        r = self.tx("*.DOC", "/w+")
        self.assertIn(crlf("Archive C:\\ALL.TAR", "  EMPTY.DOC       NOTES.DOC     "), r.out)
        table = block(self.tx("*.DOC", "/f"), "Archive C:\\ALL.TAR")
        self.assertEqual(table[-1], "2 files".ljust(36) + "    2100     2100 100%")
        lines = self.tx("*.DOC", "/a").lines()
        self.assertIn("Archive C:\\ALL.TAR", lines)
        self.assertNotIn("NOTES.DOC", " ".join(lines))
        set_time(os.path.join(self.root, "ALL.TAR"), "1999-06-01 10:00:00")
        size = os.path.getsize(os.path.join(self.root, "ALL.TAR"))
        r = self.tx("*", env={"TROVEX_KINDS": "dos"})
        self.assertEqual(r.out, crlf(f"ALL.TAR{size:>14}  Jun  1 99  10:00  C:\\", ""))

    def test_numbers_beyond_octal_and_cut_archives(self):
        """GNU's base-256 size (here 10 GiB, a header without its data: the
        walk lists it, then ends at the cut as damage); an archive cut inside
        an entry's data or without its end blocks lists what it holds and says so."""
        big = tarfile.TarInfo("BIG.BIN")
        big.size, big.mtime = 10 << 30, 812345678
        self.put("BIG.TAR", big.tobuf(format=tarfile.GNU_FORMAT))
        whole = io.BytesIO()
        with tarfile.open(fileobj=whole, mode="w", format=tarfile.GNU_FORMAT) as archive:
            for name in ("ONE.TXT", "TWO.TXT"):
                info = tarfile.TarInfo(name)
                info.size, info.mtime = 1000, 812345678
                archive.addfile(info, io.BytesIO(b"x" * 1000))
        data = whole.getvalue()
        self.put("INDATA.TAR", data[:2 * 512 + 1024 + 100])
        self.put("NOEND.TAR", data[:2 * (512 + 1024)])
        self.put("WHOLE.TAR", data)
        r = self.tx("*")
        self.assertEqual(block(r, "Archive C:\\BIG.TAR")[2], table_line("BIG.BIN", "Store", 2147483647, 2147483647,
                                                                       utc(812345678)))
        self.assertEqual(len(block(r, "Archive C:\\INDATA.TAR")), 4)
        self.assertEqual(len(block(r, "Archive C:\\NOEND.TAR")), 4)
        console = r.console.decode("latin-1").replace("\r", "\n").split("\n")
        damaged = sorted(line for line in console if line.startswith("Damaged archive "))
        self.assertEqual(damaged, ["Damaged archive C:\\BIG.TAR", "Damaged archive C:\\INDATA.TAR",
                                   "Damaged archive C:\\NOEND.TAR"])


class CompressedFiles(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.data = b"compressed, and only once\n" * 200
        self.original = self.path("NOTES.TXT")
        with open(self.original, "wb") as f:
            f.write(self.data)
        set_time(self.original, STAMP)

    def compressed(self, name, command, stamp="1999-06-01 10:00:00"):
        with open(self.original, "rb") as source:
            out = subprocess.run(command, stdin=source, stdout=subprocess.PIPE, check=True, env=UTC).stdout
        path = self.put(name, out)
        set_time(path, stamp)
        return len(out)

    @needs("gzip", "compress", "bzip2", "xz", "tar")
    def test_one_entry_each(self):
        sizes = {
            # gzip keeps the name and time of the file it packed ...
            "NAMED.GZ": self.compressed("NAMED.GZ", ["sh", "-c", "gzip -c " + self.original]),
            # ... not when told not to, or from a pipe: then the file's own name and time.
            "BARE.GZ": self.compressed("BARE.GZ", ["gzip", "-n"]),
            "PACKED.TGZ": self.compressed("PACKED.TGZ", ["gzip", "-n"]),
            "OLD.Z": self.compressed("OLD.Z", ["compress", "-c"]),
            "OLD.TAZ": self.compressed("OLD.TAZ", ["compress", "-c"]),
            "NOTES.BZ2": self.compressed("NOTES.BZ2", ["bzip2", "-c"]),
            "NOTES.XZ": self.compressed("NOTES.XZ", ["xz", "-c"]),
        }
        # Two xz streams one after the other: the index of the last tells
        # only its own size, so the unpacked size is not known.
        with open(self.path("c", "NOTES.XZ"), "rb") as f:
            one = f.read()
        self.put("TWICE.XZ", one + one)
        set_time(self.path("c", "TWICE.XZ"), "1999-06-01 10:00:00")
        sizes["TWICE.XZ"] = 2 * len(one)
        unpacked = len(self.data)
        expected = {
            "NAMED.GZ": ("NOTES.TXT", "GZip ", unpacked, STAMP),
            "BARE.GZ": ("BARE", "GZip ", unpacked, "1999-06-01 10:00"),
            "PACKED.TGZ": ("PACKED.TAR", "GZip ", unpacked, "1999-06-01 10:00"),
            "OLD.Z": ("OLD", "LZW ?", sizes["OLD.Z"], "1999-06-01 10:00"),
            "OLD.TAZ": ("OLD.TAR", "LZW ?", sizes["OLD.TAZ"], "1999-06-01 10:00"),
            "NOTES.BZ2": ("NOTES", "BZ2 ?", sizes["NOTES.BZ2"], "1999-06-01 10:00"),
            "NOTES.XZ": ("NOTES", "XZ   ", unpacked, "1999-06-01 10:00"),
            "TWICE.XZ": ("TWICE", "XZ  ?", sizes["TWICE.XZ"], "1999-06-01 10:00"),
        }
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertNotIn(b"Damaged", r.console)
        for name, (entry, method, size, stamp) in expected.items():
            with self.subTest(name):
                self.assertEqual(block(r, "Archive C:\\" + name)[2:],
                                 [table_line(entry, method, size, sizes[name], stamp)])
        # The tar inside a compressed tar is not entered.
        self.assertNotIn(b"Archive C:\\PACKED.TAR", r.out)


if __name__ == "__main__":
    unittest.main()
