#!/usr/bin/env bash
# The machine set-up and the test command against a Firebird server that is not a test
# server: a server of this test's own (its own port, security database and SYSDBA
# password), so the machine's server is never asked nor touched. scripts/setup.sh
# must run no server tool at all; scripts/start-firebird.sh and scripts/test.sh must
# refuse a server they did not install, changing nothing, and prepare only a server
# they installed, one named a test server, or one with the test password already.
# The scripts run as copies in a folder of their own: a test command that went on
# would find no source tree there instead of building and testing this one again.
#   server-left-alone-test.sh SOURCE_FOLDER
set -euo pipefail
source_folder=$1
TEST_PASSWORD=plumtavern

fail() { echo "FAIL: $*" >&2; exit 1; }
# Under CI a machine that cannot run the test is a failure, never a silent skip.
cannot() { [ "${CI:-}" = true ] && fail "$*"; echo "SKIP: $*" >&2; exit 77; }

[ "$(id -u)" = 0 ] || cannot "the scripts run as root"
firebird_home=$(dirname "$(readlink -f /usr/lib/*/firebird/3.0/plugins/libEngine12.so 2>/dev/null || true)")
firebird_home=${firebird_home%/plugins}
security_sql=/usr/share/firebird/3.0/security.sql
for need in /usr/sbin/firebird "$security_sql" "$firebird_home/firebird.msg"; do
  [ -e "$need" ] || cannot "$need is missing (firebird3.0-server)"
done
for tool in isql-fb fbsvcmgr setpriv; do command -v "$tool" >/dev/null || cannot "$tool is missing"; done

work=$(mktemp -d /tmp/morvane-server-left-alone.XXXXXX)
server_pid=
cleanup() {
  local status=$?
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 20000))
    port_open "$port" || { echo "$port"; return; }
  done
  fail "no free port found"
}

echo "== A Firebird server of this test's own"
port=$(free_port)
other_password="other-$RANDOM"
home=$work/firebird
mkdir -p "$home/lock"
for entry in firebird.msg intl plugins lib plugins.conf; do
  [ -e "$firebird_home/$entry" ] && ln -s "$firebird_home/$entry" "$home/$entry"
done
cat > "$home/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $work/security3.fdb
CONF
own_server() { env FIREBIRD="$home" FIREBIRD_LOCK="$home/lock" "$@"; }
echo "create database '$work/security3.fdb';" | own_server isql-fb -q
own_server isql-fb -q -user SYSDBA -i "$security_sql" "$work/security3.fdb"
echo "create user SYSDBA password '$other_password' using plugin Srp; commit;" |
  own_server isql-fb -q -user SYSDBA "$work/security3.fdb"
# Under a name of its own, so nothing that looks for the machine's server process
# ("firebird") takes it for that one; and ended with this script, however it ends.
ln -s /usr/sbin/firebird "$work/own-firebird"
own_server setpriv --pdeathsig KILL "$work/own-firebird" -p "$port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do port_open "$port" && break; sleep 0.1; done
port_open "$port" || { cat "$work/server.log" >&2; fail "the test's own server does not answer on $port"; }

answers() { ISC_USER=SYSDBA ISC_PASSWORD="$1" fbsvcmgr "127.0.0.1/$port:service_mgr" info_server_version >/dev/null 2>&1; }
current_password=$other_password
set_password() {
  [ "$current_password" = "$1" ] && return
  ISC_USER=SYSDBA ISC_PASSWORD="$current_password" fbsvcmgr "127.0.0.1/$port:service_mgr" \
    action_modify_user sec_username SYSDBA sec_password "$1" >/dev/null
  current_password=$1
}
answers "$other_password" || fail "the test's own server does not answer with its SYSDBA password"

# The scripts as copies, outside any source tree.
tree=$work/tree
mkdir -p "$tree/scripts"
cp "$source_folder"/scripts/{setup.sh,start-firebird.sh,test.sh} "$tree/scripts/"
password_file=$work/SYSDBA.password
record=$work/test-server-record
export MORVANE_TEST_SERVER_PORT=$port MORVANE_TEST_SERVER_RECORD=$record MORVANE_FIREBIRD_PASSWORD_FILE=$password_file
unset MORVANE_TEST_SERVER

# Every server tool, as a stub that notes it was run and fails.
stubs=$work/stubs
mkdir -p "$stubs"
for tool in fbsvcmgr isql-fb isql gsec gfix gbak fbstat nbackup fbguard firebird fbtracemgr \
            start-stop-daemon systemctl service invoke-rc.d; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$work/server-tools.log" > "$stubs/$tool"
  chmod +x "$stubs/$tool"
done

# The state a script starts from: the server's SYSDBA password, the password file
# (written as the Debian package writes it), and the record present or not.
prepare() {
  set_password "$1"
  printf '# Password for firebird SYSDBA user\n\nISC_USER=sysdba\nISC_PASSWORD="%s"\n' "$1" > "$password_file"
  case $2 in
    absent) rm -f "$record" ;;
    this-installation) cp "$work/record.this" "$record" ;;
    earlier-installation) cp "$work/record.earlier" "$record" ;;
  esac
  rm -f "$work/server-tools.log"
  before_file=$(sha256sum < "$password_file")
}
# The server and the password file as they were: same process, same password.
left_alone() {
  kill -0 "$server_pid" 2>/dev/null || fail "$1: the test's own server is gone"
  answers "$current_password" || fail "$1: SYSDBA no longer answers with its password"
  [ "$(sha256sum < "$password_file")" = "$before_file" ] || fail "$1: the password file was changed"
}

