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
# With the Windows build's list (windows.txt, in "test" too) it also makes
# sure that `apt-get source` can fetch libmp3lame's Debian source: where it
# cannot, a deb-src entry is made from the machine's own apt sources
# (tools/deb-src-sources.sh) in /etc/apt/sources.list.d/morvane-deb-src.sources.
#
# This is the only step that needs root, and everything it needs root for is
# one command. As root it runs it itself; otherwise through sudo, and where
# there is no sudo (or sudo fails) it prints that command and fails, naming
# what to run again afterwards: MORVANE_RERUN (the command that called it),
# else this one.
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

# The source entry first, so that one update fetches its lists with the rest.
steps=()
wants_sources=false
for list in "${lists[@]}"; do
  [ "$(basename "$list")" = windows.txt ] && wants_sources=true
done
src_list=
if $wants_sources && ! apt-get source --print-uris lame >/dev/null 2>&1; then
  src_list=/etc/apt/sources.list.d/morvane-deb-src.sources
  entry=$(bash "$top/tools/deb-src-sources.sh")
  if [ -z "$entry" ]; then
    echo "install-packages: no deb entry of this release in this machine's apt sources to make a deb-src" >&2
    echo "entry from; add one by hand, so that 'apt-get source lame' works." >&2
    exit 1
  fi
  quoted=
  while IFS= read -r line; do quoted+=" '$line'"; done <<<"$entry"
  steps+=("printf '%s\\n'$quoted >$src_list")
fi
if [ ${#missing[@]} -gt 0 ]; then
  for arch in ${new_archs[@]+"${new_archs[@]}"}; do
    steps+=("dpkg --add-architecture $arch")
  done
  steps+=("apt-get -o DPkg::Lock::Timeout=600 update")
  steps+=("DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 ${missing[*]}")
elif [ -n "$src_list" ]; then
  # Only the new entry's lists are fetched.
  steps+=("apt-get -o DPkg::Lock::Timeout=600 update -o Dir::Etc::SourceList=$src_list -o Dir::Etc::SourceParts=- -o APT::Get::List-Cleanup=0")
fi
[ ${#steps[@]} -gt 0 ] || exit 0
script=$(printf '%s && ' "${steps[@]}")
script=${script% && }
again=${MORVANE_RERUN:-bash tools/install-packages.sh $*}

tell_root_command() {
  echo "install-packages: $1; run this as root:" >&2
  echo "  su -c \"$script\"" >&2
  echo "then, as yourself, run again: $again" >&2
  exit 1
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${#missing[@]} packages: ${missing[*]}"
fi
if [ -n "$src_list" ]; then
  echo "== adding a deb-src entry made from this machine's apt sources: $src_list"
fi
if [ "$(id -u)" -eq 0 ]; then
  sh -c "$script"
elif command -v sudo >/dev/null && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
  echo "== this step needs root: asking sudo"
  sudo sh -c "$script" || tell_root_command "the step through sudo failed"
elif command -v sudo >/dev/null; then
  # A sudo that would ask for a password, with no terminal to type it at.
  tell_root_command "this step needs root, and sudo wants a password with no terminal to ask it at"
else
  tell_root_command "this step needs root and there is no sudo to ask"
fi
