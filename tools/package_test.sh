#!/bin/sh
# Builds the Debian package of Trovex, installs it with dpkg, runs the
# installed tx, tx-defaults, tx-path and tx-catalog, removes the package and checks that
# every file it brought is gone again.
#
#   tools/package_test.sh [BUILD_DIR]
#
# With BUILD_DIR the package is made there (the tree is built first);
# without it a fresh Release build is made in a temporary directory. Needs
# root, cmake, cpack, dpkg and lintian; exits 77 (skipped) when not root.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
say() { printf 'package_test: %s\n' "$*"; }
fail() { say "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" != 0 ]; then
  say "skipped: dpkg -i needs root"
  exit 77
fi
if dpkg-query -W -f '${Status}' trovex 2>/dev/null | grep -q ' installed$'; then
  fail "a trovex package is installed already; remove it first (dpkg -r trovex)"
fi
for f in /usr/bin/tx /usr/bin/tx-defaults /usr/bin/tx-path /usr/bin/tx-catalog; do
  [ ! -e "$f" ] || fail "$f exists and belongs to something else"
done

work=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r trovex >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build="$work/build"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure"; }
fi
cmake --build "$build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; fail "build"; }
rm -f "$build"/trovex_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$build"/trovex_*.deb)
say "built $(basename "$deb")"

# What the package brings: the four programs and their manual pages.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/tx /usr/bin/tx-defaults /usr/bin/tx-path /usr/bin/tx-catalog \
  /usr/share/man/man1/tx.1.gz /usr/share/man/man1/tx-defaults.1.gz /usr/share/man/man1/tx-path.1.gz \
  /usr/share/man/man1/tx-catalog.1.gz \
  /usr/share/doc/trovex/copyright /usr/share/doc/trovex/changelog.gz; do
  grep -qx "$f" "$work/contents" || fail "$f is not in the package"
done
dpkg-deb -f "$deb" Package Version Maintainer Depends Description >"$work/control"
grep -q '^Package: trovex$' "$work/control" || fail "package name"
grep -q '^Depends: .*libc6' "$work/control" || fail "no dependency on libc6"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/trovex/changelog.gz | gzip -dc | head -1 >"$work/changelog.top"
grep -q "^trovex ($version) " "$work/changelog.top" || fail "the changelog does not begin with version $version"

# Debian's package checker: an error fails the test, warnings are shown.
command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>"$work/lintian.err" ||
  { cat "$work/lintian.out" "$work/lintian.err"; fail "lintian found errors"; }
grep '^W: ' "$work/lintian.out" | sed 's/^/package_test: lintian: /' || true
say "lintian: no errors"

dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }
installed=yes
say "installed"

# The installed tx, without a terminal: the help screen reaches standard
# error (the console) and nothing reaches standard output.
code=0
setsid -w /usr/bin/tx '/?' </dev/null >"$work/help.out" 2>"$work/help.err" || code=$?
[ "$code" = 0 ] || fail "installed tx '/?' exited with $code"
grep -q 'Usage: TX' "$work/help.err" || fail "no help screen from the installed tx"
[ ! -s "$work/help.out" ] || fail "the help screen reached standard output"

/usr/bin/tx-defaults show >"$work/show.out" || fail "installed tx-defaults show"
grep -qx 'Drives=CDE' "$work/show.out" || fail "tx-defaults did not read the installed tx"

mkdir "$work/drive" && : >"$work/drive/Long Name.txt"
out=$(TROVEX_DRIVES="C=$work/drive" /usr/bin/tx-path 'C:\LONGNA~1.TXT') || fail "installed tx-path"
[ "$out" = "$work/drive/Long Name.txt" ] || fail "installed tx-path gave $out"

# The installed tx-catalog records the drive, and the installed tx answers from it.
TROVEX_DRIVES="C=$work/drive" /usr/bin/tx-catalog build "$work/drive.db" </dev/null >/dev/null 2>&1 ||
  fail "installed tx-catalog build"
/usr/bin/tx-catalog info "$work/drive.db" >"$work/info.out" 2>&1 || fail "installed tx-catalog info"
rm "$work/drive/Long Name.txt"
out=$(TROVEX_CATALOG="$work/drive.db" setsid -w /usr/bin/tx '*.TXT' /lC /n </dev/null 2>/dev/null) ||
  fail "installed tx with TROVEX_CATALOG"
case "$out" in *'C:\LONGNA~1.TXT'*) ;; *) fail "installed tx did not answer from the catalog: $out" ;; esac

if [ -e /usr/share/man/man1/tx.1.gz ]; then  # some images exclude manual pages from dpkg
  for page in tx tx-catalog; do
    MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" >"$work/man.out" 2>"$work/man.err" ||
      fail "man -l of the installed page $page.1"
    [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "warnings from the installed page $page.1"; }
  done
fi

dpkg -r trovex >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r trovex"; }
installed=no
status=$(dpkg-query -W -f '${Status}' trovex 2>/dev/null || true)
case "$status" in
  "" | *" not-installed") ;;
  *) fail "trovex is still registered after dpkg -r: $status" ;;
esac
while read -r f; do
  [ -d "$f" ] && continue
  [ ! -e "$f" ] || fail "$f is left after dpkg -r"
done <"$work/contents"
say "removed cleanly"
say "OK"
