"""The directory walk, its listings and the final summary, through the real tx."""
import os
import unittest

from txrun import TreeCase, crlf, make_tree, run_tx, set_time

B = " "
WHEN = "Aug 14 93  09:05"


def beautiful(name, size, directory):
    """A default-layout line: name in 12, blank, size in 8, date, time, directory."""
    return name.ljust(12) + B + str(size).rjust(8) + B * 2 + WHEN + B * 2 + directory


def standard(name, size):
    return name.ljust(12) + B + str(size).rjust(8) + B * 2 + WHEN


class WalkCase(TreeCase):
    def setUp(self):
        super().setUp()
        self.root = make_tree(self.path("c"), {
            "README.TXT": 48,
            "DOCS/LETTER.DOC": 46,
            "DOCS/NOTES.TXT": 26,
            "GAMES/INSTALL.DOC": 37,
            "GAMES/OLD": None,
        })
        for dirpath, _, files in os.walk(self.root):
            for f in files:
                set_time(os.path.join(dirpath, f), "1993-08-14 09:05:10")

    def tx(self, *args, **kw):
        return run_tx(list(args) + ["/lC"], drives={"C": self.root}, **kw)


class Layouts(WalkCase):
    def test_default_layout_lists_each_directory_with_its_path(self):
        r = self.tx("*.DOC")
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, crlf(
            beautiful("LETTER.DOC", 46, "C:\\DOCS\\"), "",
            beautiful("INSTALL.DOC", 37, "C:\\GAMES\\"), ""))

    def test_standard_layout_has_a_header_and_column_rule(self):
        r = self.tx("*.DOC", "/b-")
        self.assertEqual(r.out, crlf(
            "Directory C:\\DOCS",
            "File name       Size     Date     Time ",
            "------------  -------  ---------  -----",
            standard("LETTER.DOC", 46), "",
            "Directory C:\\GAMES",
            "File name       Size     Date     Time ",
            "------------  -------  ---------  -----",
            standard("INSTALL.DOC", 37), ""))

    def test_names_only_gives_full_paths_without_blank_lines(self):
        r = self.tx("*.DOC", "/n")
        self.assertEqual(r.out, crlf("C:\\DOCS\\LETTER.DOC", "C:\\GAMES\\INSTALL.DOC"))

    def test_full_statistics_with_and_without_cluster_size(self):
        r = self.tx("*.DOC", "/f")
        self.assertEqual(r.out, crlf(
            beautiful("LETTER.DOC", 46, "C:\\DOCS\\"),
            "              -------",
            "1 file" + B * 7 + B + "46".rjust(7) + "  (0)", "",
            beautiful("INSTALL.DOC", 37, "C:\\GAMES\\"),
            "              -------",
            "1 file" + B * 7 + B + "37".rjust(7) + "  (0)", "",
            "   2 " + "files on disk".ljust(23) + "83".rjust(8) + " bytes ", ))
        unit = os.statvfs(self.root).f_frsize & 0xFFFF
        r = self.tx("*.DOC", "/tC")
        kb = f"({2 * unit // 1024} Kb)" if unit else ""
        self.assertIn(crlf("1 file" + B * 7 + B + "46".rjust(7) + f"  ({unit})"), r.out)
        self.assertTrue(r.out.endswith(crlf("   2 " + "files on disk".ljust(23) + "83".rjust(8) + " bytes " + kb)))

    def test_totals_only(self):
        r = self.tx("*.DOC", "/u")
        unit = os.statvfs(self.root).f_frsize & 0xFFFF
        kb = f"({2 * unit // 1024} Kb)" if unit else ""
        self.assertEqual(r.out, crlf(
            "Directory C:\\DOCS",
            "1 file" + B * 7 + B + "46".rjust(7) + f"  ({unit})", "",
            "Directory C:\\GAMES",
            "1 file" + B * 7 + B + "37".rjust(7) + f"  ({unit})", "",
            "   2 " + "files on disk".ljust(23) + "83".rjust(8) + " bytes " + kb))

    def test_every_name_reports_empty_and_invalid_directories(self):
        r = run_tx(["*.DOC", "/e", "/lCQ"], drives={"C": self.root})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, crlf(
            "Directory C:\\",
            beautiful("LETTER.DOC", 46, "C:\\DOCS\\"), "",
            beautiful("INSTALL.DOC", 37, "C:\\GAMES\\"), "",
            "Directory C:\\GAMES\\OLD",
            "Invalid directory Q:\\"))

    def test_current_directory_only(self):
        r = run_tx(["*.*", "/c", "/n"], drives={"C": self.root}, cwd=os.path.join(self.root, "DOCS"))
        self.assertEqual(r.out, crlf("C:\\DOCS\\LETTER.DOC", "C:\\DOCS\\NOTES.TXT"))

    def test_subdirectories_off(self):
        r = self.tx("*.*", "/s-", "/n")
        self.assertEqual(r.out, crlf("C:\\README.TXT"))


