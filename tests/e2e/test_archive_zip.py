"""ZIP archives made by Info-ZIP's zip, listed by tx and checked against unzip -Z."""
import datetime
import os
import random
import shutil
import struct
import subprocess
import unittest
import zipfile

from fixtures import TABLE_HEADER, UTC, ArchiveCase, block, needs, run, table_line, zip64, zip_order
from txrun import set_time

# Method names of zipinfo and the column tx shows for them.
METHODS = {"stor": "Stord", "shrk": "Shrun", "impl": "Implo", "tokn": "Token", "bzp2": "   12",
           "defN": "Defla", "defX": "Defla", "defF": "Defla", "defS": "Defla"}
LONG_NAME = "a_name_of_more_than_thirty_characters.txt"


def zipinfo(path, warned=False):
    """(name, method, unpacked, packed, 'YYYY-MM-DD HH:MM:SS') per entry, from unzip -Z;
    warned: unzip may warn of a fault of the archive it lists anyway (exit code 2)."""
    proc = subprocess.run(["unzip", "-Z", "-l", "-T", path], stdout=subprocess.PIPE, env=UTC)
    if proc.returncode not in ((0, 2) if warned else (0,)):
        raise subprocess.CalledProcessError(proc.returncode, proc.args)
    out = proc.stdout.decode("latin-1")
    entries = []
    for line in out.splitlines():
        fields = line.split(None, 8)
        if len(fields) != 9 or not fields[7][:8].isdigit():
            continue
        # unzip shows the Unix time of the extended timestamp where there is
        # one; the DOS time zip wrote is that time with an odd second
        # rounded up, which at :59 is the next minute.
        when = datetime.datetime.strptime(fields[7], "%Y%m%d.%H%M%S")
        when += datetime.timedelta(seconds=when.second % 2)
        when = when.strftime("%Y-%m-%d %H:%M:%S")
        entries.append((fields[8], METHODS[fields[6]], int(fields[3]), int(fields[5]), when))
    return entries


