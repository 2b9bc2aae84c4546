"""The help and settings screens and the parser's messages, byte for byte.

Everything here goes to the console (standard error under setsid), after the
banner's line; standard output stays empty, even though it is redirected.
"""
import os
import re
import unittest

import txrun
from txrun import TreeCase, run_tx

BANNER = b"Trovex 1.0 - finds files on disks and inside archives"
USAGE = "Usage: TX [Mask*.*] [*Mask*] [/Parameter(s)] [-Parameter(s)]"
DESCRIPTION = [
    "TX looks all over the disks through archives created by Arj, PkZip, Lha,",
    "LhArc, PkArc/PkPak, Arc, Zoo, StuffIt and Tpz for the specified masks.",
    'Exemples: TX *.DOC >MyFile.lst     Result is in "MYFILE.LST"',
    "          TX *.DOC /gmFREE*.ZIP    Only looks in FREE*.ZIP archives",
    "          TX *.DOC /rC:\\UTIL       Start searching in C:\\Util",
    "          TX -cgmDOC.ZIP -tC       Shows true size after unpacking on C:",
]

# The stored defaults, as the marks show them.
DEFAULT_FLAGS = dict(a=0, b=1, e=0, f=0, g=1, n=0, p=0, s=1, u=0, w=0, x=1, star=1)

# The help screen with the stored defaults, written out whole.
DEFAULT_HELP = (
    "Usage: TX [Mask*.*] [*Mask*] [/Parameter(s)] [-Parameter(s)]\r\n"
    "\r\n"
    "  /a -  Archive names only          /b +  Beautiful vue\r\n"
    "  /c    Current directory only      /d... Date (/d+311291 /d=010191)\r\n"
    "  /e -  Every name written          /f -  Full statistics         \r\n"
    "  /g +  Global search               /i... sIze (/i+1024 /i-2048)  \r\n"
    "  /l... Look drives: CDE            /m... Mask for archives: *.*              \r\n"
    "  /n -  Names only\r\n"
    "  /p -  skiP archives               /r... staRting at directory\r\n"
    "  /s +  Subdirs also                /t... True size on disk\r\n"
    "  /u -  show only totals            /w -  Wide display       \r\n"
    "  /x +  handle EXE files            /* +  all directories\r\n"
    "\r\n"
    "TX looks all over the disks through archives created by Arj, PkZip, Lha,\r\n"
    "LhArc, PkArc/PkPak, Arc, Zoo, StuffIt and Tpz for the specified masks.\r\n"
    'Exemples: TX *.DOC >MyFile.lst     Result is in "MYFILE.LST"\r\n'
    "          TX *.DOC /gmFREE*.ZIP    Only looks in FREE*.ZIP archives\r\n"
    "          TX *.DOC /rC:\\UTIL       Start searching in C:\\Util\r\n"
    "          TX -cgmDOC.ZIP -tC       Shows true size after unpacking on C:\r\n"
).encode("latin-1")


def fit(text, width):
    return text[:width].ljust(width)


def option_lines(drives="CDE", archive_mask="*.*", marks="-+", **changed):
    f = dict(DEFAULT_FLAGS, **changed)

    def m(k):
        return marks[f[k]]

    return [
        "  /a " + m("a") + "  Archive names only        " + "  /b " + m("b") + "  Beautiful vue",
        "  /c    Current directory only    " + "  /d... Date (/d+311291 /d=010191)",
        "  /e " + m("e") + "  Every name written        " + "  /f " + m("f") + "  Full statistics         ",
        "  /g " + m("g") + "  Global search             " + "  /i... sIze (/i+1024 /i-2048)  ",
        "  /l... Look drives: " + fit(drives, 12) + " " + "  /m... Mask for archives: " + fit(archive_mask, 16) + " ",
        "  /n " + m("n") + "  Names only",
        "  /p " + m("p") + "  skiP archives             " + "  /r... staRting at directory",
        "  /s " + m("s") + "  Subdirs also              " + "  /t... True size on disk",
        "  /u " + m("u") + "  show only totals          " + "  /w " + m("w") + "  Wide display       ",
        "  /x " + m("x") + "  handle EXE files          " + "  /* " + m("star") + "  all directories",
    ]


def crlf_lines(lines):
    return "".join(line + "\r\n" for line in lines)


def help_screen(messages=(), **options):
    text = crlf_lines(list(messages) + [USAGE, ""] + option_lines(**options) + [""] + DESCRIPTION)
    return text.encode("latin-1")


