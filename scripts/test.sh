#!/usr/bin/env bash
# Runs every test, as root: prepares the Firebird test server (scripts/start-firebird.sh,
# which refuses a server that is not a test server before anything is installed or
# built), installs what the build needs (scripts/setup.sh), builds the test build
# (AddressSanitizer and UndefinedBehaviorSanitizer) and runs ctest with the arguments
# given. The fault-injection suite's table is printed at the end when it ran.
#   MORVANE_TEST_SERVER=1   the Firebird server of this machine serves only tests: use it
#                           even though this command did not install it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cat <<'NOTICE'
test: the tests stop and restart the Firebird 3.0 server on 127.0.0.1:3050 (the
test: fault-injection suite kills it and its guardian starts it again) and give its
test: SYSDBA the test password. They use only a test server: one this command
test: installed, or one named by MORVANE_TEST_SERVER=1 (README, "Quick start").
NOTICE
scripts/start-firebird.sh
scripts/setup.sh
cmake --preset test >/dev/null
cmake --build build/test
table=build/test/fault-injection.md
rm -f "$table"
status=0
ctest --test-dir build/test --output-on-failure -j2 "$@" || status=$?
if [ -f "$table" ]; then
  echo
  echo "Fault injection (built program, real server)"
  cat "$table"
fi
exit "$status"
