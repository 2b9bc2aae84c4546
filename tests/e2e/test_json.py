"""tx --json: one JSON record per matching file or archive entry on standard
output and nothing else there; every field of every kind against the table
of the same tree, the schema of docs/, names in several code pages, host
names that are no UTF-8, disk images, and the console's messages as records."""
import base64
import json
import os
import subprocess
import unittest
import zipfile
import zlib

from fixtures.dos_bytes import crc16
from fixtures import MONTHS, ace, block, needs, pak, rar, run, sfx, sit, table_line, tpz, zoo
from txrun import TreeCase, make_tree, run_tx, set_time

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "docs", "tx-json.schema.json")
FAIL_READS = os.path.join(os.environ.get("TX_BUILD_DIR", ""), "tests", "faults", "libtx_fail_reads.so")
WHEN = "1996-08-14 09:05:00"


def validator():
    import jsonschema
    with open(SCHEMA) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def records(result):
    """The records of a run: every line of standard output is one."""
    return [json.loads(line) for line in result.out.decode("utf-8").split("\r\n") if line]


def shown_date(time):
    """'1996-08-14T09:05:00+02:00' as the listings show its date and time."""
    y, mo, d = int(time[0:4]), int(time[5:7]), int(time[8:10])
    return f"{MONTHS[mo - 1]} {d:2d} {y % 100:2d}", time[11:16]


def table_of(record):
    """The table line of an entry record."""
    stamp = record["time"][:16].replace("T", " ") if record["time"] else None
    return table_line(record["name"], record["method"].ljust(5), record["size"], record["packed"], stamp)


def beautiful_of(record):
    """The beautiful line (the stored default) of a file record."""
    date, time = shown_date(record["time"])
    directory = record["path"][:record["path"].rindex("\\") + 1]
    return f"{record['name']:<12} {record['size']:>8}  {date}  {time}  {directory}"


