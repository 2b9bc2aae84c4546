"""tx-path against what tx prints, on a tree of Linux names that all need
aliases: every DOS path tx lists must lead to the very file tx listed."""
import json
import os
import subprocess
import time

from fixtures import MONTHS, needs, run
from txrun import TX, TreeCase, drives_value, make_tree, run_tx, set_time

TX_PATH = os.path.join(os.environ.get("TX_BUILD_DIR") or os.path.dirname(TX), "tx-path")

# Host names (bytes) -> contents: long names, two that share an alias stem,
# lower case, a name that clashes with its upper-case twin, blanks, and
# bytes beyond ASCII (UTF-8 and not).
TREE = {
    b"Long File Name.doc": 11,
    b"Long File Number.doc": 222,
    b"readme.txt": 3,
    b"mixed/README": 4,
    b"mixed/readme": 5,
    b"Spiele und Demos/archive.tar.gz": 66,
    b"Spiele und Demos/caf\xc3\xa9.txt": 7,
    b"Spiele und Demos/\xe9t\xe9 ancien.doc": 8,
    b"Spiele und Demos/deeper dir/Notes for 1994.txt": 9,
}


def tx_path(args, drives, cwd, stdin=None, reverse=False, env=None):
    env = dict(os.environ, TROVEX_DRIVES=drives_value(drives), **(env or {}))
    command = [TX_PATH] + (["--reverse"] if reverse else []) + list(args)
    return subprocess.run(command, input=stdin, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)


class TxPathCase(TreeCase):
    def setUp(self):
        super().setUp()
        self.root = self.path("drive")
        make_tree(self.root, {os.fsdecode(name): size for name, size in TREE.items()})
        for k, name in enumerate(sorted(TREE)):
            set_time(os.path.join(self.root, os.fsdecode(name)), "1994-%02d-%02d 1%d:%02d:00" % (k + 1, k + 3, k, 7 * k))
        self.drives = {"C": self.root}

    def listed_files(self):
        """(DOS path, size, time fields) of every plain file in tx's table."""
        result = run_tx(["*.*", "/lC", "/p"], drives=self.drives, cwd=self.root)
        self.assertEqual(result.code, 0)
        listed = []
        for line in result.lines():
            fields = line.split()
            if len(fields) == 7 and fields[6].startswith("C:\\"):
                name, size, month, day, year, clock, directory = fields
                hour, minute = clock.split(":")
                stamp = (MONTHS.index(month) + 1, int(day), int(year), int(hour), int(minute))
                listed.append((directory + name, int(size), stamp))
        return listed


class ArgumentsTest(TxPathCase):
    def test_every_path_tx_lists_leads_to_the_file_it_listed(self):
        listed = self.listed_files()
        got = tx_path([dos for dos, _, _ in listed], self.drives, self.root)
        self.assertEqual((got.returncode, got.stderr), (0, b""))
        hosts = got.stdout.split(b"\n")[:-1]
        self.assertEqual(len(hosts), len(listed))
        for (dos, size, stamp), host in zip(listed, hosts):
            with self.subTest(dos=dos):
                info = os.stat(host)
                when = time.gmtime(info.st_mtime)
                self.assertEqual((info.st_size, (when.tm_mon, when.tm_mday, when.tm_year % 100,
                                                 when.tm_hour, when.tm_min)), (size, stamp))
        # Every file of the tree, each once: no alias led to the wrong twin.
        self.assertEqual(sorted(hosts), sorted(os.path.join(os.fsencode(self.root), n) for n in TREE))
        # And back: the host paths give the DOS paths tx printed.
        back = tx_path([os.fsdecode(h) for h in hosts], self.drives, self.root, reverse=True)
        self.assertEqual((back.returncode, back.stdout.decode("latin-1").split("\n")[:-1]),
                         (0, [dos for dos, _, _ in listed]))

    def test_paths_as_tx_takes_them_and_paths_that_name_nothing(self):
        cwd = os.path.join(self.root, "Spiele und Demos")
        root = self.root
        cases = [
            ("C:\\SPIELE~1\\", root + "/Spiele und Demos/"),    # a directory, its final slash kept
            ("C:\\", root + "/"),
            ("c:\\spiele~1\\deeper~1", root + "/Spiele und Demos/deeper dir"),
            ("ARCHIV~1.GZ", cwd + "/archive.tar.gz"),             # from the current directory
            ("..\\MIXED\\README~1", root + "/mixed/readme"),
            ("\\LONGFI~2.DOC", root + "/Long File Number.doc"),
            ("C:\\README.TXTXX", root + "/readme.txt"),           # cut to 8.3 as DOS cuts it
            ("C:\\NOTHERE.TXT", None),
            ("C:\\README.TXT\\", None),                            # a file is no directory
            ("D:\\README.TXT", None),                              # no drive D
        ]
        got = tx_path([dos for dos, _ in cases], self.drives, cwd)
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stdout.decode().split("\n")[:-1], [host for _, host in cases if host])
        self.assertEqual(got.stderr.decode().split("\n")[:-1],
                         ["tx-path: %s: no such file or directory" % dos for dos, host in cases if not host])
        # Host paths relative to the working directory; links followed on the way.
        os.symlink(self.path("drive", "mixed"), self.path("link"))
        os.symlink("readme.txt", self.path("drive", "readme link"))
        back = tx_path(["caf\u00e9.txt", "deeper dir/", ".", self.path("link", "readme"),
                        self.path("drive", "readme link"), self.path()], self.drives, cwd, reverse=True)
        self.assertEqual(back.stdout.decode().split("\n")[:-1],
                         ["C:\\SPIELE~1\\CAF_~1.TXT", "C:\\SPIELE~1\\DEEPER~1", "C:\\SPIELE~1",
                          "C:\\MIXED\\README~1", "C:\\README~1"])
        self.assertEqual((back.returncode, back.stderr.decode()),
                         (1, "tx-path: %s: no file or directory that tx lists\n" % self.path()))


