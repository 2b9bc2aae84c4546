"""tx answering from a catalog (TROVEX_CATALOG) gives what the walk of the
same drives gave when the catalog was made: the same standard output, byte
for byte, the same exit code and the same console messages, the one line
that names the catalog aside. Checked on a generated collection with many
generated command lines, after a refresh over random changes again, with
read errors met while the catalog was made, and for a drive recorded but no
longer mapped. Everything is drawn from one seed (TX_CATALOG_SEED, printed
with every failure), so a failure can be run again as it was."""
import os
import random
import shutil
import subprocess
import tempfile
import unittest

from fixtures import needs
from fixtures.collection import (ARCHIVERS, CATALOG, ENTERED, FAIL_READS, Collection, catalog, command_line)
from txrun import run_tx

SEED = int(os.environ.get("TX_CATALOG_SEED", "27"))
NAME = "collection.db"


def usage():
    """What tx-catalog says of itself without a command, to see which commands it has."""
    if not os.path.exists(CATALOG):
        return ""
    proc = subprocess.run([CATALOG], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                          start_new_session=True, timeout=60)
    return proc.stdout.decode("latin-1")


def first_difference(answer, walk):
    """The first line where the catalog's answer and the walk's differ, both in full."""
    ours, theirs = answer.split(b"\n"), walk.split(b"\n")
    at = next((k for k, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
    line = lambda lines: lines[at].decode("latin-1") if at < len(lines) else "(no line)"  # noqa: E731
    return f"line {at + 1} from the catalog {line(ours)!r}, from the walk {line(theirs)!r}"


def messages(run):
    """The console lines of a run, without the one naming the catalog."""
    return [line for line in run.console.decode("latin-1").replace("\r", "\n").split("\n")
            if line.strip() and NAME not in line]


@needs(*ARCHIVERS)
@unittest.skipUnless(os.path.exists(CATALOG), "tx-catalog is not built")
class CatalogAnswers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tx-catalog-")
        self.db = os.path.join(self.tmp, NAME)
        self.collection = Collection(os.path.join(self.tmp, "tree"), SEED)
        self.rng = random.Random(SEED * 1000 + 1)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def build(self, command="build", env=None):
        made = catalog(command, self.db, self.collection.drives(), env=dict(ENTERED, **(env or {})), cwd=self.tmp)
        self.assertEqual(made.code, 0, (f"TX_CATALOG_SEED={SEED}", command, made.console.decode("latin-1")))
        return made

    def places(self):
        """Where a user may stand when typing the command: outside the drives, at C's root, deep in it."""
        c = self.collection.c
        return [self.tmp, c, os.path.join(c, "DOCS")]

    def compare(self, stage, count, walk_env=None, query_drives="same", pick=None, catalogs=None, fixed=None):
        """count generated command lines (or the fixed ones, in C:\\), each run by the walk and from the catalog."""
        drives = self.collection.drives()
        walk_env = dict(ENTERED, **(walk_env or {}))
        query_env = dict(ENTERED, TROVEX_CATALOG=":".join(catalogs or [self.db]))
        asked, asked_lines = 0, []
        while asked < (len(fixed) if fixed else count):
            args = fixed[asked] if fixed else command_line(self.rng)
            cwd = self.collection.c if fixed else self.rng.choice(self.places())
            if pick and not pick(args):
                continue
            asked += 1
            label = f"TX_CATALOG_SEED={SEED} {stage} #{asked}: tx {' '.join(args)} (in {cwd})"
            walk = run_tx(args, drives=drives, env=walk_env, cwd=cwd)
            answer = run_tx(args, drives=drives if query_drives == "same" else query_drives, env=query_env, cwd=cwd)
            self.assertEqual(answer.code, walk.code, label)
            if answer.out != walk.out:
                self.fail(f"{label}: {first_difference(answer.out, walk.out)}")
            self.assertEqual(messages(answer), messages(walk), label)
            asked_lines.append((args, cwd, walk, label))
            # One line names each catalog; a request refused before any answer may have none.
            named = [line for line in answer.console.decode("latin-1").splitlines() if NAME in line]
            expected = len(catalogs or [self.db])
            self.assertIn(len(named), (expected,) if answer.out else (0, expected), (label, named))
        return asked_lines

    def still_answered(self, asked, done):
        """The catalog answers what was recorded, whatever the drives hold now."""
        query_env = dict(ENTERED, TROVEX_CATALOG=self.db)
        for args, cwd, walk, label in asked:
            if "--json" in args:  # its host paths are looked up now
                continue
            answer = run_tx(args, drives=self.collection.drives(), env=query_env, cwd=cwd)
            self.assertEqual((answer.code, answer.out), (walk.code, walk.out), f"{label}, after {'; '.join(done)}")

    def test_the_catalog_answers_as_the_walk_did_and_again_after_a_refresh(self):
        self.build()
        asked = self.compare("built", 300)
        self.still_answered(asked[:40], self.collection.change())
        if "refresh" not in usage():
            self.skipTest("tx-catalog has no refresh yet")
        for round_ in range(2):
            done = self.collection.change() if round_ else ["the changes above"]
            self.build("refresh")
            self.compare(f"refreshed {round_ + 1} after {'; '.join(done)}", 100)
        # A refresh over nothing changed answers as before, too.
        self.build("refresh")
        self.compare("refreshed, nothing changed", 20)

    def test_media_not_there_keep_their_record_through_a_refresh(self):
        if "refresh" not in usage():
            self.skipTest("tx-catalog has no refresh yet")
        self.build()
        takes_d = lambda args: "/lD" in args and "--json" not in args  # noqa: E731
        asked = self.compare("built", 20, pick=takes_d)
        # The floppy of drive D is on the shelf: the refresh keeps what was recorded of it.
        shelf = self.collection.d + ".shelf"
        os.rename(self.collection.d, shelf)
        try:
            refreshed = self.build("refresh")
            said = refreshed.console.decode("latin-1").splitlines()
            self.assertTrue(any(shelf[:-6] in line or "drive D" in line or "D:" in line for line in said), said)
            self.still_answered(asked, ["the image of drive D taken away, a refresh"])
        finally:
            os.rename(shelf, self.collection.d)

    def test_two_catalogs_answer_as_their_drives_together(self):
        if "refresh" not in usage():  # several catalogs come with it
            self.skipTest("tx-catalog has no refresh yet")
        parts = []
        for letter in ("D", "C"):  # made in the other order than they are searched
            db = os.path.join(self.tmp, letter, NAME)
            os.makedirs(os.path.dirname(db))
            made = catalog("build", db, {letter: self.collection.drives()[letter]}, env=ENTERED, cwd=self.tmp)
            self.assertEqual(made.code, 0, made.console)
            parts.append(db)
        # Which drive is current outside every drive is the order of the table, which two catalogs do not fix.
        not_current = lambda args: not any(a in ("/l0", "/c", "/c+") for a in args)  # noqa: E731
        self.compare("two catalogs", 40, catalogs=parts, pick=not_current)
        # A drive recorded in both is refused: one line, exit 1, nothing answered.
        self.build()
        twice = run_tx(["*.*", "/lCD"], drives=self.collection.drives(), cwd=self.tmp,
                       env=dict(ENTERED, TROVEX_CATALOG=f"{parts[0]}:{self.db}"))
        self.assertEqual((twice.code, twice.out), (1, b""))
        said = twice.console.decode("latin-1").splitlines()
        self.assertEqual(len([line for line in said if line.startswith("tx:")]), 1, said)

    @unittest.skipUnless(os.path.exists(FAIL_READS), "the preloaded library that fails reads is not built")
    def test_read_errors_met_by_the_build_are_answered_as_the_walk_met_them(self):
        failures = [("getdents", "OLD", 0), ("read", "BIG.ZIP", 1), ("stat", "LETTER.DOC", 0),
                    ("open", "DISK1.IMA", 0), ("open", "PACK2.LZH", 0)]
        for call, name, after in failures:
            fail = {"LD_PRELOAD": FAIL_READS, "TX_FAIL_CALL": call, "TX_FAIL_NAME": name,
                    "TX_FAIL_AFTER": str(after), "TX_FAIL_ERRNO": "5",
                    "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
            self.build(env=fail)
            self.compare(f"{call} of {name} failing", 12, walk_env=fail)

    def test_damage_where_no_name_matches_is_told_again(self):
        # A mask with a literal part lets an answer pass over the directories
        # without a matching name; the cut archive's line was lost with them.
        self.build()
        self.compare("masks with a literal part", 0, fixed=[["NOTE#.TXT", "/lCD"], ["README.1ST", "/lC"],
                                                             ["SETUP?.EXE", "/n", "/lC"], ["LETTER.DOC", "/lC"]])

    def test_a_drive_recorded_but_not_mapped_now_answers_from_the_catalog(self):
        self.build()
        # The floppy's drive is gone from the table (the disc is on the shelf), then the whole table.
        takes_d = lambda args: ("/lD" in args or "/lCD" in args or "/lDC" in args) and not any(  # noqa: E731
            a in ("--json", "/c", "/c+") for a in args)
        self.compare("drive D not mapped", 15, query_drives={"C": self.collection.c}, pick=takes_d)
        self.compare("no drive mapped", 10, query_drives=None, pick=takes_d)


if __name__ == "__main__":
    unittest.main()
