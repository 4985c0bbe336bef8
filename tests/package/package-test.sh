#!/usr/bin/env bash
# The Debian package, built with CPack and installed into a throwaway root, never into
# this machine: dpkg --root with its maintainer scripts run without a chroot, on that
# root ($DPKG_ROOT tells them which). Its contents, menu entry, manual page and log
# rotation are checked, its program started headless beside a copy of the example
# configuration (twice: the log keeps both runs), then it is removed and purged beside
# the state the runs of other program folders keep in the root's /var/lib/morvane and
# /run/morvane: a journal, a lock a live process holds and the embedded engine's lock
# files in use stay, what no run needs goes.
#   package-test.sh SOURCE_FOLDER RELEASE_BUILD_FOLDER VERSION
set -euo pipefail
source_folder=$1
build=$2
version=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
# Under CI a machine that cannot run the test is a failure, never a silent skip.
cannot() { [ "${CI:-}" = true ] && fail "$*"; echo "SKIP: $*" >&2; exit 77; }

[ "$(id -u)" = 0 ] || cannot "dpkg --root needs root"
for tool in dpkg dpkg-deb cpack flock desktop-file-validate man perl logrotate isql-fb unshare; do
  command -v "$tool" >/dev/null || cannot "$tool is missing"
done
unshare --mount --propagation private true 2>/dev/null || cannot "unshare --mount is not permitted here"

# One run at a time on this machine: the release build folder is shared.
exec 9>/tmp/morvane-package-test.lock
flock 9

