"""tx-catalog build records the drives; tx with TROVEX_CATALOG answers from
the catalog exactly as the walk of the same drives did when they were
recorded (standard output and exit code), with one console line naming the
catalog, also once the tree or the image is gone. The tree holds plain
files, ZIP, ARJ and LZH archives made by the real archivers, a damaged
archive, a FAT image on the drive (TROVEX_IMAGES=enter) and an image drive."""
import os
import shutil
import sqlite3
import subprocess
import unittest
import zipfile

from txrun import TX, TreeCase, make_tree, run_tx, set_time

TX_CATALOG = os.path.join(os.path.dirname(TX), "tx-catalog")
FAIL_READS = os.path.join(os.environ.get("TX_BUILD_DIR", ""), "tests", "faults", "libtx_fail_reads.so")
TOOLS = ("arj", "lha", "mkfs.fat", "mcopy")
UTC = dict(os.environ, TZ="UTC", MTOOLS_SKIP_CHECK="1")
WHEN = "1996-05-04 12:34:56"

# Command lines over the main layouts and the summaries.
COMMANDS = [
    ["*.*"], ["*.DOC"], ["README.*"], ["*.*", "/a"], ["*.*", "/n"], ["*.*", "/w"], ["*.*", "/u"],
    ["*.*", "/t0"], ["*.*", "/f"], ["*.*", "/b"], ["*.DOC", "/e"], ["*.*", "/d+010196"], ["*.*", "/i+1000"],
    ["*.*", "/p"], ["*.*", "/mPACK.*"], ["*.*", "/s"], ["*.*", "/rC:\\DOCS"], ["*.*", "/lCD"], ["*.*", "--json"],
    ["*.*", "/x"], ["*.*", "/a", "/f"], ["NOTHING.HERE"],
    # Masks with a literal part: the answer passes over the subtrees that hold
    # no name they may fit, the archives there counted all the same.
    ["NOTHING.HERE", "/f"], ["README.*", "/f"], ["LETTER.DOC", "/f", "/p"], ["INSTALL.DOC", "/a", "/f"],
    ["NOTES.TXT", "/f", "/x"], ["README.1ST", "NOTES.*", "/f"],
]