class StartDirectory(WalkCase):
    """Where the walk begins: /r, a mask's own directory under /p, and a
    drive letter alone meaning that drive's current directory."""

    def test_where_the_walk_begins(self):
        other = make_tree(self.path("d"), {"DOCS/X.DOC": 1, "TOP.DOC": 2})
        drives = {"C": self.root, "D": other}
        cases = [
            (["*.DOC", "/rC:\\GAMES", "/lC"], ["C:\\GAMES\\INSTALL.DOC"]),
            (["*.DOC", "/r\\DOCS", "/lCD"], ["C:\\DOCS\\LETTER.DOC", "D:\\DOCS\\X.DOC"]),
            # Under /p the mask's directory is where the walk starts; without
            # it the directory part is dropped and the whole drive searched.
            (["C:\\DOCS\\*.DOC", "/p", "/lC"], ["C:\\DOCS\\LETTER.DOC"]),
            (["C:\\DOCS\\*.DOC", "/lC"], ["C:\\DOCS\\LETTER.DOC", "C:\\GAMES\\INSTALL.DOC"]),
            # "C:" alone is drive C's current directory (tx started in GAMES).
            (["C:\\*.DOC", "/p", "/lC"], ["C:\\GAMES\\INSTALL.DOC"]),
        ]
        for args, listed in cases:
            r = run_tx(args + ["/n"], drives=drives, cwd=os.path.join(self.root, "GAMES"))
            self.assertEqual((r.code, r.lines()), (0, listed), args)


class Wide(TreeCase):
    def test_five_names_fill_one_line_six_need_two(self):
        for count, expected in [
            (5, ["".join(f"  {f'F{i}.DOC'.ljust(12)}" + ("  " if i < 5 else "") for i in range(1, 6)), ""]),
            (6, ["".join(f"  {f'F{i}.DOC'.ljust(12)}" + ("  " if i < 5 else "") for i in range(1, 6)),
                 "  " + "F6.DOC".ljust(12) + "  ", ""]),
        ]:
            root = make_tree(self.path(f"w{count}"), {f"F{i}.DOC": i for i in range(1, count + 1)})
            r = run_tx(["*.DOC", "/b-", "/w", "/lC"], drives={"C": root})
            self.assertEqual(r.out, crlf("Directory C:\\", *expected), count)


    def test_plain_files_go_wide_only_with_b_off(self):
        root = make_tree(self.path("c"), {f"F{i}.DOC": i for i in range(1, 4)})
        self.assertEqual(run_tx(["*.DOC", "/w", "/lC"], drives={"C": root}).out,
                         run_tx(["*.DOC", "/lC"], drives={"C": root}).out)


class Drives(TreeCase):
    def test_a_drive_inside_another_repeats_its_matches(self):
        root = make_tree(self.path("c"), {"A.DOC": 1, "SUB/B.DOC": 2})
        r = run_tx(["*.DOC", "/n"], drives={"C": root, "D": os.path.join(root, "SUB")})
        self.assertEqual(r.lines(), ["C:\\A.DOC", "C:\\SUB\\B.DOC", "D:\\B.DOC"])