@needs("zip", "arj", "lha", "arc", "7z", "tar", "gcab")
class EveryKind(TreeCase):
    """A tree with an archive of every kind, by the real archivers where
    Debian has them, else by the generators of fixtures/."""

    DATA = b"Read me first.\r\n" * 3

    def setUp(self):
        super().setUp()
        self.root = make_tree(self.path("c"), {"README.TXT": self.DATA, "Long File Name.doc": b"long",
                                               "DOCS/NOTES.DOC": b"notes" * 9})
        work = self.path("work")
        make_tree(work, {"README.TXT": self.DATA, "SUB/NOTES.DOC": b"notes" * 9})
        for rel in ("README.TXT", "SUB/NOTES.DOC"):
            set_time(os.path.join(work, rel), WHEN)
        c = self.root
        run(["zip", "-q", "-X", os.path.join(c, "A.ZIP"), "README.TXT", "SUB/NOTES.DOC"], cwd=work)
        run(["arj", "a", "-y", os.path.join(c, "A.ARJ"), "README.TXT"], cwd=work)
        run(["lha", "aq", os.path.join(c, "A.LZH"), "README.TXT", "SUB/NOTES.DOC"], cwd=work)
        run(["arc", "a", os.path.join(c, "A.ARC"), "README.TXT"], cwd=work)
        run(["7z", "a", "-bd", os.path.join(c, "A.7Z"), "README.TXT", "SUB/NOTES.DOC"], cwd=work)
        run(["tar", "cf", os.path.join(c, "A.TAR"), "README.TXT", "SUB/NOTES.DOC"], cwd=work)
        run(["gcab", "-c", os.path.join(c, "A.CAB"), "README.TXT", "SUB/NOTES.DOC"], cwd=work)
        with open(os.path.join(c, "A.ZIP"), "rb") as f:
            zip_bytes = f.read()
        generated = {"A.RAR": rar.default(), "B.RAR": rar.default5(), "A.ACE": ace.default(),
                     "A.ZOO": zoo.default(), "A.PAK": pak.default(), "A.SIT": sit.default(),
                     "A.TPZ": tpz.default(), "SETUP.EXE": sfx.zip_sfx(zip_bytes),
                     "BAD.ZIP": b"PK\x03\x04 and nothing a header holds"}
        for name, data in generated.items():
            with open(os.path.join(c, name), "wb") as f:
                f.write(data)

    def tx(self, *args, env=None):
        return run_tx(list(args) + ["/lC"], drives={"C": self.root}, env=env)

    def test_every_field_agrees_with_the_table_of_the_same_tree(self):
        table = self.tx("*.*")
        listed = self.tx("--json", "*.*")
        self.assertEqual(listed.code, table.code)
        got = records(listed)
        check = validator()
        for record in got:
            self.assertEqual([e.message for e in check.iter_errors(record)], [], record)

        entries = [r for r in got if r["type"] == "entry"]
        self.assertEqual({r["kind"] for r in entries},
                         {"ZIP", "ARJ", "LZH", "ARC", "RAR", "ACE", "ZOO", "SIT", "TPZ", "7Z", "TAR", "CAB"})  # PAK is ARC's
        archives = sorted({r["path"][:-len(r["name"]) - 1] for r in entries})
        self.assertIn("C:\\SETUP.EXE", archives)
        for archive in archives:
            mine = [r for r in entries if r["path"] == archive + "\\" + r["name"]]
            self.assertEqual([table_of(r) for r in mine], block(table, "Archive " + archive)[2:], archive)
            for r in mine:
                self.assertEqual(r["host_path"], os.path.join(self.root, archive[3:]))
                self.assertEqual(r["chain"], [r["name"]])

        files = [r for r in got if r["type"] == "file"]
        beautiful = [line for line in table.lines() if line.endswith(("C:\\", "C:\\DOCS\\"))]
        self.assertEqual([beautiful_of(r) for r in files], beautiful)
        hosts = {r["name"]: r["host_path"] for r in files}
        self.assertEqual(hosts["LONGFI~1.DOC"], os.path.join(self.root, "Long File Name.doc"))
        self.assertEqual(hosts["NOTES.DOC"], os.path.join(self.root, "DOCS", "NOTES.DOC"))
        self.assertTrue(all(r["attributes"] == 0x20 and r["chain"] == [] for r in files))

        self.assertIn({"type": "damaged", "path": "C:\\BAD.ZIP"}, got)
        self.assertNotIn(b"Damaged archive", listed.console)
        self.assertEqual(len(got), len(entries) + len(files) + 1)

    def test_the_stored_crc_of_every_kind_that_stores_one(self):
        readme = {r["kind"]: r["crc"] for r in records(self.tx("--json", "README.TXT"))
                  if r["type"] == "entry" and r["path"] != "C:\\SETUP.EXE\\README.TXT"}
        crc32 = f"{zlib.crc32(self.DATA):08x}"
        self.assertEqual(readme["ZIP"], crc32)
        self.assertEqual(readme["ARJ"], crc32)
        self.assertEqual(readme["LZH"], f"{crc16(self.DATA):04x}")
        self.assertEqual(readme["ARC"], f"{crc16(self.DATA):04x}")
        for kind in ("RAR", "ACE"):
            self.assertRegex(readme[kind], "^[0-9a-f]{8}$", kind)
        for kind in ("SIT", "TPZ", "ZOO"):
            if kind in readme:
                self.assertIsNone(readme[kind], kind)

    def test_times_carry_the_local_offset_of_their_date(self):
        got = records(self.tx("--json", "README.TXT", env={"TZ": "Europe/Berlin"}))
        zipped = next(r for r in got if r["path"] == "C:\\A.ZIP\\README.TXT")
        # The DOS time zip stored is the local time of a summer day.
        self.assertEqual(zipped["time"][19:], "+02:00")
        winter = next(r for r in got if r["path"] == "C:\\A.RAR\\README.TXT")
        self.assertEqual(winter["time"], "1995-03-01T08:00:00+01:00")

    def test_nothing_found_writes_no_summary(self):
        result = self.tx("--json", "NOTHERE.XYZ")
        self.assertEqual(result.code, 0)
        self.assertEqual(records(result), [{"type": "damaged", "path": "C:\\BAD.ZIP"}])


