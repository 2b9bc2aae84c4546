"""Archives inside archives (TROVEX_NESTED=enter), made by Info-ZIP's zip at
test time: stored ones searched in place under a heading that names the
chain, the ones not entered named on the console, the depth bound, and the
output without the setting as it was. Packed ones, unpacked in memory:
test_nested_unpacked.py."""
import os
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, needs, packed_zips, run, sfx, table_line
from txrun import set_time

STAMP = "2024-05-06 07:08:10"
NESTED = {"TROVEX_NESTED": "enter"}


@needs("zip", "lha")
class NestedContainers(ArchiveCase):
    def zip(self, archive, *names, stored=True, password=None):
        """Zips names of the root into archive and removes them, as a user packs a disk."""
        args = ["zip", "-q", "-X"] + (["-0"] if stored else ["-9"]) + (["-P", password] if password else [])
        run(args + [archive] + list(names), cwd=self.root)
        for name in names:
            os.remove(os.path.join(self.root, name))
        set_time(os.path.join(self.root, archive), STAMP)

    def text(self, name, data):
        set_time(self.put(name, data), STAMP)

    def setUp(self):
        super().setUp()
        # OUTER.ZIP holds MID.ZIP (stored) and a README; MID.ZIP holds INNER.ZIP
        # (stored) and OTHER.TXT; INNER.ZIP holds the README a user looks for.
        self.text("README.TXT", b"hello\n")
        self.zip("INNER.ZIP", "README.TXT")
        self.text("OTHER.TXT", b"x" * 100)
        self.zip("MID.ZIP", "INNER.ZIP", "OTHER.TXT")
        self.text("README.TXT", b"outer readme\n")
        self.zip("OUTER.ZIP", "MID.ZIP", "README.TXT")
        self.sizes = {name: os.path.getsize(os.path.join(self.root, name)) for name in os.listdir(self.root)}

    def consoled(self, run):
        return [line for line in run.console.decode("latin-1").splitlines() if line.startswith("Not entered")]

    def test_stored_containers_three_levels_deep_in_every_layout(self):
        run = self.tx("*.*", env=NESTED)
        self.assertEqual(run.code, 0)
        lines = run.lines()
        outer = lines.index("Archive C:\\OUTER.ZIP")
        mid = lines.index("Archive C:\\OUTER.ZIP\\MID.ZIP")
        inner = lines.index("Archive C:\\OUTER.ZIP\\MID.ZIP\\INNER.ZIP")
        # Each inner archive follows the listing of the one that holds it.
        self.assertLess(outer, mid)
        self.assertLess(mid, inner)
        self.assertEqual(lines[inner + 1:inner + 4],
                         TABLE_HEADER + [table_line("README.TXT", "Stord", 6, 6, STAMP)])
        self.assertIn(table_line("OTHER.TXT", "Stord", 100, 100, STAMP), lines[mid:inner])
        self.assertEqual(self.consoled(run), [])

        names = self.tx("README.TXT", "/n", env=NESTED).lines()
        self.assertEqual(names, ["C:\\OUTER.ZIP", "README.TXT", "", "C:\\OUTER.ZIP\\MID.ZIP\\INNER.ZIP",
                                 "README.TXT", ""] + names[6:])
        wide = self.tx("README.TXT", "/w", env=NESTED).lines()
        self.assertIn("Archive C:\\OUTER.ZIP\\MID.ZIP\\INNER.ZIP", wide)
        only = self.tx("README.TXT", "/a", env=NESTED).lines()
        self.assertEqual(only[:2], ["Archive C:\\OUTER.ZIP", "Archive C:\\OUTER.ZIP\\MID.ZIP\\INNER.ZIP"])
        # The totals count each inner archive read as an archive and its
        # entries as archived files.
        totals = self.tx("*.TXT", "/u", env=NESTED).lines()
        self.assertIn("   3 archived files              119 bytes (12 Kb)       3 archives", totals)

    def test_archive_names_only_still_finds_a_container_behind_the_first_match(self):
        # A match before the container: the names-only walk stops taking
        # matches there, but still finds the container behind it.
        self.text("FIRST.TXT", b"first\n")
        self.zip("LATE.ZIP", "FIRST.TXT")
        os.rename(os.path.join(self.root, "OUTER.ZIP"), os.path.join(self.root, "HELD.ZIP"))
        self.zip("LATE.ZIP", "HELD.ZIP")
        only = self.tx("*.TXT", "/a", env=NESTED).lines()
        self.assertEqual(only[:3], ["Archive C:\\LATE.ZIP", "Archive C:\\LATE.ZIP\\HELD.ZIP",
                                    "Archive C:\\LATE.ZIP\\HELD.ZIP\\MID.ZIP"])

    def test_without_the_setting_nothing_inner_is_read(self):
        plain = self.tx("*.*")
        self.assertNotIn(b"MID.ZIP\\", plain.out)
        self.assertEqual(self.consoled(plain), [])
        entered = self.tx("*.*", env=NESTED)
        # The outer archive's own block is the same either way.
        self.assertEqual(plain.lines()[:5], entered.lines()[:5])

    def test_containers_not_entered_are_named_on_the_console(self):
        # An entry of a method no library here unpacks (PKZIP's implode).
        self.put("IMPLODED.ZIP", packed_zips.archive([packed_zips.member("IMPL.ZIP", 6, b"\x05" * 40, 100, 0)]))
        self.text("B.TXT", b"b" * 50)
        self.zip("SECRET.ZIP", "B.TXT")
        self.zip("LOCKED.ZIP", "SECRET.ZIP", password="secret")
        self.zip("HOLDER.ZIP", "IMPLODED.ZIP", "LOCKED.ZIP")
        run = self.tx("*.*", env=NESTED)
        self.assertEqual(run.code, 0)
        self.assertEqual(self.consoled(run), ["Not entered C:\\HOLDER.ZIP\\IMPLODED.ZIP\\IMPL.ZIP (method Implode)",
                                              "Not entered C:\\HOLDER.ZIP\\LOCKED.ZIP\\SECRET.ZIP (encrypted)"])
        # Still listed as the entries they are, never in the results as a line.
        self.assertIn("Archive C:\\HOLDER.ZIP\\IMPLODED.ZIP", run.lines())
        self.assertNotIn(b"Not entered", run.out)

    def test_the_depth_ends_at_eight_levels(self):
        # L10 holds L9 ... holds L1, which holds L0 with the README: ten levels.
        self.text("README.TXT", b"deep\n")
        self.zip("L0.ZIP", "README.TXT")
        for level in range(1, 11):
            self.zip(f"L{level}.ZIP", f"L{level - 1}.ZIP")
        run = self.tx("L*.ZIP", "/a", env=NESTED)
        chain = "C:\\L10.ZIP" + "".join(f"\\L{level}.ZIP" for level in range(9, 1, -1))
        self.assertIn("Archive " + chain, run.lines())
        self.assertEqual(self.consoled(run), [f"Not entered {chain}\\L1.ZIP (more than 8 levels deep)"])

    def test_a_damaged_inner_archive_ends_its_own_walk_only(self):
        self.text("SOME.TXT", b"s" * 300)
        self.zip("CUT.ZIP", "SOME.TXT")
        path = os.path.join(self.root, "CUT.ZIP")
        with open(path, "r+b") as f:
            f.truncate(40)  # inside the first entry's data: its own damage
        self.text("LAST.TXT", b"l")
        self.zip("CARRIER.ZIP", "CUT.ZIP", "LAST.TXT")
        run = self.tx("*.TXT", env=NESTED)
        self.assertIn(table_line("LAST.TXT", "Stord", 1, 1, STAMP), run.lines())
        self.assertIn(b"Damaged archive C:\\CARRIER.ZIP\\CUT.ZIP", run.console)

    def test_programs_stored_in_an_archive_are_read_through_it(self):
        # A program inside has no file of its own: a self-extractor is entered
        # through the outer archive, a plain program is a plain entry (its
        # header was looked for on the disk and ended the run, "Runtime error 3").
        self.text("README.TXT", b"hello\n")
        run(["lha", "aq", "T.LZH", "README.TXT"], cwd=self.root)
        with open(os.path.join(self.root, "T.LZH"), "rb") as f:
            self.text("SETUPSFX.EXE", sfx.lha_sfx(f.read()))
        os.remove(os.path.join(self.root, "T.LZH"))
        os.remove(os.path.join(self.root, "README.TXT"))
        self.text("PLAIN.EXE", sfx.program(b"not an archive" * 20))
        self.zip("HOLDER.ZIP", "SETUPSFX.EXE", "PLAIN.EXE")
        run_ = self.tx("*.*", env=NESTED)
        self.assertEqual(run_.code, 0)
        self.assertNotIn(b"Runtime error", run_.out + run_.console)
        self.assertIn("Archive C:\\HOLDER.ZIP\\SETUPSFX.EXE", run_.lines())
        self.assertIn("README.TXT", run_.text())


@needs("zip", "arj", "lha")
class NestedInOtherKinds(ArchiveCase):
    def test_stored_zips_inside_arj_and_lzh_are_entered(self):
        self.put("README.TXT", b"hello\n")
        run(["zip", "-q", "-0", "INNER.ZIP", "README.TXT"], cwd=self.root)
        os.remove(os.path.join(self.root, "README.TXT"))
        run(["arj", "a", "-m0", "-y", "OUTER.ARJ", "INNER.ZIP"], cwd=self.root)
        run(["lha", "az", "OUTER.LZH", "INNER.ZIP"], cwd=self.root)
        os.remove(os.path.join(self.root, "INNER.ZIP"))
        lines = self.tx("README.TXT", "/a", env=NESTED).lines()
        self.assertIn("Archive C:\\OUTER.ARJ\\INNER.ZIP", lines)
        self.assertIn("Archive C:\\OUTER.LZH\\INNER.ZIP", lines)


if __name__ == "__main__":
    unittest.main()
