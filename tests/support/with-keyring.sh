#!/bin/bash
# Usage: with-keyring.sh DIR PASSWORD -- COMMAND [ARGS...]
#
# Runs COMMAND on a private D-Bus session bus with an unlocked gnome-keyring serving the Secret
# Service, and returns its exit status. HOME and XDG_* point into DIR (created when missing);
# the keyring file lives there and opens again with the same PASSWORD. COMMAND also sees
# WITH_KEYRING_DIR=DIR, so tests can tell that they run on such a private keyring.
#
# Works headless and as root: no display, no prompts. Needs dbus-run-session, gdbus and
# gnome-keyring-daemon (packages dbus-bin, libglib2.0-bin, gnome-keyring).
set -euo pipefail

if [ $# -lt 4 ] || [ "$3" != "--" ]; then
    echo "usage: $0 DIR PASSWORD -- COMMAND [ARGS...]" >&2
    exit 2
fi
for tool in dbus-run-session gdbus gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "with-keyring: $tool is not installed" >&2; exit 2; }
done

T=$(realpath -m "$1"); PW=$2; shift 3
mkdir -p "$T/home/.local/share" "$T/home/.config" "$T/home/.cache" "$T/run"
chmod 700 "$T/home" "$T/run"

# Exported before dbus-run-session: services the bus starts on demand get the bus daemon's
# environment, not the shell's, and must not touch the real home folder.
export HOME="$T/home" XDG_DATA_HOME="$T/home/.local/share" XDG_CONFIG_HOME="$T/home/.config" \
       XDG_CACHE_HOME="$T/home/.cache" XDG_RUNTIME_DIR="$T/run" WITH_KEYRING_DIR="$T" \
       KR_PW="$PW" KR_T="$T"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# The bus daemon warns that it cannot raise its file limit when run unprivileged in a
# container; that line is noise.
exec dbus-run-session -- bash -c '
  # The password on stdin, without a newline, creates or unlocks the "login" keyring.
  printf "%s" "$KR_PW" | gnome-keyring-daemon --foreground --unlock --components=secrets \
      --control-directory="$KR_T/run/keyring" >"$KR_T/gkd.out" 2>"$KR_T/gkd.err" &
  GKD=$!
  unset KR_PW
  up=no
  for _ in $(seq 200); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
         --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
      up=yes; break
    fi
    kill -0 $GKD 2>/dev/null || break
    sleep 0.05
  done
  if [ $up != yes ]; then
    echo "with-keyring: gnome-keyring-daemon did not come up; its messages:" >&2
    cat "$KR_T/gkd.err" >&2
    kill -TERM $GKD 2>/dev/null; wait $GKD 2>/dev/null
    exit 1
  fi
  "$@"; rc=$?
  kill -TERM $GKD 2>/dev/null; wait $GKD 2>/dev/null
  exit $rc' with-keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)