echo "== scripts/setup.sh on a machine whose server is not a test server"
prepare "$other_password" absent
status=0
PATH="$stubs:$PATH" "$tree/scripts/setup.sh" >"$work/output" 2>&1 || status=$?
cat "$work/output"
[ "$status" = 0 ] || fail "setup.sh ended with $status"
[ ! -s "$work/server-tools.log" ] || { cat "$work/server-tools.log" >&2; fail "setup.sh ran a server tool"; }
left_alone setup.sh
[ ! -e "$record" ] || fail "setup.sh wrote a test server record"

echo "== scripts/test.sh on a machine whose server is not a test server"
prepare "$other_password" absent
status=0
"$tree/scripts/test.sh" >"$work/output" 2>&1 || status=$?
cat "$work/output"
[ "$status" != 0 ] || fail "test.sh went on with a server it did not install"
head -n 1 "$work/output" | grep -q "^test: the tests stop and restart the Firebird 3.0 server" ||
  fail "test.sh does not say first that the tests stop and restart the server"
grep -q "is not a test server; nothing was started, stopped or changed" "$work/output" || fail "test.sh does not say why it stops"
! grep -q '^setup: \|^-- \|ninja' "$work/output" || fail "test.sh installed or built before refusing"
left_alone test.sh

echo "== scripts/start-firebird.sh installs firebird3.0-server when absent, and keeps a record"
# dpkg-query says the package is absent until apt-get (a stub) has installed it;
# nothing answers on the port the script is given.
install_stubs=$work/install-stubs
mkdir -p "$install_stubs"
cat > "$install_stubs/dpkg-query" <<STUB
#!/bin/sh
case "\$*" in *firebird3.0-server*) [ -e "$work/apt-installed" ] || exit 1 ;; esac
exec /usr/bin/dpkg-query "\$@"
STUB
cat > "$install_stubs/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$work/apt.log"
case "\$*" in *install*firebird3.0-server*) : >"$work/apt-installed" ;; esac
exit 0
STUB
chmod +x "$install_stubs"/*
prepare "$current_password" absent
status=0
PATH="$install_stubs:$PATH" MORVANE_TEST_SERVER_PORT=$(free_port) "$tree/scripts/start-firebird.sh" >"$work/output" 2>&1 || status=$?
cat "$work/output"
grep -q "install .*firebird3.0-server" "$work/apt.log" || fail "firebird3.0-server was not installed"
grep -q "installed on this machine" "$record" 2>/dev/null || fail "no record after installing firebird3.0-server"
# Kept for the cases below: the record of this installation, and one of an earlier
# installation of the package (removed, installed again or upgraded since).
cp "$record" "$work/record.this"
sed 's/^dpkg-stamp: .*/dpkg-stamp: 1/' "$record" > "$work/record.earlier"
cmp -s "$work/record.this" "$work/record.earlier" && fail "the record does not name the installation"
# Only the packaged server's port is ever started: here nothing answers on the port given.
[ "$status" = 1 ] && grep -q "only the packaged server" "$work/output" || fail "status $status after installing"

echo "== scripts/start-firebird.sh: which servers it prepares"
# case | SYSDBA's password | record | MORVANE_TEST_SERVER | status | password after | output
cases=(
  "not a test server|$other_password|absent||1|$other_password|is not a test server"
  "test password already|$TEST_PASSWORD|absent||0|$TEST_PASSWORD|its SYSDBA answers with the test password"
  "installed by the test command|$other_password|this-installation||0|$TEST_PASSWORD|installed by this command"
  "installed by the test command, then again by hand|$other_password|earlier-installation||1|$other_password|is not a test server"
  "named a test server|$other_password|absent|1|0|$TEST_PASSWORD|named a test server by MORVANE_TEST_SERVER=1"
  "named, but not 1|$other_password|absent|yes|1|$other_password|is not a test server"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name password record_state named expected_status expected_password expected_text <<<"$row"
  prepare "$password" "$record_state"
  status=0
  MORVANE_TEST_SERVER=$named "$tree/scripts/start-firebird.sh" >"$work/output" 2>&1 || status=$?
  sed "s/^/  [$name] /" "$work/output"
  [ "$status" = "$expected_status" ] || fail "$name: status $status, $expected_status expected"
  grep -qF -- "$expected_text" "$work/output" || fail "$name: output does not say \"$expected_text\""
  kill -0 "$server_pid" 2>/dev/null || fail "$name: the test's own server is gone"
  answers "$expected_password" || fail "$name: SYSDBA does not answer with the password expected"
  current_password=$expected_password
  if [ "$expected_password" = "$password" ]; then
    left_alone "$name"
  else
    grep -qx "ISC_PASSWORD=\"$TEST_PASSWORD\"" "$password_file" || fail "$name: the password file does not name the new password"
  fi
  [ "$record_state" != absent ] || [ ! -e "$record" ] || fail "$name: a record was written for a server not installed here"
done

echo "== ... but not under a server that answers without the package"
rm -f "$work/apt-installed" "$work/apt.log"
prepare "$other_password" absent
status=0
PATH="$install_stubs:$PATH" "$tree/scripts/start-firebird.sh" >"$work/output" 2>&1 || status=$?
cat "$work/output"
[ "$status" = 1 ] || fail "status $status beside another installation"
[ ! -e "$work/apt.log" ] || fail "apt-get ran beside another installation: $(cat "$work/apt.log")"
left_alone "another installation"
echo "OK"
