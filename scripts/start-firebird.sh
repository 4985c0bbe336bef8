#!/usr/bin/env bash
# Makes the Firebird 3.0 server on 127.0.0.1:3050 ready for the tests, as root: running
# (when nothing answers, started without systemd, with SIGXFSZ ignored) and SYSDBA
# answering with the test password. scripts/test.sh calls it before anything else. It acts only on a test
# server, which is one of:
#   - a server this command installed: firebird3.0-server was not installed, and the
#     apt-get install below brought it in. It then leaves a record
#     (/var/lib/morvane-tests/test-server), so later runs, and the clean clones of CI on
#     the same machine, know the server is theirs. The record holds for that
#     installation of the package only: once it is removed, installed again or
#     upgraded, the record no longer counts;
#   - a server the caller names as a test server: MORVANE_TEST_SERVER=1;
#   - a server whose SYSDBA has the test password already (the server answers with
#     it, or, while nothing answers, its password file holds it): one set up by an
#     earlier version of this command, which kept no record.
# Any other server is left exactly as it is: the command says why and ends with
# status 1 having started, stopped, installed and changed nothing.
# On a test server SYSDBA gets the test password (the package's password file names
# the old one; the file is rewritten), and the tests treat the server as theirs: the
# fault-injection suite kills it and its guardian restarts it.
#
# MORVANE_TEST_SERVER_PORT, MORVANE_TEST_SERVER_RECORD and MORVANE_FIREBIRD_PASSWORD_FILE
# name another port, record and password file (this script's own tests use them with
# a server of their own); a server is only ever started on the packaged server's port.
set -euo pipefail
TEST_PASSWORD=plumtavern
port=${MORVANE_TEST_SERVER_PORT:-3050}
record=${MORVANE_TEST_SERVER_RECORD:-/var/lib/morvane-tests/test-server}
password_file=${MORVANE_FIREBIRD_PASSWORD_FILE:-/etc/firebird/3.0/SYSDBA.password}

say() { echo "start-firebird: $*"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
# The password goes through the environment, never on a command line.
answers() {
  command -v fbsvcmgr >/dev/null &&
    ISC_USER=SYSDBA ISC_PASSWORD="$1" fbsvcmgr "127.0.0.1/$port:service_mgr" info_server_version >/dev/null 2>&1
}
# When dpkg last changed the package's files: it names one installation of it.
package_stamp() { dpkg-query -W -f='${db-fsys:Last-Modified}' firebird3.0-server 2>/dev/null || true; }
file_password() { sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$password_file" 2>/dev/null || true; }
apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

refuse() {
  {
    say "the Firebird server on 127.0.0.1:$port is not a test server; nothing was started, stopped or changed:"
    for reason in "$@"; do say "  $reason"; done
    say "The tests would give SYSDBA the test password, and the fault-injection suite kills the server."
    say "On a machine whose Firebird server serves only tests: MORVANE_TEST_SERVER=1 scripts/test.sh"
  } >&2
  exit 1
}

# Which server this is; nothing is changed before it is known to be a test server.
if ! installed firebird3.0-server; then
  if port_open; then
    # A server installed without the Debian package serves the port.
    [ "${MORVANE_TEST_SERVER:-}" = 1 ] ||
      refuse "it answers on 127.0.0.1:$port, but firebird3.0-server is not installed: it is another installation"
  else
    say "installing firebird3.0-server, a test server of this machine from now on"
    apt_install firebird3.0-server firebird3.0-utils
    installed firebird3.0-server || { say "firebird3.0-server could not be installed" >&2; exit 1; }
    mkdir -p "$(dirname "$record")"
    cat > "$record" <<RECORD
firebird3.0-server was installed on this machine on $(date -Is) by Morvane's test
command (scripts/start-firebird.sh): it is a test server. The tests give its SYSDBA
the test password, and the fault-injection suite kills it and restarts it.
dpkg-stamp: $(package_stamp)
RECORD
  fi
fi
if [ -f "$record" ] && [ -n "$(package_stamp)" ] && grep -qx "dpkg-stamp: $(package_stamp)" "$record"; then
  kind="installed by this command (record $record)"
elif [ "${MORVANE_TEST_SERVER:-}" = 1 ]; then
  kind="named a test server by MORVANE_TEST_SERVER=1"
elif answers "$TEST_PASSWORD"; then
  kind="its SYSDBA answers with the test password"
elif { ! port_open || ! command -v fbsvcmgr >/dev/null; } && [ "$(file_password)" = "$TEST_PASSWORD" ]; then
  kind="its password file holds the test password"
else
  refuse "this installation of firebird3.0-server is not one this command made (no record of it in $record)," \
    "it is not named a test server (MORVANE_TEST_SERVER=1), and its SYSDBA does not have the test password"
fi
say "127.0.0.1:$port is a test server: $kind"

command -v fbsvcmgr >/dev/null || apt_install firebird3.0-utils

if ! port_open; then
  if [ "$port" != 3050 ]; then
    say "nothing answers on 127.0.0.1:$port; only the packaged server, on port 3050, is started here" >&2
    exit 1
  fi
  install -d -o firebird -g firebird -m 0770 /run/firebird3.0
  rm -f /run/firebird3.0/firebird.pid
  say "starting the Firebird guardian"
  # Ignored here, SIGXFSZ stays ignored in the guardian and every server it starts:
  # a file-size limit put on the server then fails its writes instead of killing it
  # (the fault tests make a restore fail that way).
  trap '' XFSZ
  start-stop-daemon --start --quiet --chuid firebird --pidfile /run/firebird3.0/firebird.pid \
    --exec /usr/sbin/fbguard -- -daemon -forever -pidfile /run/firebird3.0/firebird.pid
  for _ in $(seq 1 100); do port_open && break; sleep 0.2; done
  port_open || { say "Firebird does not answer on 127.0.0.1:$port" >&2; exit 1; }
fi

if ! answers "$TEST_PASSWORD"; then
  say "giving SYSDBA the test password"
  # The package chose a random password and wrote it to its password file.
  old=$(file_password)
  answers "$old" || { say "SYSDBA answers neither with the test password nor with the one of $password_file" >&2; exit 1; }
  ISC_USER=SYSDBA ISC_PASSWORD="$old" fbsvcmgr "127.0.0.1/$port:service_mgr" \
    action_modify_user sec_username SYSDBA sec_password "$TEST_PASSWORD"
  sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"$TEST_PASSWORD\"/" "$password_file"
  answers "$TEST_PASSWORD" || { say "the SYSDBA password could not be set" >&2; exit 1; }
fi
say "Firebird 3.0 answers on 127.0.0.1:$port (SYSDBA, test password)"