class Names(TreeCase):
    def setUp(self):
        super().setUp()
        self.root = self.path("c")
        os.makedirs(self.root)

    def tx(self, *args, env=None):
        return run_tx(list(args) + ["/lC"], drives={"C": self.root}, env=env)

    @needs("zip")
    def test_names_in_the_code_page_of_the_run(self):
        # zip stores a host name that is no UTF-8 as its bytes, without the
        # flag; Python's zipfile flags every name beyond ASCII as UTF-8.
        stored = "caf\u00e9.txt".encode("cp437")  # 0x82
        work = self.path("work").encode()
        os.makedirs(work)
        with open(os.path.join(work, stored), "wb") as f:
            f.write(b"x")
        subprocess.run([b"zip", b"-q", b"-X", os.path.join(self.root, "NAMES.ZIP").encode(), stored], cwd=work,
                       check=True)
        with zipfile.ZipFile(os.path.join(self.root, "NAMES.ZIP"), "a") as z:
            z.writestr("\u65e5\u672c.txt", b"yy")
        cases = [
            # (TROVEX_CODEPAGE, the unflagged name as text, or None for no text)
            (None, "caf\u00e9.txt"),
            ("437", "caf\u00e9.txt"),
            ("850", stored.decode("cp850")),
            ("866", stored.decode("cp866")),
            ("1251", stored.decode("cp1251")),
            ("932", None),  # 0x82 begins a two-byte character the name cuts
        ]
        table = self.tx("*.TXT")
        for codepage, name in cases:
            env = {"TROVEX_CODEPAGE": codepage} if codepage else None
            got = {r["size"]: r for r in records(self.tx("--json", "*.TXT", env=env))}
            if name is None:
                self.assertNotIn("name", got[1], codepage)
                self.assertEqual(base64.b64decode(got[1]["name_bytes"]), stored, codepage)
                self.assertNotIn("path", got[1])
            else:
                self.assertEqual(got[1]["name"], name, codepage)
                self.assertEqual(got[1]["path"], "C:\\NAMES.ZIP\\" + name, codepage)
            self.assertEqual(got[2]["name"], "\u65e5\u672c.txt", codepage)
            # The DOS layouts keep the bytes as stored, whatever the code page.
            self.assertEqual(self.tx("*.TXT", env=env).out, table.out, codepage)
        self.assertIn(stored, table.out)

    def test_a_code_page_that_cannot_be_read_is_refused(self):
        for value in ("", "cp850", "99999", "437 "):
            result = self.tx("--json", "*.*", env={"TROVEX_CODEPAGE": value})
            self.assertEqual((result.code, result.out), (1, b""), value)
            self.assertEqual(result.console.decode(),
                             f'tx: TROVEX_CODEPAGE: "{value}" names no code page (a number iconv knows: '
                             "437, 850, 852, 866, 932, 1251, 1252, ...)\n")

    def test_host_names_that_are_no_utf8(self):
        raw = os.path.join(self.root.encode(), b"caf\xe9.txt")
        with open(raw, "wb") as f:
            f.write(b"abc")
        (record,) = records(self.tx("--json", "*.*"))
        self.assertEqual(record["path"], "C:\\CAF_~1.TXT")
        self.assertNotIn("host_path", record)
        self.assertEqual(base64.b64decode(record["host_path_bytes"]), raw)
        self.assertEqual([e.message for e in validator().iter_errors(record)], [])