def settings_screen(masks, messages=(), **options):
    text = crlf_lines(list(messages) + option_lines(**options)) + "Mask(s):            "
    for mask in masks:
        text += "\xaf" + fit(mask, 16) + "\xae  "
    return text.encode("latin-1")


class ScreenCase(TreeCase):
    def setUp(self):
        super().setUp()
        os.makedirs(self.path("c"))
        os.makedirs(self.path("d"))

    def tx(self, *args):
        """Runs tx with drive C current; gives exit code and console text after the banner."""
        run = run_tx(list(args), drives={"C": self.path("c"), "D": self.path("d")}, cwd=self.path("c"))
        self.assertEqual(run.out, b"", "nothing may reach standard output")
        banner_end = run.console.find(b"\r\n")
        self.assertGreaterEqual(banner_end, 0, run.console)
        return run.code, run.console[banner_end + 2:]

    def assertScreen(self, args, expected, code=0):
        got_code, console = self.tx(*args)
        self.assertEqual(console, expected, args)
        self.assertEqual(got_code, code, args)


class HelpScreenTest(ScreenCase):
    def test_default_help_screen(self):
        for args in (["/?"], ["?"], ["-?"], ["?anything", "*.DOC"], ["/w?w"]):
            self.assertScreen(args, DEFAULT_HELP)

    def test_settings_screen(self):
        self.assertScreen(["/)"], settings_screen(["*"]))
        self.assertEqual(settings_screen(["*"])[-20:], b"\xaf*" + b" " * 15 + b"\xae  ")
        # Both asked for: the settings screen wins, without the usage line.
        self.assertScreen(["/?)"], settings_screen(["*"]))
        self.assertScreen(["/?", "-)"], settings_screen(["*"]))

    def test_marks_follow_the_switches(self):
        cases = [
            (["/s", "/?"], dict(s=0)),
            (["/s/s", "/?"], dict(s=1)),
            (["/S-", "/?"], dict(s=0)),
            (["-s-", "/s+", "/?"], dict(s=1)),
            (["/sn", "/?"], dict(s=0, n=1)),
            (["/b-e+f+g-n+w+x-*-", "/?"], dict(b=0, e=1, f=1, g=0, n=1, w=1, x=0, star=0)),
            (["/t", "/?"], dict()),
            (["/t5", "/?"], dict(f=1)),
            (["/t0", "/?"], dict(f=1)),
            (["/u", "/?"], dict(u=1, f=1, b=0)),
            (["/a", "/?"], dict(a=1, e=1, g=0)),
            (["/mFREE*.ZIP", "/?"], dict(archive_mask="FREE*.ZIP", star=0)),
            (["/m*", "/?"], dict(star=0)),
            (["/mLONGARCHIVE.ZIP", "/?"], dict(archive_mask="LONGARCH.ZIP", star=0)),
            (["/mD:\\ARC\\X.ZIP", "/?"], dict(archive_mask="X.ZIP", star=0, drives="D")),
            (["-cgmDOC.ZIP", "/?"], dict(s=0, g=0, drives="C", archive_mask="DOC.ZIP")),
            (["/rC:\\UTIL", "/c", "/?"], dict(s=0, drives="C")),
            (["/rD:\\UTIL", "/?"], dict(drives="D")),
            (["/l0", "/?"], dict(drives="C")),
            (["/lcd", "/?"], dict(drives="CD")),
            (["/l", "/?"], dict()),
            (["/lABCDEFGHIJKLMNOPQRST", "/?"], dict(drives="ABCDEFGHIJKL")),
            (["free", "/p", "/*-", "/?"], dict(p=1, star=0, archive_mask="FREE*.*")),
        ]
        for args, options in cases:
            with self.subTest(args=args):
                self.assertScreen(args, help_screen(**options))

    def test_masks_on_the_settings_screen(self):
        self.assertScreen(
            ["free", "a**b.doc", "DOC.", "C:\\DOC\\*.DOC", "C:", "*.**", "/)"],
            settings_screen(["FREE*", "A*B.DOC", "DOC.", "*.DOC", "*", "*.**"]))
        # A mask longer than 16 characters is shown cut to 16.
        self.assertScreen(["ABCDEFGHIJKLMNOPQRST.UVW", "/)"], settings_screen(["ABCDEFGHIJKLMNOP"]))
        self.assertScreen(["free", "/p", "/*-", "/)"],
                          settings_screen(["FREE*"], p=1, star=0, archive_mask="FREE*.*"))

    def test_more_than_twenty_masks(self):
        masks = ["M%d" % k for k in range(1, 23)]
        warning = "WARNING: only 20 will be used !"
        self.assertScreen(masks + ["/)"],
                          settings_screen([m + "*" for m in masks[:20]], messages=[warning, warning]))


