"""PAK archives (ARC's layout with PAK's own methods) through the real tx."""
import shutil
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, lsar, pak
from txrun import crlf

# The old method-1 header is 25 bytes long and its unpacked size is its
# packed size; PAK's methods 10 and 11 have no name here. The walk stops at
# the end mark, before PAK's extended records.
TABLE = (
    "OLDSTORE.TXT                   Stor1      20       20 100%  Apr  1 87 12:00",
    "README.DOC                     Stor2      32       32 100%  May  6 91 07:08",
    "CRUSHED.EXE                      ?       120       50  41%  Jan  1 90 00:00",
    "DISTILL.DAT                      ?        10       20 200%  Dec 31 91 23:59",
)


class PakArchives(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.archive = self.put("DATA.PAK", pak.default())

    def test_table(self):
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertIn(crlf("Archive C:\\DATA.PAK", *TABLE_HEADER, *TABLE, ""), r.out)

    @unittest.skipUnless(shutil.which("lsar"), "lsar (unar) is not installed")
    def test_entries_agree_with_lsar(self):
        expected = [(e["XADFileName"], e["XADFileSize"], e["XADCompressedSize"]) for e in lsar(self.archive)]
        shown = [(line[:30].rstrip(), int(line[36:44]), int(line[45:53])) for line in TABLE]
        self.assertEqual(shown, expected)

    def test_totals(self):
        r = self.tx("*", "/f+")
        self.assertIn(crlf(*TABLE, "------------------------------       -------  -------",
                           "4 files".ljust(36) + "     182      122  67%", ""), r.out)


if __name__ == "__main__":
    unittest.main()
