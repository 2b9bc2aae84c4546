"""ACE archives and volume sets, built from the published layout by
fixtures/ace.py, listed by tx. No lister on Debian reads ACE, so the
expected listings are written out whole."""
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, ace, block
from txrun import crlf

TABLE = [
    "DOCS\\                          Store       0        0 100%  May  1 99 12:00",
    "README.TXT                     Store      48       48 100%  Mar  1 98 08:00",
    "DOCS\\NOTES.DOC                 Ace-1     300       40  13%  Aug 14 98 09:05",
    "DOCS\\Odd.Dat                   Ace-2      12       12 100%  Dec 31 99 23:59",
]


class AceArchives(ArchiveCase):
    def test_table_bare_names_and_wide_form(self):
        self.put("DATA.ACE", ace.default())
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertIn(crlf("Archive C:\\DATA.ACE", *TABLE_HEADER, *TABLE, ""), r.out)
        r = self.tx("*.doc", "ODD.DAT", "/n+")  # the name part, letter case aside
        self.assertIn(crlf("C:\\DATA.ACE", "DOCS\\NOTES.DOC", "DOCS\\Odd.Dat", ""), r.out)
        r = self.tx("*.DOC", "*.DAT", "*.TXT", "/w+")
        fields = "".join("  " + n.ljust(12) + "  " for n in ("README.TXT", "NOTES.DOC", "Odd.Dat"))
        self.assertIn(crlf("Archive C:\\DATA.ACE", fields, ""), r.out)

    def test_each_volume_lists_the_headers_it_holds(self):
        big = bytes(range(256)) * 40
        parts = [big[:4000], big[4000:8000], big[8000:]]
        for k, (name, part) in enumerate(zip(("SET.ACE", "SET.C00", "SET.C01"), parts)):
            flags = (ace.FROM_PREVIOUS if k else 0) | (ace.INTO_NEXT if k < 2 else 0)
            entries = [{"name": "BIG.BIN", "data": part, "unpacked": len(big), "flags": flags}]
            if k == 2:
                entries.append({"name": "README.TXT", "data": b"the last volume\r\n"})
            self.put(name, ace.build(entries, archive_flags=ace.MULTIVOLUME, volume=k))
        r = self.tx("*", "/f")
        self.assertEqual(r.code, 0)
        line = "BIG.BIN                        Store   10240 {:8d} {:>3d}%  May  1 99 12:00".format
        self.assertEqual(block(r, "Archive C:\\SET.ACE")[2:3], [line(4000, 39)])
        self.assertEqual(block(r, "Archive C:\\SET.C00")[2:3], [line(4000, 39)])
        self.assertEqual(block(r, "Archive C:\\SET.C01")[2:4], [
            line(2240, 21), "README.TXT                     Store      17       17 100%  May  1 99 12:00"])

    def test_sixty_four_bit_sizes(self):
        self.put("BIG.ACE", ace.build([{"name": "SMALL.TXT", "data": b"x" * 100},
                                       {"name": "HUGE.ISO", "data": b"y" * 10, "unpacked": 5 << 30},
                                       {"name": "BEYOND.ISO", "packed": 6 << 30, "unpacked": 6 << 30}]))
        r = self.tx("*.ISO", "/f")
        self.assertEqual(block(r, "Archive C:\\BIG.ACE")[2:], [
            "HUGE.ISO                       Store2147483647       10   0%  May  1 99 12:00",
            "BEYOND.ISO                     Store2147483647 2147483647 100%  May  1 99 12:00",
            "------------------------------       -------  -------",
            "2 files                             4294967294 2147483657  50%"])

    def test_what_is_no_ace_archive_lists_nothing(self):
        self.put("TEXT.ACE", b"just text in a file named .ACE, no signature\r\n")
        data = bytearray(ace.default())
        data[4 + 26 + 4] = 9  # the first file header's type: none ACE writes
        self.put("BAD.ACE", bytes(data))
        r = self.tx("*.TXT", "*.DOC", "/n+")
        self.assertEqual(r.code, 0)
        self.assertNotIn("C:\\TEXT.ACE", r.lines())
        self.assertNotIn("C:\\BAD.ACE", r.lines())


if __name__ == "__main__":
    unittest.main()