class Selection(TreeCase):
    def test_without_all_directories_only_names_without_extension_are_entered(self):
        root = make_tree(self.path("c"), {"OLD.BAK/A.DOC": 1, "NEW/B.DOC": 2})
        self.assertEqual(run_tx(["*.DOC", "/n", "/lC"], drives={"C": root}).out,
                         crlf("C:\\NEW\\B.DOC", "C:\\OLD.BAK\\A.DOC"))
        self.assertEqual(run_tx(["*.DOC", "/n", "/lC", "/*-"], drives={"C": root}).out,
                         crlf("C:\\NEW\\B.DOC"))

    def test_archive_mask_limits_files_and_directories(self):
        root = make_tree(self.path("c"), {"FREE1.DOC": 1, "OTHER.DOC": 1, "FREEDIR/FREE2.DOC": 1, "SUB/FREE3.DOC": 1})
        # The pattern also turns AllDirectories off, so every subdirectory
        # without an extension is entered; only matching files are examined.
        r = run_tx(["*.DOC", "/n", "/lC", "/mFREE*.*"], drives={"C": root})
        self.assertEqual(r.out, crlf("C:\\FREE1.DOC", "C:\\FREEDIR\\FREE2.DOC", "C:\\SUB\\FREE3.DOC"))

    def test_date_bounds_are_whole_days(self):
        root = make_tree(self.path("c"), {"EARLY.DOC": 1, "LATE.DOC": 1, "NEXT.DOC": 1, "BEFORE.DOC": 1})
        set_time(os.path.join(root, "BEFORE.DOC"), "1993-08-13 23:59:58")
        set_time(os.path.join(root, "EARLY.DOC"), "1993-08-14 00:00:00")
        set_time(os.path.join(root, "LATE.DOC"), "1993-08-14 23:59:58")
        set_time(os.path.join(root, "NEXT.DOC"), "1993-08-15 00:00:00")
        r = run_tx(["*.DOC", "/n", "/lC", "/d=081493"], drives={"C": root})
        self.assertEqual(r.out, crlf("C:\\EARLY.DOC", "C:\\LATE.DOC"))

    def test_size_bounds_are_inclusive(self):
        root = make_tree(self.path("c"), {"A.DOC": 1023, "B.DOC": 1024, "C.DOC": 2048, "D.DOC": 2049})
        r = run_tx(["*.DOC", "/n", "/lC", "/i+1024", "/i-2048"], drives={"C": root})
        self.assertEqual(r.out, crlf("C:\\B.DOC", "C:\\C.DOC"))

    def test_file_from_2044_on_is_listed_and_bounded_by_its_date(self):
        root = make_tree(self.path("c"), {"FUTURE.DOC": 5, "OLD.DOC": 6})
        set_time(os.path.join(root, "FUTURE.DOC"), "2050-01-01 12:00:00")
        set_time(os.path.join(root, "OLD.DOC"), "1985-06-01 08:00:00")
        r = run_tx(["FUTURE.DOC", "/b-", "/lC"], drives={"C": root})
        self.assertEqual(r.out, crlf("Directory C:\\",
                                     "File name       Size     Date     Time ",
                                     "------------  -------  ---------  -----",
                                     "FUTURE.DOC  " + B + "5".rjust(8) + "  Jan  1 50  12:00", ""))
        for bound, found in (("/d+010150", ["C:\\FUTURE.DOC"]), ("/d-123149", ["C:\\OLD.DOC"]),
                             ("/d-123150", ["C:\\FUTURE.DOC", "C:\\OLD.DOC"]), ("/d=010150", ["C:\\FUTURE.DOC"])):
            r = run_tx(["*.DOC", "/n", bound, "/lC"], drives={"C": root})
            self.assertEqual(r.lines(), found, bound)

    def test_files_of_2_gib_and_more_are_bounded_and_allocated_by_their_true_size(self):
        # Sparse: three files of 3 GiB that take no disk space.
        root = make_tree(self.path("c"), {"SMALL.ISO": 5})
        for name in ("DVD1.ISO", "DVD2.ISO", "DVD3.ISO"):
            with open(os.path.join(root, name), "wb") as f:
                f.truncate(3 << 30)
        for bound, found in (("/i+3000000000", ["DVD1.ISO", "DVD2.ISO", "DVD3.ISO"]), ("/i-3000000000", ["SMALL.ISO"]),
                             ("/i=3221225472", ["DVD1.ISO", "DVD2.ISO", "DVD3.ISO"]), ("/i=4294967302", []),
                             ("/i+99999999999", []), ("/i+", ["DVD1.ISO", "DVD2.ISO", "DVD3.ISO", "SMALL.ISO"])):
            r = run_tx(["*.ISO", "/n", bound, "/lC"], drives={"C": root})
            self.assertEqual(r.lines(), ["C:\\" + n for n in found] or ["No file found."], bound)
        # Shown and summed as 2147483647 each; allocated by the true size.
        unit = os.statvfs(root).f_frsize & 0xFFFF
        if not unit:
            self.skipTest("the file system of " + root + " gives no allocation unit that fits 16 bits")
        alloc = 3 * (3 << 30) + unit
        r = run_tx(["*.ISO", "/u", "/lC"], drives={"C": root})
        self.assertEqual(r.out, crlf(
            "Directory C:\\",
            "4 files" + B * 6 + B + str(3 * 2147483647 + 5).rjust(7) + f"  ({alloc})", "",
            "   4 " + "files on disk".ljust(23) + str(3 * 2147483647 + 5).rjust(8) + f" bytes ({alloc // 1024} Kb)"))
        r = run_tx(["DVD1.ISO", "/b-", "/lC"], drives={"C": root})
        self.assertIn(b"\r\nDVD1.ISO    " + b" 2147483647  ", r.out)

    def test_more_matches_than_the_table_holds_are_all_listed(self):
        root = self.path("c")
        os.makedirs(root)
        for i in range(3000):
            open(os.path.join(root, f"F{i:05d}.DOC"), "wb").close()
        r = run_tx(["*.DOC", "/n", "/f", "/lC"], drives={"C": root})
        lines = r.lines()
        self.assertEqual(lines[:3000], [f"C:\\F{i:05d}.DOC" for i in range(3000)])
        self.assertEqual(lines[3001], "3000 files".ljust(13) + B + "0".rjust(7) + "  (0)")
        self.assertEqual(lines[-1], "3000 " + "files on disk".ljust(23) + "0".rjust(8) + " bytes ")


