"""tx-defaults on copies of the built tx: show, set, and every refusal."""
import os
import shutil
import stat
import subprocess
import unittest

from txrun import TX, TreeCase, make_tree, run_tx

TX_DEFAULTS = os.environ.get("TX_DEFAULTS") or os.path.join(os.path.dirname(TX), "tx-defaults")

STORED_DEFAULTS = {
    "SubdirsAlso": "1", "EveryName": "0", "ArchiveNamesOnly": "0", "NamesOnly": "0",
    "GlobalSearch": "1", "SkipArchives": "0", "WideDisplay": "0", "TotalsOnly": "0",
    "FullStatistics": "0", "AllDirectories": "1", "BeautifulView": "1", "HandleExe": "1",
    "ClusterSize": "0", "StartDir": "\\", "Drives": "CDE",
    "DateFrom": "0", "DateTo": "2147483647", "SizeFrom": "0", "SizeTo": "2147483647",
}


def packed_date(month, day, year):
    """The value /d stores for mmddyy: fields as typed, time 00:00:00."""
    full = year + 1900
    while full < 1980:
        full += 100
    return ((full - 1980) * 512 + month * 32 + day) << 16


def tool(*args, env=None):
    return subprocess.run([TX_DEFAULTS] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, timeout=60)


def fields_of(output):
    """Field -> value text from show's FIELD=VALUE lines."""
    result = {}
    for line in output.decode().splitlines():
        name, _, value = line.partition("=")
        result[name] = value
    return result


def help_marks(console):
    """Switch letter -> mark ('+' or '-') as the help screen shows them."""
    marks = {}
    text = console.decode("latin-1")
    for letter in "abefgnpsuwx*":
        at = text.find("  /" + letter + " ")
        if at >= 0:
            marks[letter] = text[at + 5]
    return marks


