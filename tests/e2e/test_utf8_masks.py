"""A '?' in a mask takes one character of a name its archive flags as UTF-8,
and one byte of any other, through the real tx on ZIPs written by zip and by
Python's zipfile (which flags every name beyond ASCII)."""
import os
import subprocess
import unittest
import zipfile

from fixtures import needs
from txrun import TreeCase, run_tx


class QuestionMark(TreeCase):
    @needs("zip")
    def test_one_character_of_a_utf8_name_one_byte_of_another(self):
        root = self.path("c")
        os.makedirs(root)
        with zipfile.ZipFile(os.path.join(root, "FLAGGED.ZIP"), "w") as z:
            z.writestr("caf\u00e9.txt", b"x")  # flagged: two bytes, one character
        work = self.path("work").encode()
        os.makedirs(work)
        with open(os.path.join(work, b"caf\x82.txt"), "wb") as f:  # code page 437, one byte
            f.write(b"yy")
        subprocess.run([b"zip", b"-q", b"-X", os.path.join(root, "CP437.ZIP").encode(), b"caf\x82.txt"], cwd=work,
                       check=True)
        for mask, expected in (("CAF?.TXT", [b"caf\x82.txt", b"caf\xc3\xa9.txt"]),
                               ("CAF??.TXT", []),
                               ("*?.TXT", [b"caf\x82.txt", b"caf\xc3\xa9.txt"])):
            result = run_tx([mask, "/lC", "/n"], drives={"C": root})
            self.assertEqual([line for line in result.out.split(b"\r\n") if line.startswith(b"caf")], expected, mask)


if __name__ == "__main__":
    unittest.main()
