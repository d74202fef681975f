#!/usr/bin/env bash
# Runs the jar of the default build on an older Linux's own JVM: a minimal Debian 11 (bullseye)
# root made with debootstrap from the package archive this machine's apt uses, with its
# openjdk-17-jre-headless, entered with chroot. There a small program (java/oldjvm) loads the
# library from the jar by itself, checks the catalogue's size and conversions, and has
# UserConvert read a units.cfg; its output must equal, line for line, the same program's on this
# machine's JVM. The root is cached between runs on one machine, under
# ${XDG_CACHE_HOME:-$HOME/.cache}/qivunits-ci/bullseye-<key>, the key made from what it is made
# of (suite, variant, architecture, archive, packages); delete the folder to make it anew.
# Skipped, with the reason, when debootstrap cannot run (not root, no debootstrap, no archive
# with the suite). QIV_DEBIAN_ARCHIVE names another archive than the system's.
set -euo pipefail
cd "$(dirname "$0")/.."

suite=bullseye
variant=minbase
packages=openjdk-17-jre-headless
build=build/default

skip() {
  echo "oldjvm: skipped: $*"
  exit 0
}

[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"
command -v chroot >/dev/null || skip "chroot is not installed"

# The Debian archive this machine's apt uses: the first source of a suite that is not a
# security one, in the one-line or the deb822 format.
system_archive() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" {
           i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           if ($(i + 1) !~ /security/ && $i ~ /debian\/?$/) { print $i; exit }
         }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         {
           uri = ""; suites = ""; types = ""
           for (k = 1; k <= NF; k++) {
             if ($k ~ /^URIs:/) { uri = $k; sub(/^URIs:[ \t]*/, "", uri); sub(/[ \t].*/, "", uri) }
             if ($k ~ /^Suites:/) suites = $k
             if ($k ~ /^Types:/) types = $k
           }
           if (types ~ /deb( |$)/ && suites !~ /security/ && uri ~ /debian\/?$/) { print uri; exit }
         }' "$file"
  done
}
archive=${QIV_DEBIAN_ARCHIVE:-$(system_archive | head -n 1)}
[ -n "$archive" ] || skip "no Debian archive in the system's apt sources"
architecture=$(dpkg --print-architecture)

# The jar and the program, built here.
cmake --preset default >/dev/null
cmake --build --preset default --target qiv_baseunit_jar >/dev/null
jar=$build/java/qivunits.jar
work=$(mktemp -d "${TMPDIR:-/tmp}/qiv-oldjvm.XXXXXX")
root=
cleanup() {
  if [ -n "$root" ]; then
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root/tmp/qiv-oldjvm"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/classes"
javac --release 17 -d "$work/classes" -cp "$jar" java/oldjvm/OldJvmCheck.java

# The product configuration the program's UserConvert reads, and an empty home.
make_configuration() {
  mkdir -p "$1/cfg" "$1/home"
  printf 'Composite Units\n{\n  Attribute LENGTH 2\n  Attribute TEMPERATURE 1\n}\n' >"$1/cfg/units.cfg"
}

# This machine's JVM gives the expected lines.
make_configuration "$work/here"
env -i PATH="$PATH" HOME="$work/here/home" QIVPRODUCTCONFIG="$work/here/cfg" \
  java -cp "$jar:$work/classes" OldJvmCheck >"$work/expected.txt"

# The root, made once per key; a lock keeps two runs on one machine from making or using it at
# the same time.
key=$(printf '%s\n' "$suite" "$variant" "$architecture" "$archive" "$packages" |
  sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/qivunits-ci
root=$cache/$suite-$key
mkdir -p "$cache"
exec 9>"$root.lock"
flock -w 3600 9 || { echo "oldjvm: the cache's lock $root.lock stayed taken" >&2; exit 1; }
if [ ! -f "$root/.qiv-complete" ]; then
  /usr/lib/apt/apt-helper download-file "$archive/dists/$suite/Release" "$work/Release" \
    >/dev/null 2>&1 || skip "the archive $archive has no $suite"
  echo "oldjvm: making a $suite root from $archive in $root"
  umount "$root.partial/proc" 2>/dev/null || true  # left by a run that was stopped
  rm -rf "$root" "$root.partial"
  debootstrap --variant="$variant" --arch="$architecture" "$suite" "$root.partial" "$archive" \
    >"$work/debootstrap.log" 2>&1 || {
    tail -n 20 "$work/debootstrap.log" >&2
    echo "oldjvm: debootstrap failed" >&2
    exit 1
  }
  mount -t proc proc "$root.partial/proc"
  if ! chroot "$root.partial" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update -q && apt-get install -y -q --no-install-recommends $packages && apt-get clean" \
    >"$work/install.log" 2>&1; then
    umount "$root.partial/proc"
    tail -n 20 "$work/install.log" >&2
    echo "oldjvm: installing $packages in the root failed" >&2
    exit 1
  fi
  umount "$root.partial/proc"
  touch "$root.partial/.qiv-complete"
  mv "$root.partial" "$root"
fi

# The run there: the jar and the program copied in, nothing else of this machine's.
inside=$root/tmp/qiv-oldjvm
rm -rf "$inside"
mkdir -p "$inside"
cp "$jar" "$inside/qivunits.jar"
cp -r "$work/classes" "$inside/classes"
make_configuration "$inside"
mount -t proc proc "$root/proc"
echo "oldjvm: $(chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin sh -c \
  '. /etc/os-release; echo "$PRETTY_NAME, $(ldd --version | head -n 1)"')"
status=0
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp/qiv-oldjvm/home \
  QIVPRODUCTCONFIG=/tmp/qiv-oldjvm/cfg \
  java -cp /tmp/qiv-oldjvm/qivunits.jar:/tmp/qiv-oldjvm/classes OldJvmCheck \
  >"$work/actual.txt" 2>&1 || status=$?
umount "$root/proc"
if [ "$status" -ne 0 ] || ! diff -u "$work/expected.txt" "$work/actual.txt" >"$work/diff.txt"; then
  cat "$work/actual.txt" >&2
  [ ! -s "$work/diff.txt" ] || cat "$work/diff.txt" >&2
  echo "oldjvm: the program failed on $suite's JVM (status $status)" >&2
  exit 1
fi
echo "oldjvm: $suite's JVM gives the same $(wc -l <"$work/actual.txt") lines as this machine's"
