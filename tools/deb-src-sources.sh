#!/usr/bin/env bash
# tools/deb-src-sources.sh [APT_DIR]: prints, in apt's deb822 form, a
# deb-src entry for each deb entry of this machine's own apt sources
# (APT_DIR/sources.list and APT_DIR/sources.list.d/*.list and *.sources;
# APT_DIR is /etc/apt unless given): the same mirror, suites, components
# and key, so that `apt-get source` reaches the mirror the machine already
# uses. Only the suites of this release (VERSION_CODENAME, or
# MORVANE_CODENAME) are kept: another vendor's repository may have no
# sources to fetch. Prints nothing when no entry is left.
set -euo pipefail
apt_dir=${1:-/etc/apt}
codename=${MORVANE_CODENAME:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}

one_line_files=()
[ -f "$apt_dir/sources.list" ] && one_line_files+=("$apt_dir/sources.list")
deb822_files=()
for file in "$apt_dir"/sources.list.d/*.list; do [ -f "$file" ] && one_line_files+=("$file"); done
for file in "$apt_dir"/sources.list.d/*.sources; do
  # Our own entry is what this makes: never its input.
  [ -f "$file" ] && [ "$(basename "$file")" != morvane-deb-src.sources ] && deb822_files+=("$file")
done

{
  # "deb [options] URI SUITE COMPONENT...": one entry a line.
  [ ${#one_line_files[@]} -eq 0 ] || awk '
    { sub(/#.*/, "") }
    $1 != "deb" { next }
    {
      signed = ""
      line = $0
      if (match(line, /\[[^]]*\]/)) {
        options = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
        n = split(options, option, /[ \t]+/)
        for (i = 1; i <= n; i++) if (option[i] ~ /^signed-by=/) signed = substr(option[i], 11)
      }
      n = split(line, field, /[ \t]+/)
      components = ""
      for (i = 4; i <= n; i++) if (field[i] != "") components = components (components == "" ? "" : " ") field[i]
      printf "%s\t%s\t%s\t%s\n", field[2], field[3], components, signed
    }' "${one_line_files[@]}"
  # deb822 stanzas, separated by blank lines.
  [ ${#deb822_files[@]} -eq 0 ] || awk '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && enabled != "no")
        printf "%s\t%s\t%s\t%s\n", uris, suites, components, signed
      types = uris = suites = components = signed = enabled = ""
    }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    {
      key = tolower($1); sub(/:$/, "", key)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
      if (key == "types") types = value
      else if (key == "uris") uris = value
      else if (key == "suites") suites = value
      else if (key == "components") components = value
      else if (key == "signed-by") signed = value
      else if (key == "enabled") enabled = tolower(value)
    }
    END { flush() }' "${deb822_files[@]}"
} | awk -F '\t' -v codename="$codename" '
  {
    kept = ""
    n = split($2, suite, / /)
    for (i = 1; i <= n; i++)
      if (codename == "" || suite[i] == codename || index(suite[i], codename "-") == 1 || index(suite[i], codename "/") == 1)
        kept = kept (kept == "" ? "" : " ") suite[i]
    if (kept == "" || $1 == "" || $3 == "") next
    if (printed++) print ""
    print "Types: deb-src"
    print "URIs: " $1
    print "Suites: " kept
    print "Components: " $3
    if ($4 != "") print "Signed-By: " $4
  }'