@needs("mkfs.fat", "mcopy", "zip")
class Images(TreeCase):
    def test_the_host_file_of_a_match_inside_an_image_and_the_chain_in_it(self):
        source = make_tree(self.path("src"), {"GAMES/README.TXT": b"hello"})
        run(["zip", "-q", "-X", os.path.join(source, "GAMES", "PACK.ZIP"), "README.TXT"],
            cwd=os.path.join(source, "GAMES"))
        host = self.path("c")
        os.makedirs(host)
        image = os.path.join(host, "DISK.IMA")
        run(["mkfs.fat", "-C", image, "1440"])
        run(["mcopy", "-s", "-m", "-i", image, os.path.join(source, "GAMES"), "::/"])
        expected = [
            ("entry", "C:\\DISK.IMA\\GAMES\\PACK.ZIP\\README.TXT", ["GAMES\\PACK.ZIP", "README.TXT"]),
            ("file", "C:\\DISK.IMA\\GAMES\\README.TXT", ["GAMES\\README.TXT"]),
        ]
        entered = records(run_tx(["--json", "README.TXT", "/lC"], drives={"C": host},
                                 env={"TROVEX_IMAGES": "enter"}))
        self.assertEqual([(r["type"], r["path"], r["chain"]) for r in entered], expected)
        self.assertTrue(all(r["host_path"] == image for r in entered))
        # The image as a drive of its own: the same chains.
        drive = records(run_tx(["--json", "README.TXT", "/lD"], drives={"D": image}))
        self.assertEqual([(r["path"], r["chain"], r["host_path"]) for r in drive],
                         [("D:\\GAMES\\PACK.ZIP\\README.TXT", ["GAMES\\PACK.ZIP", "README.TXT"], image),
                          ("D:\\GAMES\\README.TXT", ["GAMES\\README.TXT"], image)])