@needs("zip")
class FilterTest(TxPathCase):
    def test_names_only_output_becomes_host_paths_with_archive_groups_kept(self):
        pack = os.path.join(self.root, "Spiele und Demos", "Games Pack.zip")
        os.makedirs(self.path("src", "docs"))
        make_tree(self.path("src"), {"docs/Read Me.doc": 10, "SETUP.DOC": 20})
        run(["zip", "-qr", pack, "docs", "SETUP.DOC"], cwd=self.path("src"))
        result = run_tx(["*.DOC", "/lC", "/n"], drives=self.drives, cwd=self.root)
        self.assertEqual(result.code, 0)
        got = tx_path([], self.drives, self.root, stdin=result.out)
        self.assertEqual((got.returncode, got.stderr), (0, b""))
        lines = got.stdout.split(b"\n")
        self.assertEqual(lines.pop(), b"", "every line ends in LF")
        self.assertNotIn(b"\r", got.stdout)
        self.assertEqual(len(lines), len(result.lines()))
        for before, after in zip(result.lines(), lines):
            if before.startswith("C:\\"):
                self.assertTrue(os.path.isfile(after), (before, after))
            else:
                self.assertEqual(after.decode("latin-1"), before)  # entry names, blank lines, the summary
        group = lines.index(os.fsencode(pack))
        self.assertEqual(lines[group + 1:group + 4], [b"docs\\Read Me.doc", b"SETUP.DOC", b""])

    def test_lines_that_are_no_whole_existing_path(self):
        text = (b"C:\\README.TXT\r\n"
                b"C:\\MISSING.DOC\r\n"              # names nothing: passes, and is named on stderr
                b"README.TXT  3  Jan 04 94  10:00  C:\\\r\n"  # a table line: no path
                b" C:\\README.TXT\n"
                b"C:\\SPIELE~1\n"
                b"C:\\SPIELE~1\\DEEPER~1\\NOTESF~1.TXT")  # the last line, without an end
        got = tx_path([], self.drives, self.root, stdin=text)
        host = os.fsencode(self.root)
        self.assertEqual(got.stdout.split(b"\n"), [
            host + b"/readme.txt", b"C:\\MISSING.DOC", b"README.TXT  3  Jan 04 94  10:00  C:\\",
            b" C:\\README.TXT", host + b"/Spiele und Demos",
            host + b"/Spiele und Demos/deeper dir/Notes for 1994.txt", b""])
        self.assertEqual((got.returncode, got.stderr), (1, b"tx-path: C:\\MISSING.DOC: no such file or directory\n"))
        # The other way: lines that begin with a slash are host paths.
        text = host + b"/Spiele und Demos/caf\xc3\xa9.txt\r\nnot a path\n" + host + b"/gone.txt\n"
        back = tx_path([], self.drives, self.root, stdin=text, reverse=True)
        self.assertEqual(back.stdout.split(b"\n"), [b"C:\\SPIELE~1\\CAF_~1.TXT", b"not a path", host + b"/gone.txt", b""])
        self.assertEqual((back.returncode, back.stderr),
                         (1, b"tx-path: " + host + b"/gone.txt: no file or directory that tx lists\n"))

    def test_input_that_cannot_be_read_is_no_end_of_input(self):
        # A directory opens for reading, and its read fails (EISDIR).
        unreadable = os.open(self.root, os.O_RDONLY)
        try:
            env = dict(os.environ, TROVEX_DRIVES=drives_value(self.drives))
            got = subprocess.run([TX_PATH], stdin=unreadable, cwd=self.root, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(unreadable)
        self.assertEqual((got.returncode, got.stdout, got.stderr), (2, b"", b"tx-path: cannot read the input\n"))



@needs("genisoimage")
class ImagesTest(TxPathCase):
    def test_what_lies_inside_a_disk_image_has_no_host_path(self):
        os.makedirs(self.path("src", "GAMES"))
        make_tree(self.path("src"), {"GAMES/INSTALL.DOC": 5})
        iso = os.path.join(self.root, "Spiele und Demos", "simtel.iso")
        run(["genisoimage", "-quiet", "-o", iso, self.path("src")])
        drives = dict(self.drives, D=iso)
        entered = {"TROVEX_IMAGES": "enter"}
        result = run_tx(["INSTALL.DOC", "/n"], drives=drives, cwd=self.root, env=entered)
        inside = ["C:\\SPIELE~1\\SIMTEL.ISO\\GAMES\\INSTALL.DOC", "D:\\GAMES\\INSTALL.DOC"]
        self.assertEqual((result.code, result.lines()), (0, inside))
        got = tx_path([], drives, self.root, stdin=result.out, env=entered)
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stdout.decode().split("\n")[:-1], inside)
        self.assertEqual(got.stderr.decode().split("\n")[:-1],
                         ["tx-path: %s: inside the disk image %s, no host path of its own" % (dos, iso) for dos in inside])
        # The image file itself, shown as a directory, is a file of the host.
        image = tx_path(["C:\\SPIELE~1\\SIMTEL.ISO\\"], drives, self.root, env=entered)
        self.assertEqual((image.returncode, image.stdout.decode()), (0, iso + "\n"))
        back = tx_path([iso, os.path.join(iso, "GAMES")], drives, self.root, reverse=True, env=entered)
        self.assertEqual((back.returncode, back.stdout), (1, b"C:\\SPIELE~1\\SIMTEL.ISO\n"))


