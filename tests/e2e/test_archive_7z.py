"""7z archives made by 7-Zip (p7zip-full) at test time, listed by tx and
checked against 7z's own listing: names, sizes, the packed size of a solid
folder on its first file, times, the method column, names in Unicode, and
an archive whose directory is encrypted."""
import os
import subprocess
import unittest

from fixtures import TABLE_HEADER, UTC, ArchiveCase, block, needs, table_line, windows_sfx
from txrun import crlf, make_tree, set_time

SOURCE = {
    "README.TXT": b"Read me first.\r\n" * 20,
    "DOCS/NOTES.DOC": b"notes, notes and more notes\r\n" * 40,
    "DOCS/EMPTY.DOC": b"",
    "DATA.BIN": bytes(range(256)) * 8,
    "EMPTYDIR": None,
}
STAMP = "1996-05-04 03:02:00"


def sevenz_list(path):
    """Per entry of 7z l -slt: path, size, packed size, modified, whether a directory."""
    out = subprocess.run(["7z", "l", "-slt", path], stdout=subprocess.PIPE, check=True, env=UTC).stdout.decode()
    entries = []
    for part in out.split("----------", 1)[1].strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in part.splitlines() if " = " in line)
        entries.append((fields["Path"], int(fields.get("Size") or 0), int(fields.get("Packed Size") or 0),
                        fields.get("Modified", ""), "D" in fields.get("Attributes", "")))
    return entries


