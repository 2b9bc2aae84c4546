"""ARC archives written by the real arc, through the real tx, checked against
lsar on the same file."""
import os
import random
import shutil
import subprocess
import unittest

from fixtures import TABLE_HEADER, UTC, ArchiveCase, block, listed_when_cut, lsar, table_line
from txrun import set_time

METHODS = {1: "Stor1", 2: "Stor2", 3: "Packd", 4: "Squzd", 5: "Crun1", 6: "Crun2", 7: "Crun3",
           8: "Crun4", 9: "Sqash"}


def entry_line(e):
    """The line tx writes for one lsar entry of an ARC or PAK archive."""
    return table_line(e["XADFileName"], METHODS.get(e["ARCMethod"], "  ?  "), e["XADFileSize"],
                      e["XADCompressedSize"], e["XADLastModificationDate"])


def source_files(directory):
    """Contents that make arc choose several methods: stored, squeezed, crunched."""
    rng = random.Random(7)
    files = {
        "random.bin": bytes(rng.getrandbits(8) for _ in range(3000)),
        "few.txt": "".join(rng.choice("ab \r\n") for _ in range(5000)).encode(),
        "repeat.txt": b"abcabcabc" * 400,
        "tiny.txt": b"hi\r\n",
        "empty.dat": b"",
    }
    os.makedirs(directory)
    for name, data in files.items():
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        set_time(path, "1994-06-15 10:20:30")
    return sorted(files)


@unittest.skipUnless(shutil.which("arc") and shutil.which("lsar"), "arc or lsar (unar) is not installed")
class ArcArchives(ArchiveCase):
    def setUp(self):
        super().setUp()
        src = self.path("src")
        self.names = source_files(src)
        subprocess.run(["arc", "a", "DATA.ARC"] + self.names, cwd=src, check=True,
                       stdout=subprocess.DEVNULL, env=UTC)
        self.archive = os.path.join(self.root, "DATA.ARC")
        shutil.move(os.path.join(src, "DATA.ARC"), self.archive)

    def test_table_agrees_with_lsar(self):
        entries = lsar(self.archive)
        self.assertGreaterEqual(len({e["ARCMethod"] for e in entries}), 3)  # several methods met
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertEqual(block(r, "Archive C:\\DATA.ARC"), TABLE_HEADER + [entry_line(e) for e in entries])

    def test_bare_names_as_stored(self):
        r = self.tx("*", "/n+")
        self.assertEqual(block(r, "C:\\DATA.ARC"), [e["XADFileName"] for e in lsar(self.archive)])

    def test_cut_archives_list_a_prefix_of_their_entries(self):
        with open(self.archive, "rb") as f:
            data = f.read()
        os.remove(self.archive)
        names = [e["XADFileName"] for e in lsar_of_bytes(self.path("whole.arc"), data)]
        cuts = sorted(set(range(0, len(data), 97)) | {len(data) - 2, len(data) - 1})
        for n in cuts:
            self.put(f"C{n}.ARC", data[:n])
        r = self.tx("*", "/n+")
        self.assertEqual(r.code, 0)
        for n in cuts:
            heading = f"C:\\C{n}.ARC"
            listed = listed_when_cut(r, heading, names)
            self.assertEqual(listed, names[:len(listed)], heading)

    def test_a_header_without_its_marker_ends_the_walk(self):
        with open(self.archive, "rb") as f:
            data = bytearray(f.read())
        first = lsar(self.archive)[0]
        second = 29 + first["XADCompressedSize"] if first["ARCMethod"] != 1 else 25 + first["XADCompressedSize"]
        self.assertEqual(data[second], 0x1A)
        data[second] = 0x1B
        self.put("NOMARK.PAK", bytes(data))
        # Another archiver's file under the name .ARC: its "ArC" would read
        # as method 'r' with sizes from its own fields.
        self.put("OTHER.ARC", b"ArC\x01" + bytes(range(200)))
        r = self.tx("*", "/n+")
        self.assertEqual(block(r, "C:\\NOMARK.PAK"), [first["XADFileName"]])
        self.assertEqual(r.lines().count("C:\\OTHER.ARC"), 1)  # as a plain file only, no heading
        self.assertEqual(r.lines().count(first["XADFileName"]), 2)  # DATA.ARC and NOMARK.PAK


def lsar_of_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return lsar(path)


if __name__ == "__main__":
    unittest.main()