work=$(mktemp -d /tmp/morvane-package-test.XXXXXX)
root=$work/root
holders=()
# The processes this test started to hold locks, ended by their ids.
stop_holders() {
  for holder in "${holders[@]}"; do kill -KILL "$holder" 2>/dev/null || true; done
  for holder in "${holders[@]}"; do wait "$holder" 2>/dev/null || true; done
  holders=()
}
cleanup() {
  local status=$?
  stop_holders
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Server tools, as stubs that note they were run: building, installing, removing and
# purging the package must run none of them.
stubs=$work/stubs
mkdir -p "$stubs"
for tool in fbsvcmgr isql-fb gsec gfix gbak fbguard firebird start-stop-daemon service invoke-rc.d; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$work/server-tools.log" > "$stubs/$tool"
  chmod +x "$stubs/$tool"
done

echo "== Building the package in $build"
deb=$(PATH="$stubs:$PATH" "$source_folder/scripts/package.sh" "$build" 2>"$work/package.log" | tail -n 1) ||
  { cat "$work/package.log" >&2; fail "scripts/package.sh failed"; }
[ -f "$deb" ] || { cat "$work/package.log" >&2; fail "no package made"; }
echo "$deb"

echo "== What the package holds"
[ "$(dpkg-deb -f "$deb" Package)" = morvane ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libfbclient2 libqt6widgets6 libpugixml1v5; do
  grep -qw "$dependency" <<<"$depends" || fail "$dependency missing from Depends: $depends"
done
dpkg-deb -c "$deb" | awk '{ print $1, $6 }' > "$work/contents"
for entry in "-rwxr-xr-x ./opt/morvane/morvane" "-rw-r--r-- ./opt/morvane/AppLogger.xml" \
             "-rw------- ./opt/morvane/Database.ini" "-rw-r--r-- ./opt/morvane/morvane.ini" \
             "-rwxr-xr-x ./opt/morvane/StopServices.cmd" "-rwxr-xr-x ./usr/bin/morvane" \
             "-rw-r--r-- ./lib/systemd/system/morvane-nightly.service" \
             "-rw-r--r-- ./lib/systemd/system/morvane-nightly.timer" \
             "-rw-r--r-- ./lib/systemd/system/morvane-nightly@.service" \
             "-rw-r--r-- ./lib/systemd/system/morvane-nightly@.timer" \
             "-rw-r--r-- ./usr/share/applications/morvane.desktop" \
             "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/morvane.svg" \
             "-rw-r--r-- ./usr/share/man/man1/morvane.1.gz" \
             "-rw-r--r-- ./etc/logrotate.d/morvane"; do
  grep -qxF -- "$entry" "$work/contents" || { cat "$work/contents" >&2; fail "not in the package: $entry"; }
done
dpkg-deb -I "$deb" conffiles | grep -qx /etc/logrotate.d/morvane || fail "the logrotate rule is no configuration file"

# The throwaway root: an empty dpkg database; the dependencies are this machine's.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# dpkg runs with this machine's /opt, /var/lib and /run hidden under empty folders of
# its own: the package's scripts reach nothing of the machine's there, and whatever
# they wrote outside their root is found.
cat > "$work/dpkg-in-root" <<'SCRIPT'
#!/bin/sh
for hidden in /opt /var/lib /run; do mount -t tmpfs morvane-package-test "$hidden" || exit 90; done
status=0
dpkg "$@" || status=$?
outside=$(find /opt /var/lib /run -mindepth 1 -not -path '/run/mount' -not -path '/run/mount/*')
[ -z "$outside" ] || { echo "written outside the root: $outside" >&2; exit 91; }
exit "$status"
SCRIPT
in_root() {
  PATH="$stubs:$PATH" unshare --mount --propagation private sh "$work/dpkg-in-root" \
    --root="$root" --force-script-chrootless --force-depends "$@" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
  # What the package's scripts say; the dependencies missing from the root go unsaid.
  grep '^morvane: ' "$work/dpkg.log" || true
}

echo "== dpkg -i, into $root"
in_root -i "$deb"
program=$root/opt/morvane/morvane
[ -x "$program" ] || fail "no program in $root/opt/morvane"
# The connection profile holds the administrator's password: its owner alone reads it.
[ "$(stat -c %a "$root/opt/morvane/Database.ini")" = 600 ] ||
  fail "Database.ini is $(stat -c %a "$root/opt/morvane/Database.ini")"
# Installed, not enabled: the administrator adapts the configuration first.
for wants in timers.target.wants/morvane-nightly.timer multi-user.target.wants/morvane-nightly.service; do
  [ ! -e "$root/etc/systemd/system/$wants" ] || fail "enabled at install: $wants"
done

echo "== The menu entry"
entry=$root/usr/share/applications/morvane.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
key() { sed -n "s/^$1=//p" "$entry"; }
grep -qw System <<<"$(key Categories)" || fail "not in the System menu: $(key Categories)"
# Started as the starter starts it: the starter itself, in the program's folder.
[ "$(key Exec)" = /usr/bin/morvane ] || fail "Exec=$(key Exec)"
[ "$(key Path)" = /opt/morvane ] || fail "Path=$(key Path)"
[ "$(key Icon)" = morvane ] || fail "Icon=$(key Icon)"
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/$(key Icon).svg" || fail "no SVG icon named $(key Icon)"

echo "== The manual page"
manual=$root/usr/share/man/man1/morvane.1.gz
[ -f "$manual" ] || fail "no manual page at $manual"
# Rendered as man shows it: every warning of the formatter is a fault of the page.
MANWIDTH=80 man --warnings -l "$manual" >"$work/manual.txt" 2>"$work/manual.err" ||
  { cat "$work/manual.err" >&2; fail "man cannot render $manual"; }
[ ! -s "$work/manual.err" ] || { cat "$work/manual.err" >&2; fail "man warns about $manual"; }
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
  grep -qx "$heading" "$work/manual.txt" || fail "no $heading section in the manual page"
done
grep -q "Morvane $version" "$work/manual.txt" || fail "the manual page does not carry version $version"
# man finds it by name where it is installed.
[ "$(MANPATH="$root/usr/share/man" man -w morvane 2>/dev/null)" = "$manual" ] ||
  fail "man -w morvane: $(MANPATH="$root/usr/share/man" man -w morvane 2>&1)"

echo "== --version and --help of the installed program, and through its starter"
# Answered without a display, a log or any file: the program's folder, with the example
# AppLogger.xml that a start would log beside, is left as it was.
ls -A "$root/opt/morvane" > "$work/folder-before"
# The starter, its /opt/morvane being the throwaway root's.
sed "s|/opt/morvane|$root/opt/morvane|g" "$root/usr/bin/morvane" > "$work/starter"
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 sh "$work/starter" --version >"$work/version.txt" 2>&1 ||
  { cat "$work/version.txt" >&2; fail "morvane --version failed"; }
[ "$(cat "$work/version.txt")" = "Morvane $version" ] || fail "morvane --version printed: $(cat "$work/version.txt")"
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$program" --help >"$work/help.txt" 2>&1 ||
  { cat "$work/help.txt" >&2; fail "morvane --help failed"; }
grep -qF "Files, in $root/opt/morvane/:" "$work/help.txt" || { cat "$work/help.txt" >&2; fail "--help does not name its folder"; }
ls -A "$root/opt/morvane" > "$work/folder-after"
diff "$work/folder-before" "$work/folder-after" >&2 || fail "--version or --help changed the program's folder"

echo "== The installed program, headless, beside a copy of the example configuration, twice"
site=$work/site
mkdir "$site"
cp "$root"/opt/morvane/{AppLogger.xml,Database.ini,morvane.ini} "$root"/opt/morvane/*.cmd "$site/"
ln -s "$program" "$site/morvane"
# A database that is not there: the run must start, log its banner and end on the
# start-up error, without touching any real database of this machine.
sed -i "1s|^DatabaseName=\([^:]*\):.*|DatabaseName=\1:$work/absent.fdb|" "$site/Database.ini"
grep -q "^DatabaseName=127.0.0.1:$work/absent.fdb" "$site/Database.ini" || fail "example Database.ini has no DatabaseName line"
log=$site/morvane-Database.ini.log
run_headless() {
  local status=0
  # Started as the nightly unit starts it: the log is named after the profile.
  (cd "$site" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 120 ./morvane AUTO DATABASEINI=Database.ini) \
    >"$work/output" 2>&1 || status=$?
  [ "$status" != 124 ] || fail "the program did not end by itself"
  [ "$status" = 1 ] || { cat "$work/output" >&2; fail "exit status $status, 1 expected for a missing database"; }
  [ -f "$log" ] || { ls "$site" >&2; cat "$work/output" >&2; fail "no log named after the profile beside the program"; }
}
opening="Ouverture de l'application------------------------------"
banners() { sed -n 's/^[^[]*\[100\] //p' "$1" | grep -cxF "$opening" || true; }
run_headless
cat "$log"
sed -n 's/^[^[]*\[100\] //p' "$log" > "$work/banner"
grep -qxF "$opening" "$work/banner" || fail "no opening line"
grep -qxF "App: $site/morvane - Version: $version" "$work/banner" || fail "no version banner line"
# The next start appends: the night before stays in the log.
run_headless
[ "$(banners "$log")" = 2 ] || fail "the second start did not keep the first run's lines ($(banners "$log") openings in the log)"

echo "== The logs turned over by the packaged logrotate rule"
rule=$root/etc/logrotate.d/morvane
logrotate -d -s "$work/logrotate.state" "$rule" >"$work/logrotate.out" 2>&1 ||
  { cat "$work/logrotate.out" >&2; fail "logrotate rejects $rule"; }
! grep -qi '^error' "$work/logrotate.out" || { cat "$work/logrotate.out" >&2; fail "logrotate rejects $rule"; }
# The rule itself, pointed at the copy beside which the program ran; forced, as a week
# passing would.
sed "s|/opt/morvane/|$site/|g" "$rule" > "$work/logrotate.conf"
rotate() { logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" || fail "logrotate failed"; }
rotate
[ ! -e "$log" ] && [ "$(banners "$log.1")" = 2 ] || { ls "$site" >&2; fail "the log was not turned over whole"; }
run_headless
[ "$(banners "$log")" = 1 ] || fail "the start after the rotation did not make a new log"
rotate
[ "$(banners "$log.1")" = 1 ] && [ "$(zcat "$log.2.gz" | grep -c "$opening")" = 2 ] ||
  { ls "$site" >&2; fail "the week before is not kept, compressed, beside the last one"; }

echo "== Beside the state of another program folder's runs"
state=$root/var/lib/morvane
runtime=$root/run/morvane
folder() { (umask 077 && mkdir -p "$1" && for file in "${@:2}"; do echo "$file" > "$1/$file"; done); }
# Interrupted: its journal puts the database back at the next start.
folder "$state/INTERROMPU.FDB-1111111111111111" journal last-run.json
folder "$runtime/INTERROMPU.FDB-1111111111111111" lock
# Running: its lock held by a live process, as a run holds it (a lock of the open
# file description on the whole file).
folder "$state/ENCOURS.FDB-2222222222222222" last-run.json runs.jsonl
folder "$runtime/ENCOURS.FDB-2222222222222222" lock
held=$runtime/ENCOURS.FDB-2222222222222222/lock
perl -MFcntl=:DEFAULT,:seek -e '
  sysopen(my $file, $ARGV[0], O_RDWR) or die "$ARGV[0]: $!";
  my $lock = pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0);
  fcntl($file, 37, $lock) or die "F_OFD_SETLK: $!";   # F_OFD_SETLK
  print "held\n";
  sleep 600;' "$held" > "$work/holder.out" &
holders+=($!)
held_inode=$(stat -c %i "$held")
held_by_run() { awk -v inode="$held_inode" '$2 == "OFDLCK" && $4 == "WRITE" && $6 ~ (":" inode "$") && $7 == 0 && $8 == "EOF"' /proc/locks | grep -q .; }
for _ in $(seq 1 50); do held_by_run && break; sleep 0.1; done
held_by_run || fail "the holder does not hold $held as a run does"
# The embedded engine at work for a run, its lock files in the runtime folder.
folder "$runtime/firebird-lock"
echo "create database '$work/embedded.fdb'; commit;" | FIREBIRD_LOCK=$runtime/firebird-lock isql-fb -q
# A session that waits for its input, which stays open until the session is ended.
mkfifo "$work/session"
FIREBIRD_LOCK=$runtime/firebird-lock isql-fb -q "$work/embedded.fdb" <"$work/session" >/dev/null 2>&1 &
holders+=($!)
exec 8>"$work/session"
# Whether the engine holds one of its lock files (it takes them with flock).
engine_at_work() {
  local inodes
  inodes=$(find "$runtime/firebird-lock" -type f -printf '%i ' 2>/dev/null)
  awk -v inodes=" $inodes" '$2 == "FLOCK" { n = split($6, id, ":"); if (index(inodes, " " id[n] " ")) found = 1 }
                            END { exit !found }' /proc/locks
}
for _ in $(seq 1 100); do engine_at_work && break; sleep 0.1; done
engine_at_work || fail "the embedded engine holds no lock file in $runtime/firebird-lock"
# What no run needs: a finished database's report and free lock, one whose runtime
# folder went with a reboot.
folder "$state/TERMINE.FDB-3333333333333333" last-run.json runs.jsonl
folder "$runtime/TERMINE.FDB-3333333333333333" lock
folder "$state/REDEMARRE.FDB-4444444444444444" last-run.json
# The file an alias led to, by which a start finds that file's journal.
folder "$state/names" "127.0.0.1_gestion-5555555555555555"
# The logs beside the program, the current one and those turned over.
for name in morvane-Database.ini.log morvane-Database.ini.log.1 morvane-Database.ini.log.2.gz morvane.log; do
  echo log > "$root/opt/morvane/$name"
done

echo "== dpkg -r"
in_root -r morvane
for gone in /opt/morvane/morvane /usr/bin/morvane /lib/systemd/system/morvane-nightly.service \
            /lib/systemd/system/morvane-nightly.timer /lib/systemd/system/morvane-nightly@.service \
            /lib/systemd/system/morvane-nightly@.timer /usr/share/applications/morvane.desktop \
            /usr/share/icons/hicolor/scalable/apps/morvane.svg /usr/share/man/man1/morvane.1.gz; do
  [ ! -e "$root$gone" ] || fail "left after dpkg -r: $gone"
done
# The administrator's configuration and the runs' state stay until the purge.
[ -f "$root/opt/morvane/Database.ini" ] && [ -f "$root/etc/logrotate.d/morvane" ] || fail "dpkg -r removed the configuration"
[ -d "$state/TERMINE.FDB-3333333333333333" ] || fail "dpkg -r removed a state folder"

echo "== dpkg -P"
in_root -P morvane
[ ! -e "$root/opt/morvane" ] || fail "left after the purge: $(ls -A "$root/opt/morvane")"
[ ! -e "$root/etc/logrotate.d/morvane" ] || fail "the logrotate rule is left after the purge"
# Kept, and said so.
[ -f "$state/INTERROMPU.FDB-1111111111111111/journal" ] || fail "the purge removed a journal"
grep -q "INTERROMPU.FDB-1111111111111111 is kept: it holds the swap journal" "$work/dpkg.log" || fail "the purge does not say where the journal is left"
[ "$(stat -c %i "$held" 2>/dev/null)" = "$held_inode" ] && held_by_run || fail "the purge removed a lock a run holds"
[ -f "$state/ENCOURS.FDB-2222222222222222/runs.jsonl" ] || fail "the purge removed the state of a running cycle"
grep -q "ENCOURS.FDB-2222222222222222 .*kept: a run holds a lock" "$work/dpkg.log" || fail "the purge does not say why a lock is kept"
engine_at_work || fail "the purge removed the lock files of an engine at work"
[ -d "$state/names" ] || fail "the purge removed the aliases' names that lead to a kept journal"
# Removed.
for gone in "$state/TERMINE.FDB-3333333333333333" "$runtime/TERMINE.FDB-3333333333333333" \
            "$state/REDEMARRE.FDB-4444444444444444" "$runtime/REDEMARRE.FDB-4444444444444444" \
            "$runtime/INTERROMPU.FDB-1111111111111111"; do
  [ ! -e "$gone" ] || fail "left after the purge: $gone"
done

echo "== dpkg -P once no run needs anything"
stop_holders
exec 8>&-
rm "$state/INTERROMPU.FDB-1111111111111111/journal"
in_root -i "$deb"
in_root -P morvane
[ ! -e "$state" ] && [ ! -e "$runtime" ] && [ ! -e "$root/opt/morvane" ] ||
  fail "left after the purge: $(ls -A "$state" "$runtime" "$root/opt/morvane" 2>&1)"

[ ! -s "$work/server-tools.log" ] || { cat "$work/server-tools.log" >&2; fail "a server tool ran: the package touched a server"; }
echo "OK"