@needs("zip", "bsdtar", "mkfs.fat", "mcopy", "mtype")
class InsideArchivesTest(TxPathCase):
    """A path inside archives names the host file of the outermost container
    and the chain inside it; the manual's tools take the entry out by it."""

    def setUp(self):
        super().setUp()
        # Games Pack.zip holds docs/INNER.ZIP (stored), which holds README.TXT;
        # DISK.IMA holds the same pack in GAMES.
        make_tree(self.path("src"), {"README.TXT": b"found me\n"})
        os.makedirs(self.path("src", "docs"))
        run(["zip", "-q", os.path.join("docs", "INNER.ZIP"), "README.TXT"], cwd=self.path("src"))
        self.pack = os.path.join(self.root, "Spiele und Demos", "Games Pack.zip")
        run(["zip", "-q", "-0", self.pack, "docs/INNER.ZIP"], cwd=self.path("src"))
        self.image = os.path.join(self.root, "DISK.IMA")
        run(["mkfs.fat", "-C", self.image, "1440"])
        run(["mmd", "-i", self.image, "::/GAMES"])
        run(["mcopy", "-i", self.image, self.pack, "::/GAMES/PACK.ZIP"])
        self.env = {"TROVEX_IMAGES": "enter", "TROVEX_NESTED": "enter"}

    def chains(self, paths):
        got = tx_path(paths, self.drives, self.root, env=self.env)
        self.assertEqual((got.returncode, got.stdout), (1, b""))
        return got.stderr.decode().split("\n")[:-1]

    def test_the_host_file_and_the_chain_inside_it(self):
        pack, image = "C:\\SPIELE~1\\GAMESP~1.ZIP", "C:\\DISK.IMA\\GAMES\\PACK.ZIP"
        inside = "inside the archive %s as " % self.pack
        in_image = "inside the disk image %s as GAMES\\PACK.ZIP > " % self.image
        cases = [
            (pack + "\\docs\\INNER.ZIP\\README.TXT", inside + "docs\\INNER.ZIP > README.TXT"),
            (pack + "\\docs\\INNER.ZIP", inside + "docs\\INNER.ZIP"),  # a heading of tx /n
            (image + "\\docs\\INNER.ZIP\\README.TXT", in_image + "docs\\INNER.ZIP > README.TXT"),
            ("SPIELE~1\\GAMESP~1.ZIP\\X", inside + "X"),                    # from the current directory
            ("C:\\README.TXT\\X", None),                                     # a file that is no archive
            (pack + "\\", None),
            ("C:\\NOPE.ZIP\\X", None),
            (image, "inside the disk image %s" % self.image),                 # as it was
        ]
        self.assertEqual(self.chains([path for path, _ in cases]), [
            "tx-path: %s: %s, no host path of its own" % (path, where) if where else
            "tx-path: %s: no such file or directory" % path for path, where in cases])

    def test_the_chain_takes_the_entry_out_and_agrees_with_the_json_chain(self):
        (record,) = [r for r in map(json.loads, run_tx(["--json", "README.TXT", "/lC"], drives=self.drives,
                                                        env=self.env).out.decode().split("\r\n")[:-1])
                     if r.get("host_path") == self.image]
        (line,) = self.chains([record["path"]])
        links = line[line.index(" as ") + 4:line.rindex(", no host path")].split(" > ")
        self.assertEqual(links, record["chain"])
        names = [link.replace("\\", "/") for link in links]
        data = subprocess.run(["mtype", "-i", self.image, "::/" + names[0]], stdout=subprocess.PIPE, check=True).stdout
        for name in names[1:]:
            data = subprocess.run(["bsdtar", "-xOf", "-", name], input=data, stdout=subprocess.PIPE,
                                  check=True).stdout
        self.assertEqual(data, b"found me\n")


if __name__ == "__main__":
    import unittest
    unittest.main()