@unittest.skipUnless(os.path.isfile(TX) and os.path.isfile(TX_DEFAULTS), "tx or tx-defaults not built")
class DefaultsEditor(TreeCase):
    def setUp(self):
        super().setUp()
        self.binary = self.path("tx")
        shutil.copy2(TX, self.binary)

    def show(self, binary=None):
        done = tool("show", binary or self.binary)
        self.assertEqual(done.returncode, 0, done.stderr)
        return fields_of(done.stdout)

    def read(self):
        with open(self.binary, "rb") as f:
            return f.read()

    def test_show_on_a_fresh_build_lists_the_stored_defaults(self):
        self.assertEqual(self.show(), STORED_DEFAULTS)
        self.assertEqual(list(self.show()), list(STORED_DEFAULTS), "fields in block order")

    def test_show_without_binary_finds_tx_beside_it_or_on_path(self):
        beside = self.path("beside")
        os.mkdir(beside)
        shutil.copy2(TX_DEFAULTS, beside)
        shutil.copy2(TX, beside)
        self.assertEqual(tool("set", os.path.join(beside, "tx"), "Drives=Q").returncode, 0)
        done = subprocess.run([os.path.join(beside, "tx-defaults"), "show"], stdout=subprocess.PIPE,
                              env=dict(os.environ, PATH="/nonexistent"), timeout=60)
        self.assertEqual(fields_of(done.stdout)["Drives"], "Q")

        alone, onpath = self.path("alone"), self.path("onpath")
        os.mkdir(alone)
        os.mkdir(onpath)
        shutil.copy2(TX_DEFAULTS, alone)
        shutil.copy2(TX, onpath)
        self.assertEqual(tool("set", os.path.join(onpath, "tx"), "Drives=P").returncode, 0)
        done = subprocess.run([os.path.join(alone, "tx-defaults"), "show"], stdout=subprocess.PIPE,
                              env=dict(os.environ, PATH="/nonexistent:" + onpath), timeout=60)
        self.assertEqual(fields_of(done.stdout)["Drives"], "P")

        done = subprocess.run([os.path.join(alone, "tx-defaults"), "show"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=dict(os.environ, PATH="/nonexistent"), timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"no tx", done.stderr)

    def test_set_then_show_round_trips_every_field(self):
        original = self.read()
        start_dir = "C:\\" + "D" * 61  # full capacity of 64
        changes = {
            "SubdirsAlso": "0", "EveryName": "1", "ArchiveNamesOnly": "1", "NamesOnly": "1",
            "GlobalSearch": "0", "SkipArchives": "1", "WideDisplay": "1", "TotalsOnly": "1",
            "FullStatistics": "1", "AllDirectories": "0", "BeautifulView": "0", "HandleExe": "0",
            "ClusterSize": "65535", "StartDir": start_dir, "Drives": "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
            "DateFrom": "022992", "DateTo": "123179", "SizeFrom": "2147483647", "SizeTo": "0",
        }
        done = tool("set", self.binary, *(f"{k}={v}" for k, v in changes.items()))
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = self.show()
        expected = dict(changes)
        # 29 Feb 1992; 31 Dec 2079 packs past bit 31, as /d-123179 does.
        expected["DateFrom"] = "022992 (packed 0x%08X)" % packed_date(2, 29, 92)
        expected["DateTo"] = "123179 (packed 0x%08X)" % packed_date(12, 31, 79)
        self.assertEqual(shown, expected)
        self.assertEqual(len(self.read()), len(original))

        # Putting the stored values back gives the fresh build byte for byte.
        restore = dict(STORED_DEFAULTS, DateTo="max", SizeTo="max")
        done = tool("set", self.binary, *(f"{k}={v}" for k, v in restore.items()))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read(), original)

    def test_values_are_read_as_the_command_line_reads_them(self):
        done = tool("set", self.binary, "drives=cd", "StartDir=c:\\work", "DateFrom=010193",
                    "DateTo=123199", "SizeTo=max")
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = self.show()
        self.assertEqual(shown["Drives"], "CD")
        self.assertEqual(shown["StartDir"], "C:\\WORK")
        self.assertEqual(shown["DateFrom"], "010193 (packed 0x1A210000)")
        self.assertEqual(shown["DateTo"], "123199 (packed 0x279F0000)")
        self.assertEqual(shown["SizeTo"], "2147483647")
        done = tool("set", self.binary, "StartDir=")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.show()["StartDir"], "")

    def test_a_changed_binary_shows_and_uses_its_new_defaults(self):
        done = tool("set", self.binary, "SubdirsAlso=0", "EveryName=1", "NamesOnly=1", "WideDisplay=1",
                    "FullStatistics=1", "BeautifulView=0", "HandleExe=0", "AllDirectories=0", "Drives=CD")
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = run_tx(["/?"], tx=self.binary)
        self.assertEqual(shown.code, 0)
        self.assertEqual(help_marks(shown.console), {
            "a": "-", "b": "-", "e": "+", "f": "+", "g": "+", "n": "+",
            "p": "-", "s": "-", "u": "-", "w": "+", "x": "-", "*": "-"})
        self.assertIn(b"Look drives: CD          ", shown.console)

        # With no switch, the search itself follows the stored values: no
        # descent, bare names, drive C only.
        tool("set", self.binary, "EveryName=0", "WideDisplay=0", "FullStatistics=0", "Drives=C")
        tree = make_tree(self.path("drive"), {"A.DOC": b"a", "SUB/B.DOC": b"b"})
        found = run_tx(["*.DOC"], drives={"C": tree}, tx=self.binary)
        self.assertEqual(found.code, 0, found.console)
        self.assertEqual(found.out, b"C:\\A.DOC\r\n")

    def test_every_refusal_leaves_the_binary_byte_for_byte_unchanged(self):
        os.chmod(self.binary, 0o755)
        original = self.read()
        refused = [
            ["SubdirsAlso=2"], ["HandleExe="], ["EveryName=+"], ["Nonsense=1"], ["SubdirsAlso"],
            ["StartDir=" + "X" * 65], ["Drives=" + "C" * 27], ["StartDir=C:\\MY DOCS"], ["Drives=C\tD"],
            ["ClusterSize=65536"], ["ClusterSize=-1"], ["ClusterSize=4k"],
            ["SizeFrom=-1"], ["SizeTo=2147483648"], ["SizeTo=99999999999"], ["SizeFrom=12K"],
            ["DateFrom=023093"], ["DateFrom=130193"], ["DateFrom=000093"], ["DateFrom=01019"],
            ["DateFrom=0101930"], ["DateTo=311291"], ["DateTo=maximum"], ["DateFrom=-1"],
            # values each of which makes tx find nothing
            ["Drives="], ["Drives=1"], ["Drives=C:"], ["DateTo=min"], ["DateTo=0"],
            # one bad value spoils the whole request, also the good ones before it
            ["SubdirsAlso=0", "Drives=CD", "SizeTo=-5"],
            ["Drives=C", "drives=D"],
        ]
        for assignments in refused:
            with self.subTest(assignments=assignments):
                done = tool("set", self.binary, *assignments)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(b"nothing written", done.stderr)
                self.assertEqual(self.read(), original)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["tx"], "no temporary file left behind")
        # The refusal names the field and what it takes.
        for assignment, rule in [("Drives=1", "the drives are 1 to 26 letters A to Z"),
                                 ("DateTo=min", "the last date is mmddyy (a real day of 1980 to 2079) or max")]:
            self.assertIn(f"'{assignment}': {rule}".encode(), tool("set", self.binary, assignment).stderr)

    def test_binaries_without_exactly_one_block_are_refused(self):
        no_block = self.path("other")
        shutil.copy2(TX_DEFAULTS, no_block)  # its own image holds no block
        two_blocks = self.path("twice")
        with open(two_blocks, "wb") as f:
            f.write(self.read() + self.read())
        for binary, reason in ((no_block, b"no defaults block"), (two_blocks, b"2 defaults blocks")):
            with self.subTest(binary=os.path.basename(binary)):
                with open(binary, "rb") as f:
                    before = f.read()
                for args in (["show", binary], ["set", binary, "Drives=C"]):
                    done = tool(*args)
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(reason, done.stderr)
                with open(binary, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_set_keeps_the_mode_and_changes_the_file_behind_a_link(self):
        os.chmod(self.binary, 0o750)
        link = self.path("link-to-tx")
        os.symlink(self.binary, link)
        done = tool("set", link, "Drives=Z")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(stat.S_IMODE(os.stat(self.binary).st_mode), 0o750)
        self.assertEqual(self.show()["Drives"], "Z")
        self.assertEqual(run_tx(["/?"], tx=self.binary).code, 0)

    def test_wrong_usage(self):
        for args in ([], ["set", self.binary], ["show", self.binary, "extra"], ["frobnicate"]):
            with self.subTest(args=args):
                self.assertEqual(tool(*args).returncode, 2)


if __name__ == "__main__":
    unittest.main()