def run(*args, cwd=None):
    subprocess.run(list(args), cwd=cwd, env=UTC, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def tx_catalog(*args, env=None, cwd=None):
    e = dict(UTC, **(env or {}))
    return subprocess.run([TX_CATALOG, *args], env=e, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=120, start_new_session=True)


@unittest.skipUnless(os.path.exists(TX_CATALOG) and all(shutil.which(t) for t in TOOLS),
                     "tx-catalog or an archiver is missing")
class Catalog(TreeCase):
    def setUp(self):
        super().setUp()
        self.tree = make_tree(self.path("tree"), {
            "README.TXT": b"Read me.\r\n", "DOCS/LETTER.DOC": 1500, "DOCS/NOTES.TXT": 26,
            "GAMES/INSTALL.DOC": 37, "EMPTY": None, "BROKEN.ZIP": b"PK\x03\x04 cut short"})
        docs = os.path.join(self.tree, "DOCS")
        with zipfile.ZipFile(os.path.join(self.tree, "PACK.ZIP"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(zipfile.ZipInfo("SRC/MAIN.C", (1995, 1, 2, 3, 4, 6)), b"int main;" * 40)
            z.writestr(zipfile.ZipInfo("README.1ST", (1995, 1, 2, 3, 4, 6)), b"first")
        run("arj", "a", "-y", os.path.join(self.tree, "GAMES", "PACK.ARJ"), "LETTER.DOC", cwd=docs)
        run("lha", "a", os.path.join(self.tree, "GAMES", "PACK.LZH"), "NOTES.TXT", cwd=docs)
        self.image = self.path("floppy.img")
        run("mkfs.fat", "-C", self.image, "360")
        run("mcopy", "-i", self.image, os.path.join(self.tree, "PACK.ZIP"), "::DISK.ZIP")
        run("mcopy", "-i", self.image, os.path.join(self.tree, "README.TXT"), "::README.TXT")
        shutil.copy(self.image, os.path.join(self.tree, "FLOPPY.IMG"))
        for root, dirs, files in os.walk(self.tree):
            for name in dirs + files:
                set_time(os.path.join(root, name), WHEN)
        self.env = {"TROVEX_DRIVES": f"C={self.tree};D={self.image}", "TROVEX_IMAGES": "enter"}
        self.catalog = self.path("tree.db")

    def build(self, env=None):
        built = tx_catalog("build", self.catalog, env=dict(self.env, **(env or {})), cwd=self.tree)
        self.assertEqual(built.returncode, 0, built.stderr)
        return built

    def answer(self, args, env=None):
        return run_tx(args, cwd=self.tree, env=dict(self.env, TROVEX_CATALOG=self.catalog, **(env or {})))

    def assert_same_answers(self, walks, env=None):
        for args, walk in walks:
            answer = self.answer(args, env)
            self.assertEqual((answer.code, answer.text()), (walk.code, walk.text()), args)
            self.assertIn(f"Answers from the catalog {self.catalog}, recorded 0 minutes ago".encode(), answer.console)

    def test_answers_equal_the_walk_also_with_the_media_gone(self):
        walks = [(args, run_tx(args, cwd=self.tree, env=self.env)) for args in COMMANDS]
        self.assertIn(b"BROKEN.ZIP", walks[0][1].console)  # the damage line is the walk's, and the answer's
        self.build()
        self.assert_same_answers(walks)
        # The disc on the shelf: the image and the tree are gone, the answers stay.
        shutil.rmtree(self.tree)
        os.remove(self.image)
        os.makedirs(self.tree)
        self.assert_same_answers(walks)

    def test_inner_archives_recorded_with_the_walk(self):
        nested = {"TROVEX_NESTED": "enter"}
        with zipfile.ZipFile(os.path.join(self.tree, "OUTER.ZIP"), "w", zipfile.ZIP_STORED) as z:
            z.write(os.path.join(self.tree, "PACK.ZIP"), "INNER.ZIP")
            # Unpacked in memory as it is searched; its cut copy is named, not entered.
            z.write(os.path.join(self.tree, "GAMES", "PACK.ARJ"), "PACKED.ARJ", zipfile.ZIP_DEFLATED)
            z.writestr("CUT.ZIP", read_bytes(os.path.join(self.tree, "PACK.ZIP"))[:-30], zipfile.ZIP_DEFLATED)
        # A ZIP stored across two ARJ volumes: each part names it, not entered.
        parts = self.path("parts")
        os.makedirs(parts)
        with zipfile.ZipFile(os.path.join(parts, "SPLIT.ZIP"), "w", zipfile.ZIP_STORED) as z:
            z.writestr("BIG.DAT", bytes(range(256)) * 320)
        run("arj", "a", "-m0", "-v60K", "-y", os.path.join(self.tree, "VOL.ARJ"), "SPLIT.ZIP", cwd=parts)
        walks = [(args, run_tx(args, cwd=self.tree, env=dict(self.env, **nested)))
                 for args in (["*.*"], ["MAIN.C", "/a"], ["*.*", "--json"])]
        self.assertIn(b"OUTER.ZIP\\INNER.ZIP", walks[0][1].out)
        self.assertIn(b"Not entered C:\\VOL.A01\\SPLIT.ZIP (continued in another volume)", walks[0][1].console)
        self.build(nested)
        self.assert_same_answers(walks, nested)
        for args, walk in walks:
            said = [[line for line in r.console.splitlines() if line.startswith(b"Not entered")]
                    for r in (self.answer(args, nested), walk)]
            self.assertEqual(said[0], said[1], args)

    def test_info_counts_what_was_recorded(self):
        self.build()
        info = tx_catalog("info", self.catalog)
        self.assertEqual(info.returncode, 0, info.stderr)
        lines = info.stdout.decode().splitlines()
        drives = {line.split()[0]: line.split() for line in lines if line[:2] in ("C:", "D:")}
        # C: dirs (root, DOCS, EMPTY, GAMES, the image's root), files, archives (with the image's),
        # entries; D: the image alone.
        self.assertEqual(drives["C:"][1:2] + drives["C:"][4:8], ["directory", "5", "10", "5", "6"])
        self.assertEqual(drives["D:"][1:2] + drives["D:"][4:8] + drives["D:"][8:], ["image", "1", "2", "1", "2",
                                                                                   self.image])
        self.assertTrue(lines[0].startswith(f"Catalog {self.catalog}, built "), lines[0])
        with sqlite3.connect(self.catalog) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone(), ("ok",))
            self.assertEqual(db.execute("SELECT name FROM entries e JOIN archives a ON a.id = e.archive "
                                        "WHERE a.path = 'C:\\PACK.ZIP' ORDER BY seq").fetchall(),
                             [("SRC\\MAIN.C",), ("README.1ST",)])

    def test_what_cannot_be_used_is_refused(self):
        # What a build killed before its end left is removed by the next build.
        ended = subprocess.Popen(["true"])
        ended.wait()
        litter = self.catalog + f".building-{ended.pid}"
        open(litter, "wb").close()
        self.build()
        self.assertFalse(os.path.exists(litter))
        before = read_bytes(self.catalog)
        # A build that cannot write its file leaves the catalog there as it was.
        failed = tx_catalog("build", self.path("none", "tree.db"), env=self.env)
        self.assertEqual(failed.returncode, 1)
        self.assertIn(b"cannot be written", failed.stderr)
        self.assertEqual(read_bytes(self.catalog), before)
        self.assertEqual(os.listdir(self.tmp).count("tree.db"), 1)
        for name in (self.path("none.db"), self.image, ""):
            refused = run_tx(["*.*"], cwd=self.tree, env=dict(self.env, TROVEX_CATALOG=name))
            self.assertEqual((refused.code, refused.out), (1, b""), name)
            self.assertEqual(refused.console.count(b"tx: TROVEX_CATALOG: "), 1, refused.console)
        self.assertEqual(tx_catalog("list", self.catalog).returncode, 2)

    def test_a_catalog_that_fails_to_read_is_no_short_answer(self):
        # The page of the files' table overwritten: the catalog still opens,
        # but no answer may end at the first row it cannot read as if no
        # file were recorded there.
        self.build()
        db = sqlite3.connect(self.catalog)
        root = db.execute("SELECT rootpage FROM sqlite_master WHERE name='files'").fetchone()[0]
        page_size = db.execute("PRAGMA page_size").fetchone()[0]
        db.close()
        with open(self.catalog, "r+b") as damaged:
            damaged.seek((int(root) - 1) * page_size + 8)
            damaged.write(b"\xff" * (page_size - 8))
        answer = self.answer(["*.*"])
        self.assertEqual(answer.code, 161, answer.text())
        self.assertIn(b"Runtime error 161 at ReadCatalog.", answer.out)


@unittest.skipUnless(os.path.exists(TX_CATALOG) and os.path.exists(FAIL_READS), "tx-catalog or the fault library")
class RecordedFailures(TreeCase):
    def test_failed_reads_are_reported_again_with_their_exit_code(self):
        tree = make_tree(self.path("c"), {"BAD/B.DOC": 2, "GOOD/A.DOC": 4})
        with zipfile.ZipFile(os.path.join(tree, "BIG.ZIP"), "w") as z:
            for k in range(6):  # stored and random: the headers lie beyond the first read window
                z.writestr(f"PART{k}.DOC", os.urandom(30000))
        catalog = self.path("c.db")
        for call, name, after in [("getdents", "BAD", 0), ("read", "BIG.ZIP", 1), ("stat", "A.DOC", 0)]:
            faults = {"LD_PRELOAD": FAIL_READS, "TX_FAIL_CALL": call, "TX_FAIL_NAME": name,
                      "TX_FAIL_AFTER": str(after), "TROVEX_READ_AHEAD": "never", "TROVEX_DRIVES": f"C={tree}",
                      "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
            walk = run_tx(["*.DOC"], cwd=tree, env=faults)
            self.assertEqual(walk.code, 161, call)
            built = tx_catalog("build", catalog, env=faults)
            self.assertEqual(built.returncode, 0, built.stderr)
            answer = run_tx(["*.DOC"], cwd=tree, env={"TROVEX_CATALOG": catalog})
            self.assertEqual((answer.code, answer.text()), (walk.code, walk.text()), call)
            errors = [line for line in answer.console.decode("latin-1").splitlines() if line.startswith("Error ")]
            self.assertEqual(len(errors), 1, (call, answer.console))


if __name__ == "__main__":
    unittest.main()