class SevenZipArchives(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.src = make_tree(self.path("src"), SOURCE)
        for rel in SOURCE:
            set_time(os.path.join(self.src, rel), STAMP)

    def make(self, name, *options, files=None):
        path = os.path.join(self.root, name)
        subprocess.run(["7z", "a", "-bd", "-y", *options, path] + (files or sorted(SOURCE)),
                       cwd=self.src, env=UTC, check=True, stdout=subprocess.DEVNULL)
        return path

    @needs("7z")
    def test_table_agrees_with_7z_solid_and_not(self):
        for name, options in (("SOLID.7Z", ["-ms=on"]), ("APART.7Z", ["-ms=off"])):
            path = self.make(name, *options)
            listed = sevenz_list(path)
            r = self.tx("*")
            self.assertEqual(r.code, 0)
            table = block(r, "Archive C:\\" + name)
            self.assertEqual(table[:2], TABLE_HEADER)
            expected = []
            for entry_path, size, packed, modified, directory in listed:
                line = table_line(entry_path + ("\\" if directory else ""), "     ", size, packed, modified[:16])
                expected.append(line[:31] + line[36:])  # the method is checked apart
            self.assertEqual([line[:31] + line[36:] for line in table[2:]], expected, name)
            # Solid: one folder, its packed size on its first file and 0 on
            # the others, so the packed column adds up to the packed data.
            packed = [int(line[45:53]) for line in table[2:]]
            with_data = [p for (_, size, _, _, _), p in zip(listed, packed) if size > 0]
            if name == "SOLID.7Z":
                self.assertEqual(with_data[1:], [0] * (len(with_data) - 1))
            self.assertEqual(sum(packed), sum(p for _, _, p, _, _ in listed))
            for line in table[2:]:
                if line.startswith("DOCS\\EMPTY.DOC"):
                    self.assertEqual(line[31:36], "Empty")

    @needs("7z")
    def test_method_column_per_coder(self):
        cases = [  # 7z options, the method column
            (["-m0=Copy"], "Copy "), (["-m0=LZMA"], "LZMA "), (["-m0=LZMA2"], "LZMA2"), (["-m0=PPMd"], "PPMd "),
            (["-m0=BZip2"], "BZip2"), (["-m0=Deflate"], "Defla"), (["-m0=BCJ", "-m1=LZMA"], "LZMA+"),
            (["-m0=Delta:4", "-m1=PPMd"], "PPMd+"),
        ]
        for k, (options, method) in enumerate(cases):
            self.make(f"M{k}.7Z", *options, files=["README.TXT"])
        r = self.tx("README.TXT")
        for k, (options, method) in enumerate(cases):
            with self.subTest(options=options):
                self.assertEqual(block(r, f"Archive C:\\M{k}.7Z")[2][31:36], method)

    @needs("7z")
    def test_layouts_and_totals(self):
        self.make("ALL.7Z", "-ms=on")
        size, packed = zip(*[(s, p) for _, s, p, _, _ in sevenz_list(os.path.join(self.root, "ALL.7Z"))])
        r = self.tx("*.DOC", "/n+")
        self.assertIn(crlf("C:\\ALL.7Z", "DOCS\\EMPTY.DOC", "DOCS\\NOTES.DOC", ""), r.out)
        r = self.tx("*.DOC", "*.TXT", "/w+")
        self.assertIn(crlf("Archive C:\\ALL.7Z", "  EMPTY.DOC       NOTES.DOC       README.TXT    "), r.out)
        table = block(self.tx("*", "/f"), "Archive C:\\ALL.7Z")
        self.assertEqual(table[-2], "------------------------------       -------  -------")
        self.assertEqual(table[-1][:36], f"{len(size)} files".ljust(36))
        self.assertEqual(table[-1][36:53].split(), [str(sum(size)), str(sum(packed))])
        # Totals only; archive names only, at the first match.
        self.assertEqual(block(self.tx("*", "/u"), "Archive C:\\ALL.7Z")[-1][36:53].split(),
                         [str(sum(size)), str(sum(packed))])
        lines = self.tx("*.DOC", "/a").lines()
        self.assertIn("Archive C:\\ALL.7Z", lines)
        self.assertNotIn("DOCS\\NOTES.DOC", " ".join(lines))

    @needs("7z")
    def test_unicode_names_in_code_page_437(self):
        names = ["café.txt", "日本.txt"]
        for name in names:
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(b"x")
        self.make("NAMES.7Z", files=names)
        r = self.tx("*", "/n+")
        self.assertEqual(r.code, 0)
        self.assertIn(crlf("C:\\NAMES.7Z") + b"caf\x82.txt\r\n??.txt\r\n", r.out)

    @needs("7z")
    def test_encrypted_directory_lists_nothing_and_says_why(self):
        self.make("LOCKED.7Z", "-psecret", "-mhe=on")
        self.make("DATAONLY.7Z", "-psecret", files=["README.TXT"])
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertNotIn(b"Archive C:\\LOCKED.7Z", r.out)
        console = r.console.decode("latin-1").replace("\r", "\n").split("\n")
        self.assertIn("Encrypted headers in archive C:\\LOCKED.7Z", console)
        self.assertNotIn("Damaged archive C:\\LOCKED.7Z", console)
        # Only the data encrypted: the directory lists as ever.
        self.assertEqual(block(r, "Archive C:\\DATAONLY.7Z")[2][:36], "README.TXT".ljust(30) + " LZMA2")

    @needs("7z")
    def test_behind_a_windows_program(self):
        """A 7-Zip self-extractor: the archive in the program's overlay, right
        behind its sections or after some padding, lists as the archive does."""
        path = self.make("ALL.7Z")
        with open(path, "rb") as f:
            archive = f.read()
        self.put("SETUP.EXE", windows_sfx.pe(overlay=archive))
        self.put("PADDED.EXE", windows_sfx.pe(overlay=archive, gap=b"\0" * 300))
        r = self.tx("*")
        table = block(r, "Archive C:\\ALL.7Z")
        self.assertEqual(block(r, "Archive C:\\SETUP.EXE"), table)
        self.assertEqual(block(r, "Archive C:\\PADDED.EXE"), table)
        # The DOS program read a program for LZH, ARJ and ZIP only.
        self.assertNotIn(b"Archive C:\\SETUP.EXE", self.tx("*", env={"TROVEX_KINDS": "dos"}).out)

    @needs("7z")
    def test_dos_kinds_list_it_as_a_plain_file(self):
        self.make("ALL.7Z")
        set_time(os.path.join(self.root, "ALL.7Z"), "1999-06-01 10:00:00")
        size = os.path.getsize(os.path.join(self.root, "ALL.7Z"))
        r = self.tx("*", env={"TROVEX_KINDS": "dos"})
        self.assertEqual(r.out, crlf(f"ALL.7Z{size:>15}  Jun  1 99  10:00  C:\\", ""))


if __name__ == "__main__":
    unittest.main()