def spliced(data, junk):
    """The ZIP archive data with junk put in front of its second local
    header, the central directory's offsets behind it moved to match."""
    second = data.index(b"PK\x03\x04", 4)
    end = data.rindex(b"PK\x05\x06")
    directory = struct.unpack_from("<I", data, end + 16)[0]
    out = bytearray(data[:second] + junk + data[second:])
    at = directory + len(junk)
    while out[at:at + 4] == b"PK\x01\x02":
        offset = struct.unpack_from("<I", out, at + 42)[0]
        if offset >= second:
            struct.pack_into("<I", out, at + 42, offset + len(junk))
        at += 46 + sum(struct.unpack_from("<HHH", out, at + 28))
    struct.pack_into("<I", out, at + 16, directory + len(junk))
    return bytes(out)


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

    def expected_table(self, path, warned=False):
        return TABLE_HEADER + [table_line(*e) for e in zipinfo(path, warned)]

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
        # The other way round the archive entry matches, the file on disk not.
        self.assertEqual(self.tx("*.DOCX", "/n+").lines(), ["C:\\LONG.ZIP", "LETTER.DOCX", ""])
        self.assertEqual(self.tx("*.DOC*", "/n+").lines()[:4], ["C:\\LONG.ZIP", "LETTER.DOCX", "", "C:\\REPORT~1.DOC"])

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

    def zip_into(self, name, args, stdin=None, pipe=False):
        """zip writing to standard output: into the file (seekable), or through a pipe (streamed)."""
        path = os.path.join(self.root, name)
        command = ["zip", "-q", *args]
        if pipe:
            data = subprocess.run(command, cwd=self.src, input=stdin, stdout=subprocess.PIPE, check=True,
                                  env=UTC).stdout
            with open(path, "wb") as f:
                f.write(data)
        else:
            with open(path, "wb") as f:
                subprocess.run(command, cwd=self.src, input=stdin, stdout=f, check=True, env=UTC)
        return path

    def test_zip64_headers_agree_with_zipinfo(self):
        # A path long enough that the Zip64 field lies beyond the 200 bytes
        # read: those sizes come from the central directory.
        deep = "docs/deeper/" + "n" * 140 + ".txt"
        with open(os.path.join(self.src, deep), "wb") as f:
            f.write(b"deep " * 99)
        with open(os.path.join(self.src, "README.TXT"), "rb") as f:
            readme = f.read()
        tree = ["-r", "-n", ".BIN", "-", "README.TXT", "docs"]
        # zip -fz into a pipe records the directory's offset as 0xFFFFFFFF
        # without a Zip64 end record, which unzip warns of.
        made = [("FZ.ZIP", ["-fz"] + tree, None, False), ("FZPIPE.ZIP", ["-fz"] + tree, None, True),
                ("STDIN.ZIP", ["-", "-"], readme, False), ("STREAM.ZIP", ["-", "-"], readme, True),
                ("DEEP.ZIP", ["-fz", "-", deep, "README.TXT"], None, False)]
        for name, args, stdin, pipe in made:
            path = self.zip_into(name, args, stdin, pipe)
            with open(path, "rb") as f:
                self.assertEqual(struct.unpack_from("<II", f.read(26), 18), (0xFFFFFFFF, 0xFFFFFFFF), name)
        r = self.tx("*")
        for name, *_ in made:
            self.assertEqual(block(r, "Archive C:\\" + name),
                             self.expected_table(os.path.join(self.root, name), name == "FZPIPE.ZIP"), name)

    def test_damage_before_the_directory_is_stepped_over_by_its_records(self):
        # Junk in front of the first header (zip -A records the shifted
        # offsets, as for a self-extractor) and junk between two entries
        # (the offsets behind it moved by hand): every entry is found.
        plain = self.make_zip("PLAIN.ZIP")
        with open(plain, "rb") as f:
            data = f.read()
        front = os.path.join(self.root, "FRONT.ZIP")
        with open(front, "wb") as f:
            f.write(bytes(511) + data)
        run(["zip", "-q", "-A", front])
        between = os.path.join(self.root, "BETWEEN.ZIP")
        with open(between, "wb") as f:
            f.write(spliced(data, b"-JUNK-"))
        # A first entry whose packed size leads out of the file, by 31 or 32 bits.
        for name, packed in (("OUTSIDE.ZIP", 0x7FFFFFF0), ("FAR.ZIP", 0xFFFFFF00)):
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(data[:18] + struct.pack("<I", packed) + data[22:])
        r = self.tx("*")
        for path in (front, between):
            name = os.path.basename(path)
            self.assertEqual(block(r, "Archive C:\\" + name), self.expected_table(path, True), name)
        plain_table = block(r, "Archive C:\\PLAIN.ZIP")
        self.assertEqual(block(r, "Archive C:\\BETWEEN.ZIP"), plain_table)
        for name, packed in (("OUTSIDE.ZIP", "2147483632"), ("FAR.ZIP", "2147483647")):
            table = block(r, "Archive C:\\" + name)
            self.assertEqual(table[3:], plain_table[3:], name)  # the entries behind the damaged one
            self.assertEqual(table[2].split()[3], packed, name)  # the damaged one as its header says, unsigned

    def test_a_split_archive_lists_every_entry_once_from_its_last_part(self):
        """zip -s: the last part (.ZIP) holds the central directory; entries
        whose local headers lie in .Z01 and on are listed from it, behind the
        ones of this part, and the other parts stay unread. One set whose
        last part begins inside an entry, one whose last part holds no local
        header at all."""
        with open(os.path.join(self.src, "docs", "BIG.BIN"), "wb") as f:
            f.write(os.urandom(150000))
        for name, files in [("SPLIT.ZIP", ["docs/BIG.BIN", "README.TXT", "docs"]), ("ONE.ZIP", ["docs/BIG.BIN"])]:
            path = os.path.join(self.root, name)
            run(["zip", "-q", "-r", "-n", ".BIN", "-s", "64k", path, *files], cwd=self.src)
        self.assertTrue(os.path.exists(os.path.join(self.root, "SPLIT.z02")))
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        for name in ("SPLIT.ZIP", "ONE.ZIP"):
            table = block(r, "Archive C:\\" + name)
            expected = self.expected_table(os.path.join(self.root, name))
            self.assertEqual(table[:2], expected[:2])
            self.assertEqual(sorted(table[2:]), sorted(expected[2:]), name)
            self.assertIn("docs\\BIG.BIN", "".join(table))
        self.assertNotIn(b"Archive C:\\SPLIT.Z0", r.out)
        self.assertNotIn(b"Damaged archive", r.console)

    def test_a_streamed_archive_lists_its_entries_whatever_the_order_of_its_directory(self):
        # zip into a pipe leaves every local header's sizes to the data
        # descriptor and the central directory; that directory reversed,
        # shuffled or with its first and last headers swapped: each entry
        # still gets its own sizes, as in the archive in order.
        src = self.path("many")
        os.makedirs(src)
        names = [f"F{i:04d}.TXT" for i in range(300)]
        for i, name in enumerate(names):
            with open(os.path.join(src, name), "wb") as f:
                f.write(b"entry %d\n" % i * (i % 17))
        data = subprocess.run(["zip", "-q", "-", *names], cwd=src, stdout=subprocess.PIPE, check=True, env=UTC).stdout
        self.assertEqual((struct.unpack_from("<H", data, 6)[0] & 8, struct.unpack_from("<I", data, 18)[0]), (8, 0))
        in_order = self.put("INORDER.ZIP", data)
        shuffled = list(range(len(names)))
        random.Random(7).shuffle(shuffled)
        swapped = [len(names) - 1] + list(range(1, len(names) - 1)) + [0]
        orders = {"REVERSED.ZIP": list(reversed(range(len(names)))), "SHUFFLED.ZIP": shuffled, "SWAPPED.ZIP": swapped}
        for archive, order in orders.items():
            self.put(archive, zip_order.reordered(data, order))
        r = self.tx("*")
        expected = block(r, "Archive C:\\INORDER.ZIP")
        self.assertEqual(expected, self.expected_table(in_order))
        for archive in orders:
            self.assertEqual(block(r, "Archive C:\\" + archive), expected, archive)

    def test_an_archive_without_entries_lists_nothing_of_its_comment(self):
        # Only an end record, its comment behind it: read as a local header
        # it gave an entry named by the comment's bytes (here GHOST.TXT).
        path = os.path.join(self.root, "EMPTY.ZIP")
        with zipfile.ZipFile(path, "w") as z:
            z.comment = b"note" + struct.pack("<HH", 9, 0) + b"GHOST.TXT" + b" of an empty archive"
        self.make_zip("PLAIN.ZIP")
        with_empty = self.tx("*.TXT")
        os.remove(path)
        self.assertEqual(with_empty.out, self.tx("*.TXT").out)

    def test_records_in_front_of_the_first_header(self):
        # The first disk of a spanned archive (zip -s) begins with "PK" 7 8,
        # one that fitted on a disk with "PK00": its entries follow.
        with open(os.path.join(self.src, "RANDOM.BIN"), "wb") as f:
            f.write(os.urandom(200000))
        run(["zip", "-q", "-s", "64k", os.path.join(self.src, "SPAN.ZIP"), "README.TXT", "RANDOM.BIN"], cwd=self.src)
        joined = os.path.join(self.root, "JOINED.ZIP")
        run(["zip", "-q", "-s", "0", "SPAN.ZIP", "--out", joined], cwd=self.src)
        with open(os.path.join(self.src, "SPAN.z01"), "rb") as f:
            first = f.read()
        self.assertEqual(first[:8], b"PK\x07\x08PK\x03\x04")
        for name, data in (("DISK1.ZIP", first), ("ONEDISK.ZIP", b"PK00" + first[4:])):
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(data)
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        expected = self.expected_table(joined)
        for name in ("JOINED.ZIP", "DISK1.ZIP", "ONEDISK.ZIP"):
            self.assertEqual(block(r, "Archive C:\\" + name), expected, name)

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



