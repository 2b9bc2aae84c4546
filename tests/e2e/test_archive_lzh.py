"""LZH archives of header levels 0, 1 and 2 made by lha, listed by tx and checked against lsar."""
import os
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, block, lsar, needs, run, table_line
from txrun import set_time


def name_of(e):
    return e["XADFileName"] + ("/" if e.get("XADIsDirectory") else "")


def expected_table(path):
    return TABLE_HEADER + [table_line(name_of(e), e["XADCompressionName"], e["XADFileSize"],
                                      e["XADCompressedSize"], e["XADLastModificationDate"]) for e in lsar(path)]


@needs("lha", "lsar")
class LzhArchives(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        os.makedirs(os.path.join(self.src, "docs", "deeper"))
        files = {"README.TXT": b"read me\n" * 50, "docs/NOTES.DOC": b"notes notes\n" * 300,
                 "docs/deeper/RANDOM.BIN": os.urandom(2000)}
        for rel, data in files.items():
            with open(os.path.join(self.src, rel), "wb") as f:
                f.write(data)
        for rel in list(files) + ["docs/deeper", "docs"]:
            set_time(os.path.join(self.src, rel), "2003-11-05 07:45:00")

    def make_lzh(self, name, command):
        path = os.path.join(self.root, name)
        run(["lha", command, path, "README.TXT", "docs"], cwd=self.src)
        return path

    def test_every_header_level_agrees_with_lsar(self):
        # a0/a1/a2: header level; z: stored (-lh0-) instead of -lh5-.
        for name, command, level in [("L0.LZH", "a0", 0), ("L1.LZH", "a1", 1), ("L2.LZH", "a2", 2),
                                     ("STORED.LZH", "a1z", 1)]:
            with self.subTest(name):
                path = self.make_lzh(name, command)
                entries = lsar(path)
                self.assertEqual({e["LHAHeaderLevel"] for e in entries}, {level})
                self.assertIn("docs/deeper/RANDOM.BIN", [e["XADFileName"] for e in entries])
                r = self.tx("*")
                self.assertEqual(r.code, 0)
                self.assertEqual(block(r, "Archive C:\\" + name), expected_table(path))
                r = self.tx("*.DOC", "/n+")
                self.assertEqual(block(r, "C:\\" + name), ["docs\\NOTES.DOC"])

    def test_larc_method_ids_are_read(self):
        # LArc wrote LZH headers with ids of its own: -lz4- (stored), -lz5-, -lzs-.
        path = os.path.join(self.root, "LARC.LZH")
        run(["lha", "a0z", path, "README.TXT", "docs/NOTES.DOC"], cwd=self.src)
        expected = [line.replace("-lh0-", "-lz4-") for line in expected_table(path)]
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(data.count(b"-lh0-"), 2)
        with open(path, "wb") as f:
            f.write(data.replace(b"-lh0-", b"-lz4-", 1).replace(b"-lh0-", b"-lz5-"))
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertEqual(block(r, "Archive C:\\LARC.LZH"), expected[:3] + [expected[3].replace("-lz4-", "-lz5-")])

    def test_an_lha_file_is_read_as_lzh(self):
        path = self.make_lzh("OLD.LHA", "a1")  # the other name of LZH archives
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertEqual(block(r, "Archive C:\\OLD.LHA"), expected_table(path))

    def test_level_1_shows_the_size_of_the_data_alone(self):
        path = self.make_lzh("L1.LZH", "a1z")
        r = self.tx("README.TXT")
        # Stored: the packed size equals the unpacked one, extended headers apart.
        self.assertEqual(block(r, "Archive C:\\L1.LZH")[2],
                         table_line("README.TXT", "-lh0-", 400, 400, "2003-11-05 07:45"))
        self.assertEqual(lsar(path)[0]["XADCompressedSize"], 400)

    def test_a_method_of_no_lzh_writer_ends_the_walk(self):
        path = self.make_lzh("L0.LZH", "a0")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        second = data[0] + 2 + int.from_bytes(data[7:11], "little")
        self.assertEqual(data[second + 2:second + 5], b"-lh")
        data[second + 2:second + 7] = b"-LH5-"
        with open(path, "wb") as f:
            f.write(data)
        r = self.tx("*", "/n+")
        self.assertEqual(block(r, "C:\\L0.LZH"), ["README.TXT"])


if __name__ == "__main__":
    unittest.main()
