"""ARJ archives and volume sets made by arj, listed by tx and checked against lsar."""
import os
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, block, lsar, needs, run, table_line
from txrun import set_time


def method(e):
    return "Store" if e["ARJMethod"] == 0 else "Met." + chr(48 + e["ARJMethod"])


def expected_table(path):
    return TABLE_HEADER + [table_line(e["XADFileName"], method(e), e["XADFileSize"], e["XADCompressedSize"],
                                      e["XADLastModificationDate"]) for e in lsar(path)]


@needs("arj", "lsar")
class ArjArchives(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        os.makedirs(os.path.join(self.src, "docs"))
        text = b"".join(b"line %d of a text that packs well\n" % i for i in range(400))
        files = {"README.TXT": b"stored as it is\n", "docs/M1.DOC": text, "docs/M2.DOC": text,
                 "docs/M3.DOC": text, "docs/M4.DOC": text, "BIG.BIN": os.urandom(70000)}
        for rel, data in files.items():
            path = os.path.join(self.src, rel)
            with open(path, "wb") as f:
                f.write(data)
            set_time(path, "1996-03-09 14:22:00")  # arj of Unix hosts stores it as a Unix time

    def test_every_method_agrees_with_lsar(self):
        path = os.path.join(self.root, "METHODS.ARJ")
        run(["arj", "a", "-m0", path, "README.TXT"], cwd=self.src)
        for m in (1, 2, 3, 4):
            run(["arj", "a", f"-m{m}", path, f"docs/M{m}.DOC"], cwd=self.src)
        entries = lsar(path)
        self.assertEqual([e["ARJMethod"] for e in entries], [0, 1, 2, 3, 4])
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        # The archive's main header is neither listed nor counted.
        table = block(r, "Archive C:\\METHODS.ARJ")
        self.assertEqual(table, expected_table(path))
        self.assertEqual(table[2], table_line("README.TXT", "Store", 16, 16, "1996-03-09 14:22"))
        self.assertTrue(table[-1].startswith("docs\\M4.DOC                    Met.4"))
        r = self.tx("*", "/n+")
        self.assertEqual(block(r, "C:\\METHODS.ARJ"), [e["XADFileName"].replace("/", "\\") for e in entries])

    def test_each_volume_is_walked_as_an_archive_of_its_own(self):
        path = os.path.join(self.root, "SET.ARJ")
        run(["arj", "a", "-v30k", "-y", path, "BIG.BIN", "README.TXT"], cwd=self.src)
        volumes = sorted(n for n in os.listdir(self.root) if n.startswith("SET."))
        self.assertEqual(volumes, ["SET.A01", "SET.A02", "SET.ARJ"])
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        for name in volumes:
            self.assertEqual(block(r, "Archive C:\\" + name), expected_table(os.path.join(self.root, name)), name)
        # A file that runs on into the next volume is listed in each.
        r = self.tx("BIG.*", "/n+")
        for name in volumes:
            self.assertEqual(block(r, "C:\\" + name), ["BIG.BIN"])


if __name__ == "__main__":
    unittest.main()