class ZipBeyond4GiB(ArchiveCase):
    """A Zip64 archive of more than 4 GiB, its data a hole: headers behind the
    4 GiB mark are read, sizes above 2147483647 shown and summed as 2147483647."""

    def setUp(self):
        super().setUp()
        probe = os.path.join(self.root, "probe")
        with open(probe, "wb") as f:
            f.seek(64 << 20)
            f.write(b"x")
        sparse = os.stat(probe).st_blocks * 512 < (1 << 20)
        os.remove(probe)
        if not sparse:
            self.skipTest("the file system of " + self.root + " keeps no holes: the archive would take 5 GiB")
        try:
            self.entries = zip64.write(os.path.join(self.root, "HUGE.ZIP"))
        except OSError as e:
            self.skipTest("the file system of " + self.root + " takes no file of 5 GiB: " + str(e))

    def test_entries_behind_the_4_gib_mark_are_listed(self):
        largest = 2147483647
        lines = [table_line(n, "Stord", min(u, largest), min(p, largest), "2003-04-05 06:07")
                 for n, u, p in self.entries]
        r = self.tx("*.BIN", "*.TXT", "/f+")
        self.assertEqual(r.code, 0)
        table = block(r, "Archive C:\\HUGE.ZIP")
        self.assertEqual(table, TABLE_HEADER + lines + [table[-2], table[-1]])
        self.assertEqual(table[-1].split()[2:4], [str(largest + 11)] * 2)  # the totals line
        if shutil.which("unzip"):  # another reader sees the same entries
            self.assertEqual([(e[0], e[2], e[3]) for e in zipinfo(os.path.join(self.root, "HUGE.ZIP"))],
                             self.entries)


if __name__ == "__main__":
    unittest.main()
