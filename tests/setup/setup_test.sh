#!/usr/bin/env bash
# scripts/setup when a package or the locale is missing and apt or locale-gen cannot simply help:
# what it says and how long it takes. It runs a copy of the script (its own build/ stamp) with fakes
# first on PATH: dpkg-query reports the packages of FAKE_MISSING as not installed, `id -u` FAKE_UID,
# sudo always refuses, `locale` the charmap FAKE_CHARMAP until the fake locale-gen has made the
# locales that ORVANE_SETUP_LOCALE_GEN lists (FAKE_LOCALE_GEN=fails or nothing says otherwise). apt
# works in a folder of its own (APT_CONFIG: its lists, cache, state, locks and log, no system
# settings), and its install only prints dpkg's commands, so the machine's apt is never touched.
set -uo pipefail
SETUP=$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup
REAL_APT_GET=$(command -v apt-get) || { echo "apt-get is not here: the set-up needs Debian"; exit 77; }
NODE=$(command -v node) || { echo "FAIL: node is needed for the silent proxy"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-setup-test.XXXXXX")
PROXY_PID="" HOLDER_PID="" holder=""
stop() { if [ -n "$1" ]; then kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; fi; }
cleanup() {
  stop "$PROXY_PID"
  stop "$HOLDER_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/repo/scripts" "$WORK/fakes"
cp "$SETUP" "$WORK/repo/scripts/setup"
cat >"$WORK/fakes/dpkg-query" <<'EOF'
#!/usr/bin/env bash
for p in "$@"; do
  case "$p" in -*) continue ;; esac
  case " ${FAKE_MISSING:-} " in *" $p "*) ;; *) echo "ii  $p" ;; esac
done
EOF
cat >"$WORK/fakes/locale" <<'EOF'
#!/usr/bin/env bash
[ "${1:-}" = charmap ] || exit 0
if [ -f "${FAKE_LOCALES:-}" ]; then
  if grep -qx "${LC_ALL:-}" "$FAKE_LOCALES"; then echo UTF-8; else echo ANSI_X3.4-1968; fi
else
  echo "${FAKE_CHARMAP:-UTF-8}"
