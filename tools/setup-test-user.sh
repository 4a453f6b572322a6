#!/usr/bin/env bash
# Makes the local account the sshd tests log in as, with a fresh random password that only
# the test fixture reads (from $1, mode 0600). Needs root; without it the peer tests say so.
set -euo pipefail
out=${1:?usage: setup-test-user.sh OUTFILE}
user=tessarotest
if [ "$(id -u)" -ne 0 ]; then
  echo "setup-test-user: not root, the sshd tests cannot log in" >&2
  exit 0
fi
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
echo "$user:$password" | chpasswd
umask 077
printf 'TESSARO_TEST_USER=%s\nTESSARO_TEST_PASSWORD=%s\n' "$user" "$password" > "$out"