class ParserMessageTest(ScreenCase):
    def test_syntax_messages_then_the_screen(self):
        cases = [
            (["/dx", "/?"], ["/D incorrect syntax"], dict(x=0)),
            (["/d", "/?"], ["/D incorrect syntax"], dict()),
            (["/iw", "/?"], ["/I incorrect syntax"], dict(w=1)),
            (["/i", "/d", "/?"], ["/I incorrect syntax", "/D incorrect syntax"], dict()),
            (["/d+0101", "/?"], ["/D invalid date (mmddyy)"], dict()),
            (["/d-1w", "/?"], ["/D invalid date (mmddyy)"], dict(w=1)),
            (["/d+311291", "/d-", "/i+12k", "/?"], [], dict()),
        ]
        for args, messages, options in cases:
            with self.subTest(args=args):
                self.assertScreen(args, help_screen(messages=messages, **options))

    def test_stupid_request_stops_with_code_1(self):
        message = b"What a stupid request ! Try option /)\r\n"
        self.assertScreen(["/a", "/p"], message, code=1)
        self.assertScreen(["/g-p"], message, code=1)
        self.assertScreen(["*.DOC", "/g-", "-p"], message, code=1)

    def test_help_wins_over_a_stupid_request(self):
        self.assertScreen(["/a", "/p", "/?"],
                          help_screen(messages=["What a stupid request ! Try option /)"],
                                      a=1, e=1, g=0, p=1))
        self.assertScreen(["/a", "/p", "/)"],
                          settings_screen(["*"], messages=["What a stupid request ! Try option /)"],
                                          a=1, e=1, g=0, p=1))


class PatchedDefaultsTest(ScreenCase):
    """The defaults come from the block marked "Config:" in the program image."""

    def test_help_screen_shows_the_patched_defaults(self):
        with open(txrun.TX, "rb") as f:
            image = bytearray(f.read())
        at = image.find(b"\x07Config:")
        self.assertGreaterEqual(at, 0, "no defaults block in the image")
        self.assertEqual(image.find(b"\x07Config:", at + 1), -1, "two defaults blocks")
        image[at + 8] = 0                    # SubdirsAlso
        image[at + 88:at + 90] = b"\x01C"    # Drives: count 1, "C"
        image[at + 186:at + 188] = b"ny"     # FlagMarks: off, on
        patched = self.path("tx")
        with open(patched, "wb") as f:
            f.write(image)
        os.chmod(patched, 0o755)
        run = run_tx(["/?"], drives={"C": self.path("c")}, cwd=self.path("c"), tx=patched)
        self.assertEqual(run.out, b"")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.console[run.console.find(b"\r\n") + 2:],
                         help_screen(s=0, drives="C", marks="ny"))


class LinuxOptionsTest(ScreenCase):
    """--help and --version answer on standard output; nothing else changes."""

    def run_in_c(self, *args):
        return run_tx(list(args), drives={"C": self.path("c")}, cwd=self.path("c"))

    def test_help_on_standard_output_with_the_stored_defaults(self):
        for args in (["--help"], ["*.DOC", "/s", "/mX.ZIP", "--help", "/?"]):
            with self.subTest(args=args):
                run = self.run_in_c(*args)
                self.assertEqual(run.out, BANNER + b"\r\n" + DEFAULT_HELP)
                self.assertEqual(run.console, b"", "the console stays silent")
                self.assertEqual(run.code, 0)

    def test_version_is_one_line(self):
        with open(os.path.join(txrun.HERE, "..", "..", "CMakeLists.txt")) as f:
            version = re.search(r"project\(trovex VERSION (\S+)", f.read()).group(1)
        run = self.run_in_c("--version")
        self.assertEqual((run.out, run.console, run.code), (b"tx (Trovex) %s\r\n" % version.encode(), b"", 0))

    def test_other_spellings_stay_dos_switches(self):
        # "--HELP": no meaning for - and H, E toggles, L takes "P" as its drives.
        for word, drives in (("--HELP", "P"), ("--helpx", "PX"), ("---help", "P")):
            with self.subTest(word=word):
                self.assertScreen([word, "/?"], help_screen(e=1, drives=drives))


class DefaultHelpLayoutTest(unittest.TestCase):
    def test_builder_agrees_with_the_written_out_screen(self):
        self.assertEqual(help_screen(), DEFAULT_HELP)


if __name__ == "__main__":
    unittest.main()
