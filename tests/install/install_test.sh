#!/usr/bin/env bash
# The program as it is installed.
#   install_test.sh tree BUILD_DIR CMAKE   cmake --install into a scratch prefix: the program
#                                          runs from there, stripped, --serve and --export hand
#                                          over to their programs in libexec/lantern/, man finds
#                                          its page, and
#                                          the copyright and changelog are beside it
#   install_test.sh deb BUILD_DIR CPACK    the .deb from cpack passes lintian (when it is
#                                          installed), is installed with dpkg -i and purged
#                                          again; root only (CI's throwaway machine)
#   install_test.sh unit BUILD_DIR CMAKE   the installed lantern-kiosk@.service, instantiated
#                                          for tty1, through systemd-analyze verify
#   install_test.sh serve_unit BUILD_DIR CMAKE
#                                          the installed lantern-serve.service and its defaults:
#                                          systemd-analyze verify, and its exposure score from
#                                          systemd-analyze security (at most 2.0)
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
  local kind
  kind=$(file -b "$(command -v "$program")")
  [[ "$kind" == *", stripped"* ]] || fail "$program is not stripped: $kind"
  # The export from the installed program alone: its PDF (the library it loads) and recording.
  local out
  out=$(mktemp -d "$scratch/export-XXXXXX")
  # In a subshell, as the calls above: the shell keeps no path of the program for later.
  ("$program" --export "$out/pages" </dev/null >/dev/null) || fail "$program --export"
  for file in handout.pdf tour.cast index.html asciinema-player.js; do
    [ -s "$out/pages/$file" ] || fail "$program --export wrote no $file"
  done
  rm -rf "$out"
}

