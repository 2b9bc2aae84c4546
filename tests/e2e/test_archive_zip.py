"""ZIP archives made by Info-ZIP's zip, listed by tx and checked against unzip -Z."""
import os
import struct
import subprocess
import unittest
import zipfile

from fixtures import TABLE_HEADER, UTC, ArchiveCase, block, needs, run, table_line
from txrun import set_time

# Method names of zipinfo and the column tx shows for them.
METHODS = {"stor": "Stord", "shrk": "Shrun", "impl": "Implo", "tokn": "Token", "bzp2": "   12",
           "defN": "Defla", "defX": "Defla", "defF": "Defla", "defS": "Defla"}
LONG_NAME = "a_name_of_more_than_thirty_characters.txt"


def zipinfo(path):
    """(name, method, unpacked, packed, 'YYYY-MM-DD HH:MM:SS') per entry, from unzip -Z."""
    out = subprocess.run(["unzip", "-Z", "-l", "-T", path], stdout=subprocess.PIPE, check=True,
                         env=UTC).stdout.decode("latin-1")
    entries = []
    for line in out.splitlines():
        fields = line.split(None, 8)
        if len(fields) != 9 or not fields[7][:8].isdigit():
            continue
        stamp = fields[7]
        when = f"{stamp[0:4]}-{stamp[4:6]}-{stamp[6:8]} {stamp[9:11]}:{stamp[11:13]}:{stamp[13:15]}"
        entries.append((fields[8], METHODS[fields[6]], int(fields[3]), int(fields[5]), when))
    return entries


@needs("zip", "unzip")
class ZipArchives(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        files = {
            "README.TXT": b"read me first\n" * 40,
            "docs/NOTES.DOC": b"meeting notes " * 300,
            "docs/RANDOM.BIN": os.urandom(3000),
            "docs/deeper/" + LONG_NAME: b"long\n" * 200,
        }
        for rel, data in files.items():
            path = os.path.join(self.src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        # Even seconds: a DOS time keeps two-second steps.
        for rel, stamp in [("README.TXT", "1993-08-14 09:05:00"), ("docs/NOTES.DOC", "2001-12-31 23:58:00"),
                           ("docs/RANDOM.BIN", "1980-01-01 00:00:00"),
                           ("docs/deeper/" + LONG_NAME, "2024-02-29 12:30:10"),
                           ("docs/deeper", "2010-06-01 10:00:00"), ("docs", "2010-06-01 10:00:00")]:
            set_time(os.path.join(self.src, rel), stamp)

    def make_zip(self, name, *options):
        """zip -r of the source tree, .BIN files stored, the rest deflated."""
        path = os.path.join(self.root, name)
        run(["zip", "-q", "-r", "-n", ".BIN", *options, path, "README.TXT", "docs"], cwd=self.src)
        return path

    def expected_table(self, path):
        return TABLE_HEADER + [table_line(*e) for e in zipinfo(path)]

    def test_table_agrees_with_zipinfo(self):
        path = self.make_zip("DATA.ZIP")
        entries = zipinfo(path)
        self.assertEqual({e[1] for e in entries}, {"Stord", "Defla"})
        self.assertIn("docs/", [e[0] for e in entries])  # a directory entry
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        table = block(r, "Archive C:\\DATA.ZIP")
        self.assertEqual(table, self.expected_table(path))
        self.assertIn("docs\\deeper\\a_name_of_more", table[-1])  # cut to 30 characters

    def test_bare_names_agree_with_zipinfo(self):
        path = self.make_zip("DATA.ZIP")
        r = self.tx("*", "/n+")
        self.assertEqual(block(r, "C:\\DATA.ZIP"), [e[0].replace("/", "\\") for e in zipinfo(path)])
        self.assertIn("docs\\deeper\\" + LONG_NAME, block(r, "C:\\DATA.ZIP"))

    def test_masks_see_the_name_after_its_directory(self):
        self.make_zip("DATA.ZIP")
        r = self.tx("*.DOC", "A_NAME*", "/n+")
        self.assertEqual(block(r, "C:\\DATA.ZIP"), ["docs\\NOTES.DOC", "docs\\deeper\\" + LONG_NAME])
        r = self.tx("DOCS*", "/n+")
        self.assertNotIn("C:\\DATA.ZIP", r.lines())

    def test_masks_meet_entry_names_in_either_case(self):
        for name in ("readme.txt", "Setup.Exe", "other.dat"):
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(b"x" * 10)
        run(["zip", "-q", os.path.join(self.root, "LOW.ZIP"), "readme.txt", "Setup.Exe", "other.dat"], cwd=self.src)
        # The general search and the ending behind one star; names as stored.
        for masks in (["README.*", "*.EXE"], ["readme", "*.exe"], ["R*.T?T", "S*"]):
            r = self.tx(*masks, "/n+")
            self.assertEqual(block(r, "C:\\LOW.ZIP"), ["readme.txt", "Setup.Exe"], masks)

    def test_a_longer_extension_matches_on_disk_only(self):
        # On disk the mask meets the DOS name: report.docx is REPORT~1.DOC.
        for name in ("LETTER.DOCX", "report.docx"):
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(b"x" * 10)
        run(["zip", "-q", os.path.join(self.root, "LONG.ZIP"), "LETTER.DOCX"], cwd=self.src)
        os.rename(os.path.join(self.src, "report.docx"), os.path.join(self.root, "report.docx"))
        r = self.tx("*.DOC", "/n+")
        self.assertEqual(r.lines(), ["C:\\REPORT~1.DOC"])

    def test_zip_written_to_a_pipe_is_read_through_its_central_directory(self):
        piped = subprocess.run(["zip", "-q", "-r", "-n", ".BIN", "-", "README.TXT", "docs"], cwd=self.src,
                               stdout=subprocess.PIPE, check=True, env=UTC).stdout
        path = os.path.join(self.root, "PIPED.ZIP")
        with open(path, "wb") as f:
            f.write(piped)
        flags, packed = struct.unpack_from("<H", piped, 6)[0], struct.unpack_from("<I", piped, 18)[0]
        self.assertTrue(flags & 8 and packed == 0, "zip left the sizes in the local header")
        r = self.tx("*")
        self.assertEqual(block(r, "Archive C:\\PIPED.ZIP"), self.expected_table(path))

    def test_method_12_shows_its_number(self):
        path = os.path.join(self.root, "BZIP.ZIP")
        with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_BZIP2) as z:
            info = zipfile.ZipInfo("BZIPPED.TXT", date_time=(1999, 5, 17, 8, 30, 0))
            info.compress_type = zipfile.ZIP_BZIP2
            z.writestr(info, b"bzip2 " * 500)
        entries = zipinfo(path)
        self.assertEqual(entries[0][1], "   12")
        r = self.tx("*")
        self.assertEqual(block(r, "Archive C:\\BZIP.ZIP"), self.expected_table(path))
        self.assertTrue(block(r, "Archive C:\\BZIP.ZIP")[2].startswith("BZIPPED.TXT" + " " * 20 + "   12"))


if __name__ == "__main__":
    unittest.main()
