#!/usr/bin/env bash
# Makes sure the system account that the vsftpd tests log in with exists, with a random password
# kept in a root-only file and a PAM service of its own, and prints "USER PASSWORD". Idempotent and
# safe to run from several tests at once. Needs root.
set -euo pipefail
user=cobaltern-ftp
state=/var/lib/cobaltern-tests
home=$state/ftp-home
# The account's home must exist (vsftpd enters it before its local_root) and be passable.
mkdir -p "$home"
chmod 0711 "$state"
chmod 0755 "$home"
exec 9>"$state/ftp-account.lock"
flock 9

# Only password authentication: the account has no shell, so it cannot log in elsewhere.
pam=/etc/pam.d/cobaltern-test-ftp
want=$'auth required pam_unix.so\naccount required pam_unix.so\nsession required pam_permit.so'
[ "$(cat "$pam" 2>/dev/null || true)" = "$want" ] || printf '%s\n' "$want" >"$pam"

set_password=0
if ! getent passwd "$user" >/dev/null; then
  useradd --system --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$user"
  set_password=1
elif [ "$(getent passwd "$user" | cut -d: -f6)" != "$home" ]; then
  usermod --home "$home" "$user"
fi
if [ ! -s "$state/ftp-password" ]; then
  (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$state/ftp-password")
  set_password=1
fi
password=$(cat "$state/ftp-password")
[ "$set_password" = 0 ] || echo "$user:$password" | chpasswd
echo "$user $password"
