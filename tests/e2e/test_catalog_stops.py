"""A build or refresh of a catalog killed at a random point (SIGKILL, as a
crash or a pulled plug would end it) leaves the catalog as it was: tx gives
the answers of the previous catalog, or all of the new one when the kill came
after its end, never a mixture; SQLite's own check finds it sound; and the
next build or refresh goes through. Two refreshes at once end in a sound
catalog of the tree as it is. The kill points are drawn from
TX_CATALOG_SEED, printed with every failure."""
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from fixtures import needs
from fixtures.collection import ARCHIVERS, CATALOG, ENTERED, Collection, catalog
from txrun import drives_value, run_tx

SEED = int(os.environ.get("TX_CATALOG_SEED", "27"))
QUESTIONS = [["*.*", "/lCD"], ["*.DOC", "/n", "/lCD"], ["README.*", "/a", "/lC"], ["/u", "/lCD"],
             ["--json", "SETUP?.EXE", "/lCD"]]


def has_command(name):
    proc = subprocess.run([CATALOG], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                          start_new_session=True, timeout=60)
    return name in proc.stdout.decode("latin-1")


@needs(*ARCHIVERS, "sqlite3")
@unittest.skipUnless(os.path.exists(CATALOG), "tx-catalog is not built")
class StoppedCatalogs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tx-catalog-stops-")
        self.db = os.path.join(self.tmp, "stops.db")
        # Large enough that a build takes a while to kill in.
        self.collection = Collection(os.path.join(self.tmp, "tree"), SEED, files=3000, archives=30)
        self.rng = random.Random(SEED * 1000 + 2)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def answers(self):
        env = dict(ENTERED, TROVEX_CATALOG=self.db)
        return [(r.code, r.out) for r in (run_tx(q, drives=self.collection.drives(), env=env, cwd=self.tmp)
                                          for q in QUESTIONS)]

    def walked(self):
        return [(r.code, r.out) for r in (run_tx(q, drives=self.collection.drives(), env=ENTERED, cwd=self.tmp)
                                          for q in QUESTIONS)]

    def complete(self, command):
        started = time.monotonic()
        made = catalog(command, self.db, self.collection.drives(), env=ENTERED, cwd=self.tmp)
        self.assertEqual(made.code, 0, (command, made.console))
        return time.monotonic() - started

    def start(self, command):
        env = dict(os.environ, TZ="UTC", TROVEX_DRIVES=drives_value(self.collection.drives()), **ENTERED)
        return subprocess.Popen([CATALOG, command, self.db], env=env, cwd=self.tmp, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def sound(self, label):
        check = subprocess.run(["sqlite3", self.db, "PRAGMA integrity_check"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(check.stdout.decode().strip(), "ok", label)

    def kill_during(self, command, kills=8):
        """Kills command at random points of its run; the catalog answers as before or as after, whole."""
        took = self.complete("build")
        before = self.answers()
        self.assertEqual(before, self.walked())
        self.collection.change()
        after = self.walked()
        self.assertNotEqual(before, after, "the changes change no answer")
        saved = self.db + ".saved"
        shutil.copyfile(self.db, saved)
        took = max(took, self.complete(command))
        shutil.copyfile(saved, self.db)
        for k in range(kills):
            delay = self.rng.uniform(0, took * 1.1)
            label = f"TX_CATALOG_SEED={SEED} {command} killed after {delay * 1000:.0f} ms of {took * 1000:.0f}"
            proc = self.start(command)
            time.sleep(delay)
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
            self.sound(label)
            now = self.answers()
            self.assertIn(now, (before, after), label)
            # What the stopped run left behind does not stand in the way of the next.
            self.complete(command)
            self.assertEqual(self.answers(), after, label)
            shutil.copyfile(saved, self.db)

    def test_a_build_killed_at_a_random_point_leaves_the_previous_catalog(self):
        self.kill_during("build")

    def test_a_refresh_killed_at_a_random_point_leaves_the_previous_catalog(self):
        if not has_command("refresh"):
            self.skipTest("tx-catalog has no refresh yet")
        self.kill_during("refresh")

    def test_two_refreshes_at_once_leave_a_sound_catalog_of_the_tree(self):
        if not has_command("refresh"):
            self.skipTest("tx-catalog has no refresh yet")
        self.complete("build")
        self.collection.change()
        after = self.walked()
        first, second = self.start("refresh"), self.start("refresh")
        codes = sorted([first.wait(timeout=300), second.wait(timeout=300)])
        self.assertEqual(codes[0], 0, codes)
        self.sound("two refreshes at once")
        self.assertEqual(self.answers(), after)


if __name__ == "__main__":
    unittest.main()
