#!/usr/bin/env bash
# The newcomer's two commands, checked on a fresh clone of this commit (slow: two full builds):
# scripts/run.sh --version, then scripts/test.sh runs every test and passes; then scripts/run.sh
# starts the presentation on a terminal, without rebuilding; and ctest as test.sh calls it
# fails on a build folder with no tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
# Reachable by every user, as a checkout is: the sandbox test starts a server as nobody from it.
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "check-scripts: FAIL: $*" >&2
  exit 1
}

git clone -q --no-hardlinks . "$scratch/lantern"
git -C "$scratch/lantern" checkout -q --detach "$(git rev-parse HEAD)"
cd "$scratch/lantern"
version=$(sed -n 's/^project(lantern VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

echo "== scripts/run.sh --version"
[ "$(scripts/run.sh --version)" = "lantern $version" ] || fail "run.sh --version"

echo "== scripts/test.sh"
scripts/test.sh >test.log 2>&1 || { tail -40 test.log >&2; fail "test.sh"; }
listed=$(ctest --test-dir build -N | sed -n 's/^Total Tests: //p')
ran=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' test.log)
[ "${listed:-0}" -gt 0 ] && [ "$ran" = "$listed" ] || fail "test.sh ran ${ran:-no} tests of ${listed:-none}"
echo "test.sh: $ran tests of $listed, passed"

echo "== scripts/run.sh after scripts/test.sh"
# On a pty (script), as a user starts it: the title, a key, the main menu, Esc.
mkfifo keys
script -qefc "env TERM=xterm-256color LINES=25 COLUMNS=80 scripts/run.sh" typescript <keys >/dev/null &
runner=$!
exec 3>keys
wait_for() {
  for _ in $(seq 1 600); do
    grep -q "$1" typescript 2>/dev/null && return 0
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
wait_for 'Press any key.' || fail "run.sh showed no title"
printf ' ' >&3
wait_for 'GENERAL INFORMATION' || fail "run.sh showed no main menu"
printf '\033' >&3
status=0
wait "$runner" || status=$?
exec 3>&-
[ "$status" -eq 0 ] || fail "run.sh ended with status $status"
grep -q 'no work to do' build-run/build.log || fail "run.sh rebuilt after test.sh: $(tail -3 build-run/build.log)"
echo "run.sh: started without rebuilding, showed the menu, ended with Esc"

echo "== ctest as test.sh calls it, on a folder without tests (build-run)"
grep -q -- '--no-tests=error' scripts/test.sh || fail "test.sh's ctest does not fail without tests"
if ctest --test-dir build-run --no-tests=error </dev/null >no-tests.log 2>&1; then
  fail "ctest passed a folder with no tests"
fi
grep -q 'No tests were found' no-tests.log || fail "$(cat no-tests.log)"
echo "no tests: ctest fails"
echo "check-scripts: ok"
