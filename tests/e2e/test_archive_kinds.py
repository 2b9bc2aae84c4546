"""The kinds beyond the DOS program's (RAR, ACE and their volumes, .LHA) are
read by default; TROVEX_KINDS=dos gives exactly the DOS program's output,
those files listed as plain files only."""
import os
import struct
import unittest

from fixtures import ArchiveCase, ace, rar, tpz
from txrun import crlf, set_time


def lzh_level0(name, data, stamp=0x1B0E4A21):
    """A stored level-0 LZH entry and the end mark, as lha writes them."""
    body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), stamp, 0x20, 0, len(name)) + name + b"\0\0"
    return bytes([len(body), sum(body) & 0xFF]) + body + data + b"\0"


# As the DOS program listed this tree: only the TPZ archive looked into.
DOS_OUTPUT = crlf(
    "Archive C:\\OLD.TPZ",
    "File name                      Methd UnpSize  PakSize Prct    Date    Time ",
    "------------------------------ ----- -------  ------- ----  --------- -----",
    "README.DOC                     inclu      48       48 100%  Mar  1 92 08:00",
    "SUB\\FILE.TXT                   implo     300       40  13%  Aug 14 93 09:05",
    "SUB\\DEEPER\\ODD.DAT               ?        12       12 100%  Dec 31 94 23:59",
    "",
    "DEMO.ACE          310  Jun  1 99  10:00  C:\\",
    "DEMO.C00          310  Jun  1 99  10:00  C:\\",
    "DEMO.LHA           49  Jun  1 99  10:00  C:\\",
    "DEMO.R00          295  Jun  1 99  10:00  C:\\",
    "DEMO.RAR          295  Jun  1 99  10:00  C:\\",
    "DEMO5.RAR         287  Jun  1 99  10:00  C:\\",
    "OLD.TPZ           466  Jun  1 99  10:00  C:\\",
    "",
    "  10 files founds           ",
)


class KindsBeyondTheDosSet(ArchiveCase):
    def setUp(self):
        super().setUp()
        files = {"DEMO.RAR": rar.default(), "DEMO.R00": rar.default(), "DEMO5.RAR": rar.default5(),
                 "DEMO.ACE": ace.default(), "DEMO.C00": ace.default(),
                 "DEMO.LHA": lzh_level0(b"LHA.TXT", b"in an .LHA file\r\n"), "OLD.TPZ": tpz.default()}
        for name, data in files.items():
            set_time(self.put(name, data), "1999-06-01 10:00:00")

    def test_dos_kinds_give_the_dos_programs_output(self):
        r = self.tx("*", env={"TROVEX_KINDS": "dos"})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, DOS_OUTPUT)

    def test_every_kind_is_read_by_default(self):
        r = self.tx("*.TXT", "*.DOC", "/n+")
        self.assertEqual(r.code, 0)
        for archive in ("DEMO.RAR", "DEMO.R00", "DEMO5.RAR", "DEMO.ACE", "DEMO.C00"):
            self.assertIn(crlf("C:\\" + archive, "README.TXT", "DOCS\\NOTES.DOC", ""), r.out, archive)
        self.assertIn(crlf("C:\\DEMO.LHA", "LHA.TXT", ""), r.out)
        # Any other value of the setting keeps them all.
        self.assertEqual(self.tx("*.TXT", "*.DOC", "/n+", env={"TROVEX_KINDS": "all"}).out, r.out)


if __name__ == "__main__":
    unittest.main()
