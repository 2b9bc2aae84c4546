"""TPZ archives through the real tx. No other lister reads TPZ, so the
expected listings are written out whole."""
import os
import random
import struct
import subprocess
import tempfile
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, tpz
from txrun import crlf

TABLE = (
    "README.DOC                     inclu      48       48 100%  Mar  1 92 08:00",
    "SUB\\FILE.TXT                   implo     300       40  13%  Aug 14 93 09:05",
    "SUB\\DEEPER\\ODD.DAT               ?        12       12 100%  Dec 31 94 23:59",
)
NAMES = ["README.DOC", "SUB\\FILE.TXT", "SUB\\DEEPER\\ODD.DAT"]


class TpzArchives(ArchiveCase):
    def test_table_joins_directory_and_name(self):
        self.put("DATA.TPZ", tpz.default())
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertIn(crlf("Archive C:\\DATA.TPZ", *TABLE_HEADER, *TABLE, ""), r.out)

    def test_masks_see_the_name_part_and_bare_names_show_the_whole(self):
        self.put("DATA.TPZ", tpz.default())
        r = self.tx("FILE.TXT", "ODD.*", "/n+")
        self.assertIn(crlf("C:\\DATA.TPZ", "SUB\\FILE.TXT", "SUB\\DEEPER\\ODD.DAT", ""), r.out)
        r = self.tx("SUB*", "/n+")  # the directory part is never matched
        self.assertNotIn(b"DATA.TPZ", r.out)

    def test_wide_form_shows_the_name_part(self):
        self.put("DATA.TPZ", tpz.default())
        r = self.tx("*.TXT", "*.DAT", "*.DOC", "/w+")
        fields = "".join("  " + name.ljust(12) + "  " for name in ("README.DOC", "FILE.TXT", "ODD.DAT"))
        self.assertIn(crlf("Archive C:\\DATA.TPZ", fields, ""), r.out)

    def test_cut_archives_list_a_prefix_of_their_entries(self):
        data = tpz.default()
        cuts = list(range(0, len(data), 11)) + [len(data) - 1]
        for n in cuts:
            self.put(f"C{n}.TPZ", data[:n])
        r = self.tx("*.TXT", "*.DAT", "*.DOC", "/n+")
        self.assertEqual(r.code, 0)
        lines = r.lines()
        for n in cuts:
            heading = f"C:\\C{n}.TPZ"
            listed = []
            if heading in lines:
                start = lines.index(heading) + 1
                listed = lines[start:lines.index("", start)]
            # A cut inside the last header still lists it with what was read.
            whole = [name for name in listed if name in NAMES]
            self.assertEqual(whole, NAMES[:len(whole)], heading)

    def test_what_no_header_holds_is_damage_and_lists_nothing(self):
        """TPZ headers carry no signature: a packed size larger than the file
        (here -200 as stored) or a name with control bytes tells bytes that
        are no archive. A file of zeros, another kind renamed and random
        bytes list nothing and are named damaged."""
        negative = bytearray(tpz.default())
        struct.pack_into("<i", negative, 29, -200)
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "notes.txt"), "wb") as f:
                f.write(b"a few words to pack\n" * 50)
            subprocess.run(["zip", "-q", "a.zip", "notes.txt"], cwd=work, check=True)
            with open(os.path.join(work, "a.zip"), "rb") as f:
                renamed = f.read()
        fakes = {"NEG.TPZ": bytes(negative), "ZEROS.TPZ": bytes(1 << 20), "ZIP.TPZ": renamed,
                 "RANDOM.TPZ": random.Random(3).randbytes(50000)}
        self.assert_no_entry_and_damaged(fakes)


if __name__ == "__main__":
    unittest.main()