class Summary(TreeCase):
    def test_no_match_and_plain_files_only(self):
        root = make_tree(self.path("c"), {"A.DOC": 700, "B.DOC": 5})
        for args, expected in [
            (["*.XYZ"], crlf("No file found.")),
            (["*.DOC", "/n"], crlf("C:\\A.DOC", "C:\\B.DOC")),
            (["*.DOC", "/n", "/f"], crlf("C:\\A.DOC", "C:\\B.DOC", "              -------",
                                          "2 files      " + B + "705".rjust(7) + "  (0)",
                                          "   2 " + "files on disk".ljust(23) + "705".rjust(8) + " bytes ")),
            (["A.DOC", "/n", "/f"], crlf("C:\\A.DOC", "              -------",
                                          "1 file       " + B + "700".rjust(7) + "  (0)",
                                          "   1 " + "file on disk".ljust(23) + "700".rjust(8) + " bytes ")),
        ]:
            r = run_tx(args + ["/lC"], drives={"C": root})
            self.assertEqual((r.code, r.out), (0, expected), args)


class Channels(WalkCase):
    def test_redirected_output_holds_results_only(self):
        r = self.tx("*.DOC", "/n", screen=True)
        self.assertNotIn(b"Trovex", r.out)
        self.assertTrue(r.console.startswith(b"Trovex"))
        self.assertIn(b"Directory C:\\GAMES", r.console)

    def test_toggled_redirection_moves_headings_to_the_screen(self):
        r = self.tx("*.DOC", "/b-", "/#")
        self.assertNotIn(b"Directory", r.out)
        self.assertIn(b"Directory C:\\DOCS\r\n", r.console)
        self.assertTrue(r.out.startswith(crlf("File name       Size     Date     Time ")))


if __name__ == "__main__":
    unittest.main()
