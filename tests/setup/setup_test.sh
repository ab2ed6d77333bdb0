#!/usr/bin/env bash
# scripts/setup when a package is missing and apt cannot help: what it says and how long it takes.
# It runs a copy of the script (its own build/ stamp) with fakes first on PATH: dpkg-query reports
# the packages of FAKE_MISSING as not installed, `locale` the charmap FAKE_CHARMAP, `id -u` FAKE_UID,
# sudo always refuses and apt-get runs only `update`. apt works in a folder of its own (APT_CONFIG:
# its lists, cache, state and lock, no system settings), so the machine's apt is never touched.
set -uo pipefail
SETUP=$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup
REAL_APT_GET=$(command -v apt-get) || { echo "apt-get is not here: the set-up needs Debian"; exit 77; }
NODE=$(command -v node) || { echo "FAIL: node is needed for the silent proxy"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-setup-test.XXXXXX")
PROXY_PID=""
cleanup() {
  if [ -n "$PROXY_PID" ]; then kill "$PROXY_PID" 2>/dev/null; wait "$PROXY_PID" 2>/dev/null; fi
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
[ "${1:-}" = charmap ] && echo "${FAKE_CHARMAP:-UTF-8}"
EOF
cat >"$WORK/fakes/id" <<'EOF'
#!/usr/bin/env bash
if [ "${1:-}" = -u ]; then echo "${FAKE_UID:-0}"; else exec /usr/bin/id "$@"; fi
EOF
cat >"$WORK/fakes/sudo" <<'EOF'
#!/usr/bin/env bash
exit 1
EOF
cat >"$WORK/fakes/apt-get" <<EOF
#!/usr/bin/env bash
[ "\${1:-}" = update ] && exec "$REAL_APT_GET" "\$@"
echo "setup test: refused apt-get \$*" >&2
exit 100
EOF
cat >"$WORK/fakes/locale-gen" <<'EOF'
#!/usr/bin/env bash
echo "Generating locales (this might take a while)..."
EOF
chmod +x "$WORK/fakes"/*

# An apt of its own in $WORK/apt-<name>: empty lists, the given sources line, the given proxy.
apt_config() {
  local dir="$WORK/apt-$1" source=$2 proxy=$3
  mkdir -p "$dir/parts" "$dir/sources.d" "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/state"
  printf '%s\n' "$source" >"$dir/sources.list"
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

DEBIAN_SOURCE="deb http://deb.debian.org/debian bookworm main"
failures=0
# name | APT_CONFIG | FAKE_UID | FAKE_CHARMAP | seconds at most | texts the sentence must hold (;-separated) | texts it must not hold
cases=(
  "update cannot connect|$(apt_config refused "$DEBIAN_SOURCE" "http://127.0.0.1:$closed_port")|0|UTF-8|20|setup: apt-get update failed (E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease ;127.0.0.1:$closed_port;Connection refused;so no package list offers minisign: ;run apt-get update && apt-get install -y minisign|add a Debian 12 source;refused apt-get"
  "proxy never answers|$(apt_config silent "$DEBIAN_SOURCE" "http://127.0.0.1:$silent_port")|0|UTF-8|40|setup: apt-get update failed (E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease ;so no package list offers minisign: ;run apt-get update && apt-get install -y minisign|add a Debian 12 source;refused apt-get"
  "update works, no source offers it|$(apt_config nosource "" "")|0|UTF-8|20|setup: no package source offers minisign: add a Debian 12 source to /etc/apt/sources.list.d, then run apt-get update && apt-get install -y minisign|apt-get update failed;refused apt-get"
  "no sudo here|$(apt_config nosudo "" "")|1000|ISO-8859-2|20|setup: missing minisign and the pl_PL.UTF-8 locale, which only root can install (no sudo here): as root, run apt-get update && apt-get install -y minisign && |refused apt-get"
)
no_sudo_sentence=""
for c in "${cases[@]}"; do
  IFS='|' read -r name config uid charmap limit must must_not <<<"$c"
  start=$SECONDS
  out=$(cd "$WORK" && PATH="$WORK/fakes:$PATH" APT_CONFIG="$config" FAKE_MISSING=minisign FAKE_UID="$uid" \
        FAKE_CHARMAP="$charmap" timeout "$limit" repo/scripts/setup 2>&1 </dev/null)
  status=$? took=$((SECONDS - start))
  problems=()
  [ "$status" = 124 ] && problems+=("still running after ${limit} s")
  [ "$status" = 1 ] || problems+=("exit status $status, not 1")
  IFS=';' read -ra texts <<<"$must"
  for t in "${texts[@]}"; do [[ "$out" == *"$t"* ]] || problems+=("does not say: $t"); done
  IFS=';' read -ra texts <<<"$must_not"
  for t in "${texts[@]}"; do [[ "$out" != *"$t"* ]] || problems+=("says: $t"); done
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $name (${took} s)"
  else
    failures=$((failures + 1))
    echo "FAIL: $name (${took} s)"
    printf '  %s\n' "${problems[@]}"
    printf '  it printed:\n%s\n' "$(sed 's/^/    /' <<<"$out")"
  fi
  [ "$name" = "no sudo here" ] && no_sudo_sentence=$out
done

# The locale part of the command root is told to run (the set-up runs the same text), run twice on
# copies of /etc/locale.gen: one active pl_PL.UTF-8 line at the end, whatever was there before.
locale_cmd=${no_sudo_sentence#*apt-get install -y minisign && }
if [ "$locale_cmd" = "$no_sudo_sentence" ] || [[ "$locale_cmd" != *"/etc/locale.gen"* ]]; then
  failures=$((failures + 1))
  echo "FAIL: locale command: not found in: $no_sudo_sentence"
else
  n=0
  while IFS='|' read -r name before; do
    n=$((n + 1)) gen="$WORK/locale.gen.$n"
    printf '%b' "$before" >"$gen"
    cmd=${locale_cmd//\/etc\/locale.gen/$gen}
    for run in 1 2; do
      PATH="$WORK/fakes:$PATH" sh -c "$cmd" >/dev/null || { echo "FAIL: locale command ($name) failed on run $run"; failures=$((failures + 1)); }
    done
    active=$(grep -cx 'pl_PL.UTF-8 UTF-8' "$gen")
    commented=$(grep -c '^#' "$gen")
    expected_commented=$(printf '%b' "$before" | grep -c '^#')
    if [ "$active" = 1 ] && [ "$commented" = "$expected_commented" ]; then
      echo "ok: locale command twice, $name"
    else
      failures=$((failures + 1))
      echo "FAIL: locale command twice, $name: $active active pl_PL.UTF-8 lines, $commented comments (had $expected_commented)"
      sed 's/^/    /' "$gen"
    fi
  done <<'EOF'
no line|# This file lists locales that you wish to have built.\n# en_US.UTF-8 UTF-8\n
commented line|# en_US.UTF-8 UTF-8\n# pl_PL.UTF-8 UTF-8\n
active line|en_US.UTF-8 UTF-8\npl_PL.UTF-8 UTF-8\n
EOF
fi

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
