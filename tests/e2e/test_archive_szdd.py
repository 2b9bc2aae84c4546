"""MS COMPRESS files (SETUP.EX_ and the like): one entry each, named as
EXPAND restores it, with the file's own date and time. Made by Debian's
mscompress (SZDD without a kept character) and by fixtures/mscompress.py
(SZDD with one, KWAJ)."""
import os
import unittest

from fixtures import ArchiveCase, block, mscompress, needs, run
from txrun import set_time

TEXT = b"Read me first.\r\n" * 40


class CompressedFiles(ArchiveCase):
    @needs("mscompress")
    def test_file_made_by_mscompress(self):
        host = self.put("readme.txt", TEXT)
        run(["mscompress", host])
        # mscompress adds the '_'; COMPRESS /r put it in the extension's last place.
        os.rename(host + "_", os.path.join(self.root, "README.TX_"))
        os.remove(host)
        set_time(os.path.join(self.root, "README.TX_"), "1995-07-14 10:20:30")
        packed = os.path.getsize(os.path.join(self.root, "README.TX_")) - 14
        r = self.tx("*", "/f")
        self.assertEqual(r.code, 0)
        self.assertEqual(block(r, "Archive C:\\README.TX_")[2:], [
            f"README.TX_                     SZDD      640 {packed:8d} {packed * 100 // 640:3d}%  Jul 14 95 10:20",
            "------------------------------       -------  -------",
            f"1 file                                   640 {packed:8d} {packed * 100 // 640:3d}%"])

    def test_names_as_expand_restores_them(self):
        cases = [  # file name, bytes, listed name, method, unpacked, header size
            ("SETUP.EX_", mscompress.szdd(TEXT, b"e"), "SETUP.EXE", "SZDD ", len(TEXT), 14),
            ("NONE.DL_", mscompress.szdd(TEXT), "NONE.DL_", "SZDD ", len(TEXT), 14),
            ("TINY.DL_", mscompress.szdd(b"x", b"L"), "TINY.DLL", "SZDD ", 1, 14),
            # A compressed RAR volume is no volume: its extension fits MS COMPRESS whole.
            ("SET.R0_", mscompress.szdd(TEXT, b"0"), "SET.R00", "SZDD ", len(TEXT), 14),
            ("DRIVER.38_", mscompress.kwaj(TEXT, b"vgadrv", b"386"), "vgadrv.386", "KWAJ ", len(TEXT), 29),
            ("NONAME.TX_", mscompress.kwaj(TEXT, extra=b"abc"), "NONAME.TX_", "KWAJ ", len(TEXT), 23),
            ("NOSIZE.TX_", mscompress.kwaj(TEXT, extension=b"TXT", length=False), "NOSIZE.TXT", "KWAJ ",
             len(TEXT), 18),
        ]
        for name, data, *_ in cases:
            set_time(self.put(name, data), "1996-02-29 23:58:00")
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        for name, data, listed, method, unpacked, header in cases:
            with self.subTest(name):
                packed = len(data) - header
                self.assertEqual(block(r, "Archive C:\\" + name)[2:], [
                    f"{listed:30} {method}{unpacked:8d} {packed:8d} {packed * 100 // unpacked:3d}%"
                    "  Feb 29 96 23:58"])
        # The restored name is what the masks see.
        r = self.tx("*.EXE", "*.386", "/n+")
        self.assertEqual(r.lines()[:4], ["C:\\DRIVER.38_", "vgadrv.386", "", "C:\\SETUP.EX_"])

    def test_no_signature_and_dos_kinds(self):
        self.put("PLAIN.TX_", b"an ordinary file whose name ends in an underscore\r\n")
        # A host name's alias makes such endings too: notes.c++ is NOTES~1.C__.
        self.put("notes.c++", b"int main() {}\n")
        set_time(self.put("SETUP.EX_", mscompress.szdd(TEXT, b"E")), "1996-02-29 23:58:00")
        r = self.tx("*.TXT", "/n+")
        self.assertEqual(r.code, 0)
        self.assertNotIn("C:\\PLAIN.TX_", r.lines())
        # Without the signature they are plain files, named damaged nowhere.
        self.assertNotIn(b"Damaged", r.console)
        self.assertIn("NOTES~1.C__", self.tx("*.C__").text())
        r = self.tx("*", env={"TROVEX_KINDS": "dos"})
        self.assertNotIn(b"Archive", r.out)
        self.assertIn("SETUP.EX_", r.text())


if __name__ == "__main__":
    unittest.main()
