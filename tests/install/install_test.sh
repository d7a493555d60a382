#!/usr/bin/env bash
# The program as it is installed.
#   install_test.sh tree BUILD_DIR CMAKE   cmake --install into a scratch prefix: the program
#                                          runs from there and man finds its page
#   install_test.sh deb BUILD_DIR CPACK    the .deb from cpack, installed with dpkg -i and
#                                          purged again; root only (CI's throwaway machine)
# Exit status 77 is a skip.
set -euo pipefail

mode=$1
build=$2
tool=$3
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
scratch=$(mktemp -d)
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The program answers from where it was installed: its version, and the calculator.
check_program() {
  local program=$1
  [ "$("$program" --version </dev/null)" = "lantern $version" ] || fail "$program --version"
  "$program" --what-if 6 2 2 2 2 2 </dev/null | grep -q '^Annual: *4536$' || fail "$program --what-if"
}

if [ "$mode" = tree ]; then
  "$tool" --install "$build" --prefix "$scratch/usr" >/dev/null
  check_program "$scratch/usr/bin/lantern"
  page=$(MANPATH="$scratch/usr/share/man" man -w lantern) || fail "man -w finds no page"
  [ "$page" = "$scratch/usr/share/man/man1/lantern.1.gz" ] || fail "man -w found $page"
  # The page is well formed: it renders, with its sections.
  text=$(MANWIDTH=80 MANPATH="$scratch/usr/share/man" man lantern 2>&1)
  for section in SYNOPSIS OPTIONS KEYS ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "the page has no $section"
  done
  [ "$(find "$scratch" -type f | wc -l)" -eq 2 ] || fail "installs more than the program and its page"
  echo "installed tree: ok"
  exit 0
fi

[ "$mode" = deb ] || fail "unknown mode $mode"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
command -v dpkg >/dev/null || { echo "skipped: no dpkg"; exit 77; }

# One package test at a time on this machine, whichever build runs it.
exec 9>/tmp/lantern-deb-test.lock
flock -w 600 9 || fail "another package test holds the lock"
if dpkg-query -W -f='${Status}' lantern 2>/dev/null | grep -q 'installed'; then
  echo "skipped: a lantern package is installed already, and it is not this test's to remove"
  exit 77
fi

# dpkg refuses to run while apt or another dpkg holds its lock: wait for it.
dpkg_retrying() {
  local out
  for _ in $(seq 1 60); do
    if out=$(dpkg "$@" 2>&1); then return 0; fi
    grep -q 'lock' <<<"$out" || { echo "$out" >&2; return 1; }
    sleep 2
  done
  echo "$out" >&2
  return 1
}

installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg_retrying --purge lantern >/dev/null || true; fi
  rm -rf "$scratch"
}

(cd "$scratch" && "$tool" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null) ||
  fail "cpack -G DEB"
deb=$(ls "$scratch"/out/lantern_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libtinfo6 libstdc++6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

installed=1
dpkg_retrying -i "$deb" >/dev/null || fail "dpkg -i"
[ "$(command -v lantern)" = /usr/bin/lantern ] || fail "lantern is not /usr/bin/lantern"
check_program lantern
[ "$(man -w lantern)" = /usr/share/man/man1/lantern.1.gz ] || fail "man -w lantern: $(man -w lantern 2>&1)"

files=()
while IFS= read -r path; do
  [ -d "$path" ] || files+=("$path")
done < <(dpkg-query -L lantern)
[ "${#files[@]}" -ge 2 ] || fail "the package owns ${#files[@]} files"

dpkg_retrying --purge lantern >/dev/null || fail "dpkg --purge"
installed=0
for path in "${files[@]}"; do
  [ ! -e "$path" ] || fail "$path is left behind"
done
! dpkg-query -W lantern >/dev/null 2>&1 || fail "dpkg still knows the package"
! command -v lantern >/dev/null || fail "lantern is still on the PATH"
echo "package: ok (${#files[@]} files installed and removed)"
