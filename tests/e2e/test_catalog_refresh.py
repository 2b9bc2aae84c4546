"""tx-catalog refresh brings a catalog up to date reading only what changed:
answers after it equal the walk of the tree as it is now; an archive that is
the file it was is never opened (the fault library fails every open of it,
and no failure is met); a drive whose source is not there keeps what was
recorded of it and is named once; a second refresh while one runs is
refused, and the catalog stays as it was. Several catalogs answer as one;
tx-path tells whether what a catalog recorded is there now."""
import os
import shutil
import sqlite3
import subprocess
import unittest
import zipfile

from test_catalog import FAIL_READS, TX_CATALOG, read_bytes, run, tx_catalog
from txrun import TX, TreeCase, make_tree, run_tx, set_time

TX_PATH = os.path.join(os.path.dirname(TX), "tx-path")

WHEN = "1996-05-04 12:34:56"
# A sanitized tx-catalog lets the fault library come before its runtime.
ASAN = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
COMMANDS = [["*.*"], ["*.DOC", "/n"], ["*.*", "/a"], ["README.*", "/lCDE"], ["*.*", "--json", "/lCDE"], ["/u", "/lCDE"]]


def zip_of(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members.items():
            z.writestr(zipfile.ZipInfo(name, (1995, 1, 2, 3, 4, 6)), data)


@unittest.skipUnless(os.path.exists(TX_CATALOG) and shutil.which("mkfs.fat") and shutil.which("mcopy"),
                     "tx-catalog or mtools is missing")
class Refresh(TreeCase):
    def setUp(self):
        super().setUp()
        self.tree = make_tree(self.path("c"), {"README.TXT": b"Read me.\r\n", "DOCS/LETTER.DOC": 1500,
                                               "OLD/NOTES.TXT": 26, "OLD/DEEP/PLAN.DOC": 40})
        zip_of(os.path.join(self.tree, "KEEP.ZIP"), {"SRC/MAIN.C": b"int main;" * 40, "README.1ST": b"first"})
        zip_of(os.path.join(self.tree, "GROW.ZIP"), {"A.DOC": b"a"})
        zip_of(os.path.join(self.tree, "DOCS", "GONE.ZIP"), {"GONE.DOC": b"gone"})
        self.d = make_tree(self.path("d"), {"DISC/SETUP.EXE": 3000, "DISC/README.DOC": 12})
        self.image = self.path("e.img")
        run("mkfs.fat", "-C", self.image, "360")
        run("mcopy", "-i", self.image, os.path.join(self.tree, "KEEP.ZIP"), "::DISK.ZIP")
        for base in (self.tree, self.d):
            for root, dirs, files in os.walk(base):
                for name in dirs + files:
                    set_time(os.path.join(root, name), WHEN)
        self.env = {"TROVEX_DRIVES": f"C={self.tree};D={self.d};E={self.image}"}
        self.db = self.path("c.db")

    def catalog(self, command, env=None):
        made = tx_catalog(command, self.db, env=dict(self.env, **(env or {})), cwd=self.tmp)
        self.assertEqual(made.returncode, 0, made.stderr)
        return made

    def walks(self):
        return [(args, run_tx(args, cwd=self.tmp, env=self.env)) for args in COMMANDS]

    def assert_answers(self, walks, label):
        for args, walk in walks:
            answer = run_tx(args, cwd=self.tmp, env=dict(self.env, TROVEX_CATALOG=self.db))
            self.assertEqual((answer.code, answer.text()), (walk.code, walk.text()), (label, args))

    def change_tree(self):
        """Files added, removed and resized, an archive rewritten, a directory renamed."""
        zip_of(os.path.join(self.tree, "GROW.ZIP"), {"A.DOC": b"a", "B.DOC": b"bigger"})
        os.remove(os.path.join(self.tree, "DOCS", "GONE.ZIP"))
        zip_of(os.path.join(self.tree, "DOCS", "NEW.ZIP"), {"NEW.DOC": b"new"})
        with open(os.path.join(self.tree, "README.TXT"), "ab") as f:
            f.write(b"More.\r\n")
        os.rename(os.path.join(self.tree, "OLD"), os.path.join(self.tree, "RENAMED"))

    @unittest.skipUnless(os.path.exists(FAIL_READS), "the preloaded library that fails reads is not built")
    def test_a_refresh_reads_what_changed_and_opens_no_archive_that_did_not(self):
        self.catalog("build")
        self.change_tree()
        now = self.walks()
        # Every open of KEEP.ZIP fails: a refresh that opened it would meet
        # that failure, say so and record it; GROW.ZIP changed and is read.
        kept = self.catalog("refresh", dict(ASAN, LD_PRELOAD=FAIL_READS, TX_FAIL_CALL="open", TX_FAIL_NAME="KEEP.ZIP"))
        self.assertNotIn(b"KEEP.ZIP", kept.stderr)
        self.assert_answers(now, "refreshed")
        set_time(os.path.join(self.tree, "GROW.ZIP"), "1997-01-01 00:00:00")
        read = tx_catalog("refresh", self.db, env=dict(self.env, **ASAN, LD_PRELOAD=FAIL_READS, TX_FAIL_CALL="open",
                                                       TX_FAIL_NAME="GROW.ZIP"), cwd=self.tmp)
        self.assertIn(b"GROW.ZIP", read.stderr)
        with sqlite3.connect(self.db) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone(), ("ok",))
            self.assertEqual(db.execute("SELECT count(*) FROM dirs WHERE path LIKE 'C:\\OLD%'").fetchone(), (0,))
            self.assertEqual(db.execute("SELECT count(*) FROM archives WHERE path = 'C:\\DOCS\\GONE.ZIP'").fetchone(),
                             (0,))

    def test_a_refresh_with_nothing_changed_answers_as_before(self):
        walks = self.walks()
        self.catalog("build")
        self.catalog("refresh")
        self.assert_answers(walks, "refreshed, nothing changed")

    def test_a_drive_not_there_keeps_what_was_recorded(self):
        walks = self.walks()
        self.catalog("build")
        # The disc and the image are on the shelf: their drives are named
        # once each, and still answer as they were.
        shutil.move(self.d, self.path("shelf"))
        shutil.move(self.image, self.path("shelf.img"))
        refreshed = self.catalog("refresh")
        lines = refreshed.stderr.decode().splitlines()
        self.assertEqual([line for line in lines if "is not there" in line],
                         [f"tx-catalog: drive D: {self.d} is not there; what was recorded of it is kept",
                          f"tx-catalog: drive E: {self.image} is not there; what was recorded of it is kept"])
        self.assert_answers(walks, "drives D and E gone")

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("mount"), "mounting needs root")
    def test_an_empty_mount_point_is_media_not_mounted(self):
        mount_point = self.path("cdrom")
        os.mkdir(mount_point)
        if subprocess.run(["mount", "-t", "tmpfs", "tmpfs", mount_point], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("tmpfs cannot be mounted here")
        try:
            make_tree(mount_point, {"GAMES/DOOM.DOC": 100})
            self.env["TROVEX_DRIVES"] += f";F={mount_point}"
            walks = self.walks()
            self.catalog("build")
        finally:
            subprocess.run(["umount", mount_point], check=True)
        refreshed = self.catalog("refresh")
        self.assertIn(f"tx-catalog: drive F: {mount_point} is not there".encode(), refreshed.stderr)
        self.assert_answers(walks, "medium not mounted")

    def test_a_second_refresh_at_once_is_refused_and_changes_nothing(self):
        self.catalog("build")
        before = read_bytes(self.db)
        self.change_tree()
        holder = sqlite3.connect(self.db, isolation_level=None)
        try:
            holder.execute("BEGIN IMMEDIATE")
            refused = tx_catalog("refresh", self.db, env=self.env, cwd=self.tmp)
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stderr, f"tx-catalog: {self.db} is being refreshed by another run; "
                                         "it is left to that one\n".encode())
        self.assertEqual(read_bytes(self.db), before)
        now = self.walks()
        self.catalog("refresh")
        self.assert_answers(now, "refreshed after the refusal")

    def test_several_catalogs_answer_as_if_their_drives_were_mapped_together(self):
        walks = self.walks()
        whole = self.env["TROVEX_DRIVES"]
        self.env["TROVEX_DRIVES"] = f"C={self.tree}"
        self.catalog("build")
        self.db, c_db = self.path("de.db"), self.db
        self.env["TROVEX_DRIVES"] = f"D={self.d};E={self.image}"
        self.catalog("build")
        self.env["TROVEX_DRIVES"] = whole
        self.db = f"{c_db}:{self.path('de.db')}"
        self.assert_answers(walks, "two catalogs")
        named = run_tx(["*.*"], cwd=self.tmp, env=dict(self.env, TROVEX_CATALOG=self.db)).console.decode()
        self.assertEqual([line.split(",")[0] for line in named.splitlines() if "catalog" in line],
                         [f"Answers from the catalog {c_db}", f"Answers from the catalog {self.path('de.db')}"])
        # A letter recorded in two of them is refused.
        for value, line in ((f"{c_db}:{c_db}", f"tx: TROVEX_CATALOG: drive C is recorded in both {c_db} and {c_db}"),
                            (f"{c_db}:", f'tx: TROVEX_CATALOG: "{c_db}:" holds an empty name beside a \':\'')):
            refused = run_tx(["*.*"], cwd=self.tmp, env=dict(self.env, TROVEX_CATALOG=value))
            self.assertEqual((refused.code, refused.out), (1, b""), value)
            self.assertEqual(refused.console.decode().splitlines(), [line])

    def test_tx_path_tells_whether_what_was_recorded_is_there_now(self):
        self.catalog("build")
        env = dict(os.environ, TZ="UTC", TROVEX_CATALOG=self.db)
        paths = ["D:\\DISC\\README.DOC", "C:\\KEEP.ZIP", "E:\\DISK.ZIP"]

        def tx_path(*args, stdin=None):
            return subprocess.run([TX_PATH, *args], env=env, cwd=self.tmp, input=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60)

        there = tx_path(*paths[:2])
        self.assertEqual((there.returncode, there.stdout.decode().splitlines(), there.stderr),
                         (0, [os.path.join(self.d, "DISC", "README.DOC"), os.path.join(self.tree, "KEEP.ZIP")], b""))
        shutil.move(self.d, self.path("shelf"))
        shutil.move(self.image, self.path("shelf.img"))
        gone = tx_path(*paths)
        self.assertEqual((gone.returncode, gone.stdout.decode().splitlines()), (1, [os.path.join(self.tree, "KEEP.ZIP")]))
        readme = os.path.join(self.d, "DISC", "README.DOC")
        self.assertEqual(gone.stderr.decode().splitlines(),
                         [f"tx-path: {paths[0]}: recorded at {readme}, not there now",
                          f"tx-path: {paths[2]}: inside the disk image {self.image}, which is not there now"])
        # The filter passes the line of a file not there through as it is.
        filtered = tx_path(stdin="\r\n".join(paths[:2]).encode() + b"\r\n")
        self.assertEqual((filtered.returncode, filtered.stdout.decode().splitlines()),
                         (1, [paths[0], os.path.join(self.tree, "KEEP.ZIP")]))


if __name__ == "__main__":
    unittest.main()
