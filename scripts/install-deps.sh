#!/usr/bin/env bash
# Installs the Debian packages listed in the given files (default: debian-packages.txt) that
# are not installed yet. Runs apt-get update only when something is missing, and once per
# machine start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=("$here/debian-packages.txt")
missing=()
for list in "${lists[@]}"; do
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < "$list"
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# The package lists are updated once per machine start, not once per list of packages, and
# again when asked (QIV_APT_UPDATE=1: an architecture was just added).
updated_mark="/run/qiv-apt-updated"
[ -w /run ] || updated_mark="${TMPDIR:-/tmp}/qiv-apt-updated-$(id -u)"
if [ ! -e "$updated_mark" ] || [ "${QIV_APT_UPDATE:-0}" = 1 ]; then
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  touch "$updated_mark" 2>/dev/null || true
fi
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
