# Sourced by the commands that look at a rip folder: the names of every file
# that morvane can write there for a prefix, so that what an earlier rip
# left (whole files, files kept as NAME.part, the temporary files and run
# lock of a run that died) is told from anything else in the folder.
# A new kind of output file gets its pattern here.

# rip_file_patterns PREFIX: one shell pattern a line.
rip_file_patterns() {
  local prefix=$1 name
  for name in "$prefix.cue" "$prefix.mount.cue" "$prefix.data.cue" "$prefix.log" "$prefix[0-9][0-9].iso" \
    "$prefix[0-9][0-9].bin" "$prefix[0-9][0-9].mp3" "$prefix[0-9][0-9].ogg" "$prefix[0-9][0-9].flac"; do
    printf '%s\n%s\n' "$name" "$name.part"
  done
  # Temporary files (".morvane-XXXXXX"; on Windows with the run's process
  # number) and run locks (".morvane-HASH.lock") of any prefix.
  printf '%s\n' '.morvane-*'
}

# is_rip_file PREFIX NAME: whether NAME is one of those.
is_rip_file() {
  local pattern patterns
  # Every pattern is read before the first match returns: a match found
  # while the list is still being written would break its pipe.
  mapfile -t patterns < <(rip_file_patterns "$1")
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2053 # the pattern is meant to match
    [[ $2 == $pattern ]] && return 0
  done
  return 1
}

# other_files FOLDER PREFIX: the entries of FOLDER that are none of those,
# one a line, sorted; a folder's name ends with "/".
other_files() {
  local entry name
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    is_rip_file "$2" "$name" && [ ! -d "$entry" ] && [ ! -L "$entry" ] && continue
    if [ -d "$entry" ] && [ ! -L "$entry" ]; then
      name+=/
    fi
    printf '%s\n' "$name"
  done | LC_ALL=C sort
}
