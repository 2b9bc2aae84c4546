"""The sample drive that ships with the repository, searched as the README's
quick start searches it: every archive on it is read and lists its entries,
so a damaged sample file or a changed reader shows here."""
import os
import unittest

from txrun import run_tx

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sample", "drive")
ARCHIVES = ["C:\\ARCHIVES\\DOCS.ZIP", "C:\\ARCHIVES\\GAMES.ARJ", "C:\\ARCHIVES\\SOURCE.LZH",
            "C:\\ARCHIVES\\SRCSFX.EXE", "C:\\BBS\\MAC\\MACDOCS.SIT", "C:\\BBS\\OLD\\DEMO.RAR",
            "C:\\BBS\\OLD\\PASCAL.TPZ", "C:\\BBS\\OLD\\SETUP.ACE", "C:\\BBS\\OLD\\TOOLS.PAK",
            "C:\\BBS\\OLD\\UTILS.ZOO", "C:\\BBS\\UNIX\\LETTER.GZ", "C:\\BBS\\UNIX\\MIRROR.7Z",
            "C:\\BBS\\UNIX\\MIRROR.TAR", "C:\\GAMES\\OLD\\OLDSRC.ARC"]
# The quick start enters the images, which hold an archive each.
IN_IMAGES = ["C:\\IMAGES\\DISK1.IMA\\DISKDOCS.ZIP", "C:\\IMAGES\\SHARECD.ISO\\UTILS\\CDTOOLS.ARJ"]
# A Windows install disk: a cabinet, an MS COMPRESS file, a Windows self-extractor.
INSTALL = ["C:\\INSTALL\\README.TX_", "C:\\INSTALL\\SETUP.CAB", "C:\\INSTALL\\WINSFX.EXE"]


class SampleDrive(unittest.TestCase):
    def test_every_archive_lists_its_entries(self):
        r = run_tx(["*", "/n", "/lC"], drives={"C": SAMPLE})
        self.assertEqual(r.code, 0)
        lines = r.lines()
        for archive in ARCHIVES + INSTALL:
            self.assertIn(archive, lines)
            after = lines[lines.index(archive) + 1]
            self.assertTrue(after and not after.startswith("C:\\"), (archive, after))  # an entry follows

    def test_the_quick_start_search(self):
        r = run_tx(["*.DOC", "*.TXT", "/lC", "/f"], drives={"C": SAMPLE}, env={"TROVEX_IMAGES": "enter"})
        self.assertEqual(r.code, 0)
        lines = r.lines()
        headings = [line for line in lines if line.startswith("Archive ")]
        self.assertEqual(headings, ["Archive " + a for a in ARCHIVES + IN_IMAGES + INSTALL])
        self.assertIn("DISKNOTE.TXT       29  Aug 14 93  09:05  C:\\IMAGES\\DISK1.IMA\\", lines)
        self.assertIn("README.TXT         22  Aug 14 93  09:05  C:\\IMAGES\\SHARECD.ISO\\", lines)
        self.assertTrue(lines[-3].rstrip().endswith(" 19 archives"), lines[-3:])


if __name__ == "__main__":
    unittest.main()
