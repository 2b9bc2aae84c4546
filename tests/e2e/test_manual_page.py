"""The manual pages format without warnings and document every switch."""
import os
import re
import shutil
import subprocess
import unittest

from txrun import TX

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PAGES = [os.path.join(ROOT, "man", name) for name in ("tx.1", "tx-defaults.1", "tx-path.1", "tx-catalog.1")]
TX_DEFAULTS = os.environ.get("TX_DEFAULTS") or os.path.join(os.path.dirname(TX), "tx-defaults")


def source(name):
    with open(os.path.join(ROOT, "man", name), encoding="utf-8") as f:
        return f.read()


def section(text, title):
    """The roff source of one .SH section."""
    match = re.search(r"^\.SH " + re.escape(title) + r"\n(.*?)(?=^\.SH |\Z)", text, re.S | re.M)
    return match.group(1) if match else ""


class ManualPages(unittest.TestCase):
    @unittest.skipUnless(shutil.which("groff"), "groff missing")
    def test_groff_with_all_warnings_is_silent(self):
        for page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                done = subprocess.run(["groff", "-ww", "-z", "-man", page],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))

    @unittest.skipUnless(shutil.which("man"), "man missing")
    def test_man_renders_every_page_cleanly(self):
        for page, width in ((page, width) for page in PAGES for width in ("60", "80")):
            env = dict(os.environ, MANWIDTH=width, MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
            with self.subTest(page=os.path.basename(page), width=width):
                done = subprocess.run(["man", "--warnings", "-l", page], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                text = done.stdout.decode()
                for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES"):
                    self.assertRegex(text, r"(?m)^" + heading + "$")

    def test_every_switch_has_its_entry(self):
        switches = section(source("tx.1"), "SWITCHES")
        tags = re.findall(r"^\.TP\n\.B[IR]? /(.)", switches, re.M)
        self.assertEqual(sorted(set(tags)), sorted("abcdefgilmnprstuwx*#?)"))

    def test_exit_status_lists_the_codes_tx_returns(self):
        exits = section(source("tx.1"), "EXIT STATUS")
        for code in ("0", "1", "203", "255", "2", "3", "5", "101", "152", "160", "161", "162"):
            self.assertRegex(exits, r"(?m)(^\.B %s$|^%s \w)" % (code, code), code)

    @unittest.skipUnless(os.path.isfile(TX) and os.path.isfile(TX_DEFAULTS), "tx or tx-defaults not built")
    def test_every_field_that_show_prints_is_documented(self):
        shown = subprocess.run([TX_DEFAULTS, "show", TX], stdout=subprocess.PIPE, timeout=60)
        names = [line.split("=")[0] for line in shown.stdout.decode().splitlines()]
        self.assertEqual(len(names), 19)
        fields = section(source("tx-defaults.1"), "FIELDS")
        for name in names:
            self.assertIn(name, fields)


if __name__ == "__main__":
    unittest.main()
