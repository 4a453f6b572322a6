#!/usr/bin/env bash
# Makes the local account the sshd tests log in as, with a random password that only the test
# fixture reads (copied to $1, mode 0600). The password is kept in a root-only file and reused,
# so every build folder on this machine shares one account. Needs root; without it the peer
# tests say so.
set -euo pipefail
out=${1:?usage: setup-test-user.sh OUTFILE}
user=tessarotest
store=/var/lib/tessaro-test/credentials
if [ "$(id -u)" -ne 0 ]; then
  echo "setup-test-user: not root, the sshd tests cannot log in" >&2
  exit 0
fi
umask 077
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/sh "$user"
  rm -f "$store"
fi
if [ ! -s "$store" ]; then
  mkdir -p "$(dirname "$store")"
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  echo "$user:$password" | chpasswd
  printf 'TESSARO_TEST_USER=%s\nTESSARO_TEST_PASSWORD=%s\n' "$user" "$password" > "$store"
fi
cp "$store" "$out"