# lantern --serve from where it was installed: the server program in libexec/lantern/ takes
# over (the process that answers /healthz is it), and finds the presentation for its sessions.
# Any of the programs alone says which one is missing, with exit status 72.
check_server() {
  local program=$1 server=$2
  local log
  log=$(mktemp "$scratch/serve-XXXXXX")
  "$program" --serve 127.0.0.1:0 </dev/null 2>"$log" &
  local pid=$! port=
  for _ in $(seq 1 1200); do
    port=$(sed -n 's|.*serving the presentation at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log")
    [ -n "$port" ] || ! kill -0 "$pid" 2>/dev/null || { sleep 0.1; continue; }
    break
  done
  [ -n "$port" ] || fail "$program --serve did not start: $(cat "$log")"
  [ "$(readlink "/proc/$pid/exe")" = "$server" ] || fail "the server is $(readlink "/proc/$pid/exe"), not $server"
  local answer
  answer=$(exec 8<>"/dev/tcp/127.0.0.1/$port" &&
           printf 'GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$port" >&8 &&
           cat <&8) || fail "no answer at /healthz"
  if ! grep -q '^HTTP/1.1 200 ' <<<"$answer" || [ "$(tail -1 <<<"$answer")" != ok ]; then
    fail "the installed server's /healthz: $answer"
  fi
  kill -TERM "$pid"
  wait "$pid" || fail "the installed server did not end with status 0 on SIGTERM"
  local lone status
  lone=$(mktemp -d "$scratch/lone-XXXXXX")
  mkdir "$lone/a" "$lone/b"
  cp "$program" "$lone/a/"
  cp "$server" "$lone/b/"
  status=0
  "$lone/a/lantern" --serve 0 </dev/null 2>"$log" || status=$?
  if [ "$status" != 72 ] || ! grep -q 'needs the server program' "$log"; then
    fail "lantern without its server: $status $(cat "$log")"
  fi
  status=0
  "$lone/a/lantern" --export "$lone/pages" </dev/null 2>"$log" || status=$?
  if [ "$status" != 72 ] || ! grep -q 'needs the export program' "$log"; then
    fail "lantern without its export: $status $(cat "$log")"
  fi
  status=0
  "$lone/b/lantern-serve" --serve 0 </dev/null 2>"$log" || status=$?
  if [ "$status" != 72 ] || ! grep -q 'presentation program .* is missing' "$log"; then
    fail "the server alone: $status $(cat "$log")"
  fi
  rm -rf "$lone" "$log"
}

if [ "$mode" = tree ]; then
  "$tool" --install "$build" --prefix "$scratch/usr" >/dev/null
  check_program "$scratch/usr/bin/lantern"
  check_server "$scratch/usr/bin/lantern" "$scratch/usr/libexec/lantern/lantern-serve"
  page=$(MANPATH="$scratch/usr/share/man" man -w lantern) || fail "man -w finds no page"
  [ "$page" = "$scratch/usr/share/man/man1/lantern.1.gz" ] || fail "man -w found $page"
  # The page is well formed: it renders, with its sections.
  text=$(MANWIDTH=80 MANPATH="$scratch/usr/share/man" man lantern 2>&1)
  for section in SYNOPSIS OPTIONS KEYS ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "the page has no $section"
  done
  docs=$scratch/usr/share/doc/lantern
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$docs/copyright" ||
    fail "no machine-readable copyright"
  changelog=$(gzip -dc "$docs/changelog.gz") || fail "no changelog.gz"
  [ "$(head -1 <<<"$changelog")" = "lantern ($version) unstable; urgency=medium" ] ||
    fail "the changelog's latest entry is not $version: $(head -1 <<<"$changelog")"
  unit="$scratch/usr/lib/systemd/system/lantern-kiosk@.service"
  [ -f "$unit" ] || fail "no lantern-kiosk@.service in lib/systemd/system"
  grep -qx "ExecStart=$scratch/usr/bin/lantern --kiosk --tour" "$unit" || fail "the unit does not start the installed program"
  [ -x "$scratch/usr/libexec/lantern/lantern-export" ] || fail "no libexec/lantern/lantern-export"
  serve="$scratch/usr/lib/systemd/system/lantern-serve.service"
  grep -q "^ExecStart=$scratch/usr/bin/lantern --serve " "$serve" || fail "lantern-serve.service does not start the installed program"
  grep -qx "EnvironmentFile=-$scratch/usr/etc/default/lantern-serve" "$serve" ||
    fail "lantern-serve.service does not read the defaults installed beside it"
  [ -f "$scratch/usr/etc/default/lantern-serve" ] || fail "no etc/default/lantern-serve"
  [ -f "$docs/examples/nginx/lantern.conf" ] || fail "no examples/nginx/lantern.conf beside the copyright"
  [ "$(find "$scratch" -type f | wc -l)" -eq 10 ] ||
    fail "installs more than the program, its server and export, its page, its copyright, changelog, units, defaults and nginx sample: $(find "$scratch" -type f)"
  echo "installed tree: ok"
  exit 0
fi

if [ "$mode" = unit ]; then
  if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: no systemd-analyze (scripts/deps.sh installs the systemd package)"
    exit 77
  fi
  "$tool" --install "$build" --prefix "$scratch/usr" >/dev/null
  unit="$scratch/usr/lib/systemd/system/lantern-kiosk@.service"
  # What the booth needs of it, beside what systemd checks.
  for line in "ExecStart=$scratch/usr/bin/lantern --kiosk --tour" "Conflicts=getty@%i.service" \
              "Restart=on-failure" "TTYPath=/dev/%I" "StandardInput=tty" "DynamicUser=yes"; do
    grep -qxF "$line" "$unit" || fail "the unit lacks $line"
  done
  ! grep -q '^SuccessExitStatus=.*\b0\b' "$unit" || fail "exit status 0 is already a success"
  # The template for tty1, as systemctl enable lantern-kiosk@tty1 makes it; systemd names only
  # what it cannot accept (unknown keys, bad values, a missing program or manual page), and
  # exits 0 on some of them: any word from it fails the test.
  mkdir "$scratch/units"
  cp "$unit" "$scratch/units/lantern-kiosk@tty1.service"
  out=$(MANPATH="$scratch/usr/share/man" SYSTEMD_LOG_LEVEL=notice \
        systemd-analyze verify "$scratch/units/lantern-kiosk@tty1.service" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  echo "kiosk unit: ok"
  exit 0
fi

if [ "$mode" = serve_unit ]; then
  if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: no systemd-analyze (scripts/deps.sh installs the systemd package)"
    exit 77
  fi
  "$tool" --install "$build" --prefix "$scratch/usr" >/dev/null
  unit="$scratch/usr/lib/systemd/system/lantern-serve.service"
  defaults="$scratch/usr/etc/default/lantern-serve"
  # What the server needs of it: SIGTERM to the server alone (it tells its visitors before
  # their sessions end), and the call with which each session installs its own filter.
  for line in "KillMode=mixed" "DynamicUser=yes" "ProtectSystem=strict" "NoNewPrivileges=yes" \
              "EnvironmentFile=-$defaults" "SystemCallFilter=@system-service seccomp"; do
    grep -qxF "$line" "$unit" || fail "the unit lacks $line"
  done
  # The defaults file is all comments, and each commented setting is one the unit reads.
  ! grep -qv '^\(#.*\)\?$' "$defaults" || fail "the defaults set something: $(grep -v '^\(#.*\)\?$' "$defaults")"
  for name in $(sed -n 's/^#\([A-Z_]*\)=.*/\1/p' "$defaults"); do
    grep -q "^ExecStart=.*\$$name\b" "$unit" || fail "the unit does not use $name"
  done
  out=$(MANPATH="$scratch/usr/share/man" SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$unit" 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  # The unit's settings as systemd scores them offline, with no running manager.
  report=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1) || true
  score=$(sed -n 's/^.*Overall exposure level for lantern-serve\.service: \([0-9.]*\).*$/\1/p' <<<"$report")
  [ -n "$score" ] || fail "systemd-analyze security gave no score: $report"
  echo "exposure score of lantern-serve.service: $score"
  awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "exposure score $score is above 2.0:
$(grep '✗' <<<"$report")"
  echo "serve unit: ok"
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
# Debian's policy, as lintian checks it (lintian warns when run as root; that says nothing of
# the package).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
    fail "lintian: $(lintian "$deb" 2>/dev/null)"
else
  echo "lintian is not installed (scripts/deps.sh installs it): the package's policy is not checked"
fi
depends=$(dpkg-deb -f "$deb" Depends)
# libhpdf: the PDF library the export loads, which dpkg-shlibdeps cannot see.
for lib in libc6 libtinfo6 libstdc++6 libpng16-16 libhpdf-; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

installed=1
dpkg_retrying -i "$deb" >/dev/null || fail "dpkg -i"
[ "$(command -v lantern)" = /usr/bin/lantern ] || fail "lantern is not /usr/bin/lantern"
check_program lantern
check_server /usr/bin/lantern /usr/libexec/lantern/lantern-serve
[ "$(man -w lantern)" = /usr/share/man/man1/lantern.1.gz ] || fail "man -w lantern: $(man -w lantern 2>&1)"
unit=$(dpkg-query -L lantern | grep '/lib/systemd/system/lantern-kiosk@\.service$') || fail "the package has no kiosk unit"
grep -qx "ExecStart=/usr/bin/lantern --kiosk --tour" "$unit" || fail "the packaged unit does not start /usr/bin/lantern"
grep -qx /etc/default/lantern-serve /var/lib/dpkg/info/lantern.conffiles || fail "/etc/default/lantern-serve is no conffile"
grep -qx "EnvironmentFile=-/etc/default/lantern-serve" "$(dpkg-query -L lantern | grep '/lantern-serve\.service$')" ||
  fail "the packaged lantern-serve.service does not read /etc/default/lantern-serve"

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