@needs("zip", "mkfs.fat", "mcopy")
class Nested(TreeCase):
    """Archives inside archives (TROVEX_NESTED=enter): the chain of containers
    comes from the walk, so an entry name that holds backslashes is one link."""

    def setUp(self):
        super().setUp()
        work = make_tree(self.path("work"), {"README.TXT": b"hello", "A.TXT": b"a" * 500})
        run(["zip", "-q", "-X", "INNER.ZIP", "README.TXT"], cwd=work)
        run(["zip", "-q", "-X", "LOCKED.ZIP", "A.TXT"], cwd=work)
        os.makedirs(os.path.join(work, "ZIPS"))
        os.rename(os.path.join(work, "INNER.ZIP"), os.path.join(work, "ZIPS", "INNER.ZIP"))
        self.root = self.path("c")
        os.makedirs(self.root)
        self.outer = os.path.join(self.root, "OUTER.ZIP")
        run(["zip", "-q", "-X", "-0", self.outer, "ZIPS/INNER.ZIP"], cwd=work)
        run(["zip", "-q", "-X", "-0", "-P", "secret", self.outer, "LOCKED.ZIP"], cwd=work)
        # A container whose name zipfile flags as UTF-8, in the code page's
        # archive path: each link is turned by its own flag.
        with open(os.path.join(work, "ZIPS", "INNER.ZIP"), "rb") as f:
            inner = f.read()
        with zipfile.ZipFile(self.outer, "a") as z:
            z.writestr("\u65e5\u672c.ZIP", inner)

    def json(self, drive, root, *args, env=None):
        result = run_tx(["--json", *args, "/l" + drive], drives={drive: root},
                        env=dict({"TROVEX_NESTED": "enter"}, **(env or {})))
        self.assertEqual(result.code, 0)
        got = records(result)
        check = validator()
        for record in got:
            self.assertEqual([e.message for e in check.iter_errors(record)], [], record)
        return got, result

    def test_the_chain_of_containers_and_the_one_not_entered(self):
        got, result = self.json("C", self.root, "README.TXT", "*.ZIP")
        self.assertEqual([(r["type"], r.get("path"), r["host_path"], r["chain"]) for r in got if r["type"] != "file"], [
            ("entry", "C:\\OUTER.ZIP\\ZIPS\\INNER.ZIP", self.outer, ["ZIPS\\INNER.ZIP"]),
            ("entry", "C:\\OUTER.ZIP\\LOCKED.ZIP", self.outer, ["LOCKED.ZIP"]),
            ("entry", "C:\\OUTER.ZIP\\\u65e5\u672c.ZIP", self.outer, ["\u65e5\u672c.ZIP"]),
            ("entry", "C:\\OUTER.ZIP\\ZIPS\\INNER.ZIP\\README.TXT", self.outer, ["ZIPS\\INNER.ZIP", "README.TXT"]),
            ("not entered", "C:\\OUTER.ZIP\\LOCKED.ZIP", self.outer, ["LOCKED.ZIP"]),
            ("entry", "C:\\OUTER.ZIP\\\u65e5\u672c.ZIP\\README.TXT", self.outer, ["\u65e5\u672c.ZIP", "README.TXT"]),
        ])
        self.assertEqual(next(r for r in got if r["type"] == "not entered")["reason"], "encrypted")
        # The record in place of the console's line.
        self.assertNotIn(b"Not entered", result.console)

    def test_an_archive_inside_an_image_has_the_image_as_its_host_file(self):
        image = os.path.join(self.path("d"), "DISK.IMA")
        os.makedirs(os.path.dirname(image))
        run(["mkfs.fat", "-C", image, "1440"])
        run(["mcopy", "-m", "-i", image, self.outer, "::/OUTER.ZIP"])
        chains = [(r["type"], r["path"], r["chain"]) for r in self.json("D", os.path.dirname(image), "README.TXT",
                                                               env={"TROVEX_IMAGES": "enter"})[0]
                  if r["host_path"] == image]
        self.assertEqual(chains, [
            ("entry", "D:\\DISK.IMA\\OUTER.ZIP\\ZIPS\\INNER.ZIP\\README.TXT",
             ["OUTER.ZIP", "ZIPS\\INNER.ZIP", "README.TXT"]),
            ("not entered", "D:\\DISK.IMA\\OUTER.ZIP\\LOCKED.ZIP", ["OUTER.ZIP", "LOCKED.ZIP"]),
            ("entry", "D:\\DISK.IMA\\OUTER.ZIP\\\u65e5\u672c.ZIP\\README.TXT",
             ["OUTER.ZIP", "\u65e5\u672c.ZIP", "README.TXT"]),
        ])

    def test_a_file_on_an_image_held_in_an_archive(self):
        # HELD.ZIP holds DISK.IMA, whose SUB holds F.TXT and Y.ZIP (with Z.TXT).
        work = make_tree(self.path("held"), {"SUB/F.TXT": b"f", "Z.TXT": b"zz"})
        run(["zip", "-q", "-X", os.path.join("SUB", "Y.ZIP"), "Z.TXT"], cwd=work)
        run(["mkfs.fat", "-C", os.path.join(work, "DISK.IMA"), "1440"])
        run(["mcopy", "-s", "-i", os.path.join(work, "DISK.IMA"), os.path.join(work, "SUB"), "::/"])
        held = os.path.join(self.root, "HELD.ZIP")
        run(["zip", "-q", "-X", held, "DISK.IMA"], cwd=work)
        got = [(r["type"], r["path"], r["host_path"], r["chain"]) for r in self.json("C", self.root, "*.TXT")[0]
               if "HELD.ZIP" in r["path"]]
        self.assertEqual(got, [
            ("entry", "C:\\HELD.ZIP\\DISK.IMA\\SUB\\Y.ZIP\\Z.TXT", held, ["DISK.IMA", "SUB\\Y.ZIP", "Z.TXT"]),
            ("file", "C:\\HELD.ZIP\\DISK.IMA\\SUB\\F.TXT", held, ["DISK.IMA", "SUB\\F.TXT"]),
        ])



@unittest.skipUnless(os.path.exists(FAIL_READS), "the preloaded library that fails reads is not built")
class ReadFailures(TreeCase):
    def test_a_failed_read_is_a_record_and_keeps_its_exit_code(self):
        root = make_tree(self.path("c"), {"BAD/B.DOC": 2, "GOOD/A.DOC": 4})
        env = {"LD_PRELOAD": FAIL_READS, "TX_FAIL_CALL": "getdents", "TX_FAIL_NAME": "BAD", "TX_FAIL_AFTER": "0",
               "TX_FAIL_ERRNO": "5", "TROVEX_READ_AHEAD": "never",
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        result = run_tx(["--json", "*.DOC", "/lC"], drives={"C": root}, env=env)
        self.assertEqual(result.code, 161)
        got = records(result)
        self.assertEqual([(r["type"], r["path"]) for r in got], [("read error", "C:\\BAD"), ("file", "C:\\GOOD\\A.DOC")])
        self.assertEqual(got[0]["error"], 161)
        self.assertNotIn(b"Error 161", result.console)
        self.assertEqual([e.message for e in validator().iter_errors(got[0])], [])


if __name__ == "__main__":
    unittest.main()