fi
EOF
cat >"$WORK/fakes/id" <<'EOF'
#!/usr/bin/env bash
if [ "${1:-}" = -u ]; then echo "${FAKE_UID:-0}"; else exec /usr/bin/id "$@"; fi
EOF
cat >"$WORK/fakes/sudo" <<'EOF'
#!/usr/bin/env bash
exit 1
EOF
# Only an apt of this test's own runs; its install passes dpkg's commands to Debug::pkgDPkgPM,
# which prints them instead. With FAKE_UPDATE_HELD_BY ("pid (name)") its update fails as apt's
# does on a lists' lock held by that process.
cat >"$WORK/fakes/apt-get" <<EOF
#!/usr/bin/env bash
case "\${APT_CONFIG:-}" in "$WORK"/*) ;; *) echo "setup test: refused apt-get \$* (no APT_CONFIG of the test)" >&2; exit 100 ;; esac
if [ "\${1:-}" = update ] && [ -n "\${FAKE_UPDATE_HELD_BY:-}" ]; then
  eval "\$(apt-config shell lists Dir::State::lists/d)"
  echo "Reading package lists..."
  echo "E: Could not get lock \${lists}lock. It is held by process \$FAKE_UPDATE_HELD_BY" >&2
  echo "E: Unable to lock directory \$lists" >&2
  exit 100
fi
[ "\${1:-}" = update ] && exec "$REAL_APT_GET" "\$@"
if [ "\${1:-}" = install ]; then
  echo "setup test: apt-get \$*" >&2
  exec "$REAL_APT_GET" install -o Debug::pkgDPkgPM=true -o Dir::Bin::dpkg=/bin/true "\${@:2}"
fi
echo "setup test: refused apt-get \$*" >&2
exit 100
EOF
# Reads the locale list as Debian's locale-gen does (an unfinished last line is skipped).
cat >"$WORK/fakes/locale-gen" <<'EOF'
#!/usr/bin/env bash
echo "Generating locales (this might take a while)..."
case "${FAKE_LOCALE_GEN:-}" in
  fails) echo "locale-gen: cannot write the locale archive" >&2; exit 1 ;;
  nothing) exit 0 ;;
esac
[ -n "${FAKE_LOCALES:-}" ] && [ -s "${ORVANE_SETUP_LOCALE_GEN:-}" ] || exit 0
while read -r locale charset; do
  if [ -z "$locale" ] || [ "${locale#\#}" != "$locale" ] || [ -z "$charset" ]; then continue; fi
  echo "$locale"
done <"$ORVANE_SETUP_LOCALE_GEN" >"$FAKE_LOCALES"
EOF
chmod +x "$WORK/fakes"/*
export FAKE_LOCALES="$WORK/locales-made"

# Holds an fcntl lock, as apt and dpkg take theirs, on a file until it is killed or the given
# seconds are over (struct flock as on 64-bit Linux).
cat >"$WORK/hold-lock" <<'EOF'
use Fcntl;
my ($file, $seconds) = @ARGV;
sysopen(my $fh, $file, O_RDWR | O_CREAT, 0640) or die "open $file: $!";
my $lock = pack('s s x4 q q i x4', F_WRLCK, 0, 0, 0, 0);
fcntl($fh, F_SETLK, $lock) or die "lock $file: $!";
$| = 1;
print "held\n";
sleep $seconds;
EOF

# An apt of its own in $WORK/apt-<name>: empty lists, the given sources lines, the given proxy.
apt_config() {
  local dir="$WORK/apt-$1" sources=$2 proxy=$3
  mkdir -p "$dir/parts" "$dir/sources.d" "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/state" "$dir/log"
  printf '%b\n' "$sources" >"$dir/sources.list"
  : >"$dir/status"
  cat >"$dir/apt.conf" <<EOF
Dir::Etc::parts "$dir/parts";
Dir::Etc::sourcelist "$dir/sources.list";
Dir::Etc::sourceparts "$dir/sources.d";
Dir::State "$dir/state";
Dir::State::lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir/cache";
Dir::Cache::archives "$dir/cache/archives";
Dir::Log "$dir/log";
EOF
  if [ -n "$proxy" ]; then
    printf 'Acquire::http::Proxy "%s";\nAcquire::https::Proxy "%s";\n' "$proxy" "$proxy" >>"$dir/apt.conf"
  fi
  echo "$dir/apt.conf"
}

# A loopback port where nothing listens, and a proxy that takes connections and never answers.
closed_port=$("$NODE" -e "const s = require('net').createServer().listen(0, '127.0.0.1', () => {
  const p = s.address().port; s.close(() => console.log(p)); });")
"$NODE" -e "const s = require('net').createServer(() => {}).listen(0, '127.0.0.1', () =>
  require('fs').writeFileSync(process.argv[1], String(s.address().port)));" "$WORK/silent-port" &
PROXY_PID=$!
for _ in $(seq 50); do [ -s "$WORK/silent-port" ] && break; sleep 0.1; done
silent_port=$(cat "$WORK/silent-port")

# A package source in a folder that offers minisign (an empty package), for the runs that install.
mkdir -p "$WORK/debs/minisign/DEBIAN"
printf '%s\n' "Package: minisign" "Version: 99.0" "Architecture: all" "Maintainer: setup test <test@localhost>" \
  "Description: stand-in for the set-up test" >"$WORK/debs/minisign/DEBIAN/control"
dpkg-deb -Zgzip --build "$WORK/debs/minisign" "$WORK/debs/minisign.deb" >/dev/null
{ cat "$WORK/debs/minisign/DEBIAN/control"
  echo "Filename: ./minisign.deb"
  echo "Size: $(stat -c %s "$WORK/debs/minisign.deb")"
  echo "SHA256: $(sha256sum "$WORK/debs/minisign.deb" | cut -d' ' -f1)"; } >"$WORK/debs/Packages"
OFFERING_SOURCE="deb [trusted=yes] file:$WORK/debs ./"

failures=0
fail_case() { failures=$((failures + 1)); echo "FAIL: $*"; }

# Runs the set-up copy with the ;-separated settings and checks its exit status, its time and what
# it printed (;-separated texts it must and must not hold; {holder} is the lock holder's process).
# With release set the lock holder is stopped once the set-up says it waits. Whom it waits for it
# says once. The stamp that skips later checks is there after a run that succeeded only, and goes
# before the next run.
run_setup() {
  local name=$1 settings=$2 want_status=$3 limit=$4 must=$5 must_not=$6 release=${7:-} start pid status took again
  local -a env_settings texts problems=()
  IFS=';' read -ra env_settings <<<"$settings"
  rm -f "$FAKE_LOCALES"
  start=${EPOCHREALTIME/./}
  # Emptied here, not only by the redirection below: the loop that waits for "waiting for" must
  # not read the case before's output while the set-up has yet to start.
  : >"$WORK/out"
  (cd "$WORK" && exec env PATH="$WORK/fakes:$PATH" FAKE_MISSING=minisign FAKE_UID=0 FAKE_CHARMAP=UTF-8 \
     "${env_settings[@]}" timeout "$limit" repo/scripts/setup >"$WORK/out" 2>&1 </dev/null) &
  pid=$!
  if [ -n "$release" ]; then
    until grep -q "^setup: waiting for another package manager" "$WORK/out" || ! kill -0 "$pid" 2>/dev/null; do
      sleep 0.1
    done
    stop "$HOLDER_PID"
    HOLDER_PID=""
  fi
  wait "$pid"
  status=$? out=$(cat "$WORK/out") took=$(((${EPOCHREALTIME/./} - start) / 100000))
  took="$((took / 10)).$((took % 10))"
  [ "$status" = 124 ] && problems+=("still running after ${limit} s")
  [ "$status" = "$want_status" ] || problems+=("exit status $status, not $want_status")
  if [ -f "$WORK/repo/build/.setup-system-ok" ]; then
    [ "$want_status" = 0 ] || problems+=("left the stamp that skips the next checks")
    rm "$WORK/repo/build/.setup-system-ok"
  elif [ "$want_status" = 0 ]; then
    problems+=("left no stamp")
  fi
  IFS=';' read -ra texts <<<"${must//\{holder\}/$holder}"
  for t in "${texts[@]}"; do [[ "$out" == *"$t"* ]] || problems+=("does not say: $t"); done
  IFS=';' read -ra texts <<<"$must_not"
  for t in "${texts[@]}" "setup test: refused apt-get"; do [[ "$out" != *"$t"* ]] || problems+=("says: $t"); done
  again=$(grep '^setup: waiting for' <<<"$out" | sed 's/ (at most [0-9]* s)$//' | sort | uniq -d)
  [ -z "$again" ] || problems+=("says more than once: $again")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $name (${took} s)"
  else
    fail_case "$name (${took} s)"
    printf '  %s\n' "${problems[@]}"
    printf '  it printed:\n%s\n' "$(sed 's/^/    /' <<<"$out")"
  fi
}

DEBIAN_SOURCE="deb http://deb.debian.org/debian bookworm main"
DEBIAN_SOURCES="$DEBIAN_SOURCE\ndeb http://deb.debian.org/debian bookworm-updates main\ndeb http://security.debian.org/debian-security bookworm-security main"
INSTALLS="setup test: apt-get install"
lock1=$(apt_config lock1 "$OFFERING_SOURCE" "") lock2=$(apt_config lock2 "$OFFERING_SOURCE" "")
lock3=$(apt_config lock3 "$OFFERING_SOURCE" "") lock4=$(apt_config lock4 "$OFFERING_SOURCE" "")
WAITS="setup: waiting for another package manager (process {holder}, perl) to finish"
# A lists' lock apt cannot open (a folder), and one apt says a process holds that /proc/locks does
# not show (gone by now, but apt gave its name).
unopened=$(apt_config unopened "$OFFERING_SOURCE" "") unseen=$(apt_config unseen "$OFFERING_SOURCE" "")
mkdir "${unopened%/*}/lists/lock"
gone=$(sh -c 'echo $$')
# name | settings | a lock another process holds (file, and :released to release it once the set-up
# waits) | exit status | seconds at most | texts the output must hold | texts it must not hold
cases=(
  "update cannot connect|APT_CONFIG=$(apt_config refused "$DEBIAN_SOURCE" "http://127.0.0.1:$closed_port")||1|20|setup: apt-get update failed (E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease ;127.0.0.1:$closed_port;Connection refused;so no package list offers minisign: ;run apt-get update && apt-get install -y minisign|add a Debian 12 source;$INSTALLS"
  "proxy never answers|APT_CONFIG=$(apt_config silent "$DEBIAN_SOURCE" "http://127.0.0.1:$silent_port")||1|40|setup: apt-get update (it waits for the package sources, at most 60 s);setup: apt-get update failed (E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease ;so no package list offers minisign: ;run apt-get update && apt-get install -y minisign|add a Debian 12 source;$INSTALLS"
  "proxy never answers three sources, bounded|APT_CONFIG=$(apt_config silent3 "$DEBIAN_SOURCES" "http://127.0.0.1:$silent_port");ORVANE_SETUP_UPDATE_LIMIT=2||1|10|setup: apt-get update (it waits for the package sources, at most 2 s);setup: apt-get update did not finish within 2 s, so no package list offers minisign: when the package sources can be reached, run apt-get update && apt-get install -y minisign|$INSTALLS"
  "update works and offers it, in Polish|APT_CONFIG=$(apt_config polish "$OFFERING_SOURCE" "");LC_ALL=pl_PL.UTF-8||0|20|$INSTALLS|no package source offers"
  "update works, no source offers it|APT_CONFIG=$(apt_config nosource "" "")||1|20|setup: no package source offers minisign: add a Debian 12 source to /etc/apt/sources.list.d, then run apt-get update && apt-get install -y minisign|apt-get update failed;$INSTALLS"
  "no sudo here|APT_CONFIG=$(apt_config nosudo "" "");FAKE_UID=1000;FAKE_CHARMAP=ISO-8859-2||1|20|setup: missing minisign and the pl_PL.UTF-8 locale, which only root can install (no sudo here): as root, run apt-get update && apt-get install -y minisign && |$INSTALLS"
  "lists' lock held for a moment|APT_CONFIG=$lock1|${lock1%/*}/lists/lock:released|0|15|$WAITS;$INSTALLS|package sources can be reached"
  "dpkg's lock held for a moment|APT_CONFIG=$lock2|${lock2%/*}/lock-frontend:released|0|15|$WAITS;$INSTALLS|could not install"
  "lists' lock never released|APT_CONFIG=$lock3;ORVANE_SETUP_LOCK_WAIT=1|${lock3%/*}/lists/lock|1|10|$WAITS;setup: another package manager (process {holder}, perl) still holds ${lock3%/*}/lists/lock after 1 s: when it has finished, run apt-get update && apt-get install -y minisign|package sources can be reached;$INSTALLS"
  "dpkg's lock never released|APT_CONFIG=$lock4;ORVANE_SETUP_LOCK_WAIT=1|${lock4%/*}/lock-frontend|1|10|$WAITS;setup: another package manager (process {holder}, perl) still holds ${lock4%/*}/lock-frontend after 1 s: when it has finished, run apt-get update && apt-get install -y minisign|could not install;$INSTALLS"
  "lists' lock cannot be opened|APT_CONFIG=$unopened;ORVANE_SETUP_LOCK_WAIT=2||1|10|setup: apt-get update failed (E: Could not open lock file ${unopened%/*}/lists/lock - open (21: Is a directory)): run apt-get update && apt-get install -y minisign|waiting for another package manager;still holds;$INSTALLS"
  "lists' lock held where /proc/locks does not show it|APT_CONFIG=$unseen;ORVANE_SETUP_LOCK_WAIT=2;FAKE_UPDATE_HELD_BY=$gone (apt-get)||1|10|setup: waiting for another package manager (process $gone, apt-get) to finish (at most 2 s);setup: another package manager (process $gone, apt-get) still holds ${unseen%/*}/lists/lock after 2 s: when it has finished, run apt-get update && apt-get install -y minisign|package sources can be reached;$INSTALLS"
)
no_sudo_sentence=""
for c in "${cases[@]}"; do
  IFS='|' read -r name settings held want_status limit must must_not <<<"$c"
  holder="" release=""
  [[ "$held" != *:released ]] || release=1
  if [ -n "$held" ]; then
    perl "$WORK/hold-lock" "${held%:released}" "$limit" >"$WORK/held" &
    HOLDER_PID=$! holder=$!
    for _ in $(seq 50); do [ -s "$WORK/held" ] && break; sleep 0.1; done
    [ -s "$WORK/held" ] || fail_case "$name: the lock on ${held%:released} was not taken"
    rm -f "$WORK/held"
  fi
  run_setup "$name" "$settings" "$want_status" "$limit" "$must" "$must_not" "$release"
  stop "$HOLDER_PID"
  HOLDER_PID=""
  [ "$name" = "no sudo here" ] && no_sudo_sentence=$out
done

# The locale step on a locale.gen of the test's own: one active pl_PL.UTF-8 line afterwards, what
# was there kept, and the locale looked for again after locale-gen. A set-up that does not take the
# file's path from ORVANE_SETUP_LOCALE_GEN would write /etc/locale.gen: those rows are not run then.
# name | locale.gen before (printf %b; - for none) | settings | exit status | texts the output must hold | locale.gen afterwards
MADE="setup: generating the pl_PL.UTF-8 locale"
grep -q ORVANE_SETUP_LOCALE_GEN "$SETUP"; takes_gen=$?
n=0
while IFS='|' read -r name before settings want_status must after; do
  if [ "$takes_gen" != 0 ]; then
    fail_case "locale: $name: not run, the set-up would write /etc/locale.gen (no ORVANE_SETUP_LOCALE_GEN)"
    continue
  fi
  n=$((n + 1)) gen="$WORK/locale.gen.row$n"
  [ "$before" = - ] || printf '%b' "$before" >"$gen"
  run_setup "locale: $name" "FAKE_MISSING=;FAKE_CHARMAP=ISO-8859-2;ORVANE_SETUP_LOCALE_GEN=$gen;$settings" \
    "$want_status" 10 "$MADE;$must" ""
  if [ "$want_status" = 0 ] && ! grep -qsx pl_PL.UTF-8 "$FAKE_LOCALES"; then
    fail_case "locale: $name: locale-gen made no pl_PL.UTF-8"
  fi
  printf '%b' "$after" >"$gen.expected"
  if ! cmp -s "$gen" "$gen.expected"; then
    fail_case "locale: $name: locale.gen afterwards is not"
    sed 's/^/    /' "$gen.expected"
    echo "  but"
    sed 's/^/    /' "$gen" 2>/dev/null
  fi
done <<'EOF'
no final newline|# en_US.UTF-8 UTF-8\nen_GB.UTF-8 UTF-8||0||# en_US.UTF-8 UTF-8\nen_GB.UTF-8 UTF-8\npl_PL.UTF-8 UTF-8\n
no file|-||0||pl_PL.UTF-8 UTF-8\n
locale-gen fails|# pl_PL.UTF-8 UTF-8\n|FAKE_LOCALE_GEN=fails|1|setup: generating the pl_PL.UTF-8 locale failed (its messages are above): as root, run |# pl_PL.UTF-8 UTF-8\npl_PL.UTF-8 UTF-8\n
locale-gen makes nothing|pl_PL.UTF-8 UTF-8\n|FAKE_LOCALE_GEN=nothing|1|setup: locale-gen did not make the pl_PL.UTF-8 locale (its messages are above): as root, run |pl_PL.UTF-8 UTF-8\n
EOF

# The locale part of the command root is told to run (the set-up runs the same text), run twice on
# copies of /etc/locale.gen: one active pl_PL.UTF-8 line at the end, whatever was there before, and
# the other lines as they were.
locale_cmd=${no_sudo_sentence#*apt-get install -y minisign && }
if [ "$locale_cmd" = "$no_sudo_sentence" ] || [[ "$locale_cmd" != *"/etc/locale.gen"* ]]; then
  fail_case "locale command: not found in: $no_sudo_sentence"
else
  n=0
  while IFS='|' read -r name before; do
    n=$((n + 1)) gen="$WORK/locale.gen.$n"
    printf '%b' "$before" >"$gen"
    cmd=${locale_cmd//\/etc\/locale.gen/$gen}
    for run in 1 2; do
      PATH="$WORK/fakes:$PATH" sh -c "$cmd" >/dev/null || fail_case "locale command ($name) failed on run $run"
    done
    active=$(grep -cx 'pl_PL.UTF-8 UTF-8' "$gen")
    commented=$(grep -c '^#' "$gen")
    expected_commented=$(printf '%b' "$before" | grep -c '^#')
    others=$(grep -vx 'pl_PL.UTF-8 UTF-8' "$gen")
    expected_others=$(printf '%b' "$before" | grep -vx 'pl_PL.UTF-8 UTF-8')
    if [ "$active" = 1 ] && [ "$commented" = "$expected_commented" ] && [ "$others" = "$expected_others" ]; then
      echo "ok: locale command twice, $name"
    else
      fail_case "locale command twice, $name: $active active pl_PL.UTF-8 lines, $commented comments (had $expected_commented), the other lines$([ "$others" = "$expected_others" ] || echo " not") as they were"
      sed 's/^/    /' "$gen"
    fi
  done <<'EOF'
no line|# This file lists locales that you wish to have built.\n# en_US.UTF-8 UTF-8\n
commented line|# en_US.UTF-8 UTF-8\n# pl_PL.UTF-8 UTF-8\n
active line|en_US.UTF-8 UTF-8\npl_PL.UTF-8 UTF-8\n
no final newline|# en_US.UTF-8 UTF-8\nen_GB.UTF-8 UTF-8
EOF
fi

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
