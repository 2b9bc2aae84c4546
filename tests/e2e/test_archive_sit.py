"""StuffIt archives, bare and behind a MacBinary header, through the real tx."""
import random
import shutil
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, block, listed_when_cut, lsar, sit
from txrun import crlf

# Entries show no date: each line ends after the percentage.
EXPECTED = (
    "Read Me                        Stord     148      148 100%",
    "Notes                           LZW      100       40  40%",
    "Icon file                       LZW       81       41  50%",
    "picture.pict                   ?????    2050      709  34%",
)
NAMES = ["Read Me", "Notes", "Icon file", "picture.pict"]


def lsar_forks_summed(path):
    """(name, size, packed) per file, as lsar lists them, both forks added."""
    files = {}
    for e in lsar(path):
        size, packed = files.get(e["XADFileName"], (0, 0))
        files[e["XADFileName"]] = (size + e["XADFileSize"], packed + e["XADCompressedSize"])
    return [(name, size, packed) for name, (size, packed) in files.items()]


def table_fields(line):
    return (line[:30].rstrip(), int(line[36:44]), int(line[45:53]))


class SitArchives(ArchiveCase):
    def test_bare_archive_lines_have_no_date(self):
        self.put("BARE.SIT", sit.default())
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertIn(crlf("Archive C:\\BARE.SIT", *TABLE_HEADER, *EXPECTED, ""), r.out)

    def test_macbinary_archive_ends_where_its_header_says(self):
        # The resource fork behind the archive would read as two more entries.
        self.put("MAC.SIT", sit.default_macbinary())
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertIn(crlf("Archive C:\\MAC.SIT", *TABLE_HEADER, *EXPECTED, ""), r.out)
        self.assertNotIn(b"GHOST", r.out)

    @unittest.skipUnless(shutil.which("lsar"), "lsar (unar) is not installed")
    def test_entries_agree_with_lsar(self):
        for name, data in (("BARE.SIT", sit.default()), ("MAC.SIT", sit.default_macbinary())):
            path = self.put(name, data)
            r = self.tx("*")
            shown = [table_fields(line) for line in block(r, "Archive C:\\" + name)[2:]]
            self.assertEqual(shown, lsar_forks_summed(path), name)

    def test_only_a_sit_extension_is_opened(self):
        # A MacBinary download keeps .bin: its DOS name ends in .BIN.
        self.put("games.sit", sit.default_macbinary())
        self.put("games.sit.bin", sit.default_macbinary())
        r = self.tx("*", "/n+")
        self.assertEqual(block(r, "C:\\GAMES.SIT"), NAMES)
        self.assertIn("C:\\GAMESS~1.BIN", r.lines())
        self.assertEqual(r.lines().count("C:\\GAMESS~1.BIN"), 1, "no archive group of its own")

    def test_bare_names_and_masks(self):
        self.put("MAC.SIT", sit.default_macbinary())
        r = self.tx("*", "/n+")
        self.assertEqual(block(r, "C:\\MAC.SIT"), NAMES)
        # Names are taken as stored, so only the capital N matches N*.
        r = self.tx("N*", "/n+")
        self.assertEqual(block(r, "C:\\MAC.SIT"), ["Notes"])
        # Entries carry no date (time 0), so a lower date bound drops them all.
        r = self.tx("N*", "/n+", "/d+010180")
        self.assertEqual((r.code, r.lines()), (0, ["No file found."]))

    def test_cut_archives_list_a_prefix_of_their_entries(self):
        data = sit.default_macbinary()
        cuts = list(range(0, len(data), 23)) + [len(data) - 1]
        for n in cuts:
            self.put(f"C{n}.SIT", data[:n])
        r = self.tx("*", "/n+", "/MC*.SIT")
        self.assertEqual(r.code, 0)
        for n in cuts:
            heading = f"C:\\C{n}.SIT"
            listed = listed_when_cut(r, heading, NAMES)
            self.assertEqual(listed, NAMES[:len(listed)], heading)


    def test_bytes_no_stuffit_writes_list_nothing(self):
        """Random bytes, and a header whose forks run past the stated length
        or whose name holds control bytes, are damage: no entry is listed for
        them (before, random bytes listed one with negative sizes)."""
        data = sit.default()
        oversized = bytearray(data)
        oversized[22 + 96:22 + 100] = (0xFFFFFF00).to_bytes(4, "big")
        escaped = bytearray(data)
        escaped[22 + 3] = 0x1B
        fakes = {"RANDOM.SIT": random.Random(11).randbytes(40000), "OVER.SIT": bytes(oversized),
                 "ESCAPE.SIT": bytes(escaped)}
        self.assert_no_entry_and_damaged(fakes)

if __name__ == "__main__":
    unittest.main()
