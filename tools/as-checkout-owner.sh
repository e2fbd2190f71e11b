# Sourced by the commands that build in the checkout, after they install
# packages: root working in a checkout that belongs to a user (sudo, su)
# runs the rest of the command as that user, so that nothing it builds is
# left owned by root for the user's next build. Root in its own checkout
# (a container, CI) carries on as root.
#
# as_checkout_owner TOP SCRIPT ARGS...: returns when there is nothing to do;
# otherwise replaces this shell with SCRIPT ARGS run as TOP's owner.
as_checkout_owner() {
  local top=$1 script=$2
  shift 2
  [ "$(id -u)" -eq 0 ] || return 0
  local uid owner
  uid=$(stat -c %u "$top")
  [ "$uid" -ne 0 ] || return 0
  if ! owner=$(getent passwd "$uid" | cut -d: -f1) || [ -z "$owner" ]; then
    echo "$top belongs to user id $uid, who has no account here: run this as that user" >&2
    exit 1
  fi
  echo "== root in $owner's checkout: the packages are in; carrying on as $owner"
  exec runuser -u "$owner" -- bash "$script" "$@"
}

# writable_by_me PATH...: fails with the command that fixes it when one of
# the PATHs exists but was left to another user (an earlier run as root).
writable_by_me() {
  local path
  for path in "$@"; do
    if [ -e "$path" ] && [ -n "$(find "$path" ! -user "$(id -u)" -print -quit 2>/dev/null)" ]; then
      echo "$path holds files that are not yours (left by an earlier run as root?); remove it with" >&2
      echo "  sudo rm -rf $path" >&2
      exit 1
    fi
  done
}
