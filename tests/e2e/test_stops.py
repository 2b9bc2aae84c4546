"""Stops under fault: a closed pipe, signals during a walk."""
import os
import signal
import subprocess
import time
import unittest

from txrun import TX, TreeCase, make_tree

SAFETY = 120  # seconds; the net of the test, not a performance assertion


class Stops(TreeCase):
    def setUp(self):
        super().setUp()
        self.root = self.path("c")
        for d in range(300):
            make_tree(self.root, {f"D{d:03d}/F{i:03d}.DOC": 10 for i in range(100)})
        self.env = dict(os.environ, TROVEX_DRIVES=f"C={self.root}")

    def start(self, *args):
        return subprocess.Popen([TX, *args, "/lC"], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def test_pipe_closed_early_ends_the_run_quietly_as_sigpipe_does(self):
        # No failure to report: the shell sees 141, as for `yes | head`.
        proc = self.start("*.DOC", "/n")
        first = proc.stdout.readline()
        proc.stdout.close()
        console = proc.stderr.read()
        proc.wait(timeout=SAFETY)
        self.assertEqual(first, b"C:\\D000\\F000.DOC\r\n")
        self.assertEqual(proc.returncode, -signal.SIGPIPE)
        self.assertNotIn(b"Runtime error", console)
        proc.stderr.close()

    def wait_until_blocked_on_output(self, proc):
        """The walk is under way once tx waits for the reader of a full pipe."""
        deadline = time.time() + SAFETY
        while time.time() < deadline:
            with open(f"/proc/{proc.pid}/wchan") as f:
                if "pipe_write" in f.read():
                    return
            time.sleep(0.01)
        self.fail("tx never filled its output pipe")

    def wait_until_taken(self, proc, sig):
        """Until the signal no longer waits to be delivered (or tx ended)."""
        bit = 1 << (sig - 1)
        deadline = time.time() + SAFETY
        while time.time() < deadline:
            try:
                with open(f"/proc/{proc.pid}/status") as f:
                    pending = [int(line.split()[1], 16) for line in f if line.startswith(("SigPnd", "ShdPnd"))]
            except OSError:
                return
            if proc.poll() is not None or not any(p & bit for p in pending):
                return
            time.sleep(0.001)
        self.fail("the signal was never delivered")

    def test_signals_stop_with_255_and_the_summary(self):
        # With the helpers that read ahead running too: they take no signal.
        for sig, read_ahead in [(s, m) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
                                for m in ("never", "always")]:
            env = dict(self.env, TROVEX_READ_AHEAD=read_ahead)
            proc = subprocess.Popen([TX, "*.DOC", "/n", "/f", "/lC"], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            self.wait_until_blocked_on_output(proc)
            proc.send_signal(sig)
            out, _ = proc.communicate(timeout=SAFETY)
            self.assertEqual(proc.returncode, 255, sig)
            lines = out.split(b"\r\n")
            self.assertLess(len(lines), 30000, sig)  # stopped before the end of the walk
            self.assertTrue(lines[-2].endswith(b" bytes "), lines[-3:])  # the summary's disk line

    def test_a_third_break_before_the_first_is_acted_on_ends_at_once(self):
        # Blocked on its full output pipe, tx cannot act on the first break:
        # the third ends the run at once, without the summary.
        proc = subprocess.Popen([TX, "*.DOC", "/n", "/f", "/lC"], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.wait_until_blocked_on_output(proc)
        for _ in range(3):
            proc.send_signal(signal.SIGINT)
            self.wait_until_taken(proc, signal.SIGINT)  # three signals, not one pending
        out, _ = proc.communicate(timeout=SAFETY)
        self.assertEqual(proc.returncode, 255)
        self.assertNotIn(b" bytes ", out)
        self.assertNotIn(b"files found", out)


if __name__ == "__main__":
    unittest.main()
