"""Runs the built tx on real trees, as the end-to-end tests need it.

tx is started in a session of its own (setsid), so it has no controlling
terminal: its console output lands on standard error and its results on
standard output. Standard error that is no terminal gets the console's
messages only (banner, errors, damage, headings); with screen=True it is a
pseudo-terminal (raw, not the controlling one), which gets the progress
lines as well, byte for byte.
"""
import os
import shutil
import subprocess
import tempfile
import threading
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TX = os.environ.get("TX") or os.path.join(HERE, "..", "..", "build", "tx")


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout      # bytes: the result channel
        self.console = proc.stderr  # bytes: banner, messages, progress

    def text(self):
        return self.out.decode("latin-1")

    def lines(self):
        """Result lines without their CR LF ends."""
        t = self.text()
        assert "\n" not in t.replace("\r\n", ""), "bare line feed in output"
        parts = t.split("\r\n")
        if parts and parts[-1] == "":
            parts.pop()
        return parts


def drives_value(drives):
    return ";".join(f"{letter}={path}" for letter, path in drives.items())


def run_tx(args, drives=None, cwd=None, env=None, timeout=120, tx=None, stdin=subprocess.DEVNULL, screen=False):
    """Runs tx with the given arguments and drive table (letter -> host dir)."""
    e = dict(os.environ)
    e.pop("TROVEX_DRIVES", None)
    e["TZ"] = e.get("TX_TEST_TZ", "UTC")
    if drives is not None:
        e["TROVEX_DRIVES"] = drives_value(drives)
    if env:
        e.update(env)
    command = [tx or TX] + list(args)
    if not screen:
        proc = subprocess.run(command, cwd=cwd, env=e, stdin=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, start_new_session=True)
        return Run(proc)
    return run_with_screen(command, cwd, e, stdin, timeout)


def run_with_screen(command, cwd, env, stdin, timeout):
    """Runs tx with standard error on a raw pseudo-terminal, read to its end."""
    master, slave = os.openpty()
    tty.setraw(slave)
    shown = []

    def read_screen():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                return
            if not chunk:
                return
            shown.append(chunk)

    reader = threading.Thread(target=read_screen)
    reader.start()
    try:
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=slave, start_new_session=True)
        os.close(slave)
        out, _ = proc.communicate(timeout=timeout)
    finally:
        reader.join(timeout)
        os.close(master)
    return Run(subprocess.CompletedProcess(command, proc.returncode, out, b"".join(shown)))


def crlf(*lines):
    """The expected result text of the given lines, each ended by CR LF."""
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def set_time(path, stamp):
    """Sets a file's modification time from 'YYYY-MM-DD HH:MM:SS' (UTC)."""
    t = time.mktime(time.strptime(stamp, "%Y-%m-%d %H:%M:%S")) - time.timezone
    os.utime(path, (t, t))


def make_tree(base, files):
    """Creates files under base: {'DOCS/A.DOC': b'bytes' or int size or None for a dir}."""
    for rel, content in files.items():
        path = os.path.join(base, rel)
        if content is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            if isinstance(content, int):
                f.write(b"x" * content)
            else:
                f.write(content)
    return base


class TreeCase(unittest.TestCase):
    """A test case with a fresh temporary directory in self.tmp."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tx-e2e-")

    def tearDown(self):
        for root, dirs, _ in os.walk(self.tmp):
            for d in dirs:
                try:
                    os.chmod(os.path.join(root, d), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)
