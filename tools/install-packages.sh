#!/usr/bin/env bash
# Installs the Debian packages of the given lists that this machine does not
# have yet.
#
# Usage: tools/install-packages.sh [rip | test | LIST...]
#   rip    what building the program and ripping the sample disc need:
#          tools/packages/rip.txt (the main job, tools/rip-sample.sh)
#   test   every list in tools/packages/ (the test command; the default)
#   LIST   one list, by name (qemu) or by path (tools/packages/qemu.txt)
#
# A list has one package a line; "#" starts a comment; "pkg:i386" names a
# package of another architecture, which is added to dpkg first.
#
# This is the only step that needs root. As root it runs apt-get itself;
# otherwise it runs that one step through sudo, and where there is no sudo
# it prints the command to run as root and fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lists_dir=$top/tools/packages

lists=()
[ $# -gt 0 ] || set -- test
for want in "$@"; do
  case $want in
    test) lists+=("$lists_dir"/*.txt) ;;
    rip) lists+=("$lists_dir/rip.txt") ;;
    */*|*.txt) lists+=("$want") ;;
    *) lists+=("$lists_dir/$want.txt") ;;
  esac
done
for list in "${lists[@]}"; do
  [ -f "$list" ] || { echo "install-packages: no package list $list" >&2; exit 2; }
done

mapfile -t packages < <(sed 's/#.*//' "${lists[@]}" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

native=$(dpkg --print-architecture)
known_archs=" $native $(dpkg --print-foreign-architectures | tr '\n' ' ') "
missing=()
new_archs=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' && continue
  missing+=("$package")
  case $package in
    *:*)
      arch=${package##*:}
      case $known_archs in
        *" $arch "*) ;;
        *) new_archs+=("$arch"); known_archs+="$arch " ;;
      esac ;;
  esac
done
[ ${#missing[@]} -gt 0 ] || exit 0

steps=()
for arch in ${new_archs[@]+"${new_archs[@]}"}; do
  steps+=("dpkg --add-architecture $arch")
done
steps+=("apt-get -o DPkg::Lock::Timeout=600 update")
steps+=("DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 ${missing[*]}")
script=$(printf '%s && ' "${steps[@]}")
script=${script% && }

tell_root_command() {
  echo "install-packages: $1; as root (su -c '...', or with sudo), run:" >&2
  echo "  $script" >&2
  echo "then run this command again as yourself." >&2
  exit 1
}

echo "== installing ${#missing[@]} packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sh -c "$script"
elif command -v sudo >/dev/null; then
  echo "== this step needs root: asking sudo"
  sudo sh -c "$script" || tell_root_command "the install through sudo failed"
else
  tell_root_command "packages are missing and there is no sudo"
fi
