#!/usr/bin/env bash
# Signs Windows programs of ours with Authenticode (SHA-256), all or none: each is signed into a
# private folder first and only replaced once every one has been signed, so that a wrong
# password or a broken certificate leaves the programs as they were.
#   scripts/lib/sign-windows.sh PROGRAM...
# The kit maker names the certificate, a PKCS#12 file, in TINDRA_SIGNING_CERTIFICATE; its
# password in TINDRA_SIGNING_PASSWORD or, better, in a file named by
# TINDRA_SIGNING_PASSWORD_FILE (none: a certificate without a password); an RFC 3161 time-stamp
# server in TINDRA_SIGNING_TIMESTAMP (none: no time stamp). The password reaches osslsigncode
# through a file only this user can read, never on a command line or in the output. Without a
# certificate it says once that the programs stay unsigned and ends successfully.
# Only options that osslsigncode 2.5 (Debian 12) knows as well as newer versions are used.
set -euo pipefail

if [ -z "${TINDRA_SIGNING_CERTIFICATE-}" ]; then
    echo "Windows kit: unsigned (no code-signing certificate named in TINDRA_SIGNING_CERTIFICATE)"
    exit 0
fi
fail() {
    echo "Windows kit: not signed: $*" >&2
    exit 1
}
certificate=$TINDRA_SIGNING_CERTIFICATE
[ -f "$certificate" ] || fail "no certificate file $certificate"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (Debian package osslsigncode)"

private=$(mktemp -d "${TMPDIR:-/tmp}/tindra-signing.XXXXXX")
trap 'rm -rf "$private"' EXIT
chmod 700 "$private"
password=$private/password
(
    umask 077
    if [ -n "${TINDRA_SIGNING_PASSWORD_FILE-}" ]; then
        [ -r "$TINDRA_SIGNING_PASSWORD_FILE" ] ||
            fail "cannot read the password file $TINDRA_SIGNING_PASSWORD_FILE"
        # Its first line, without the line end.
        line=""
        IFS= read -r line <"$TINDRA_SIGNING_PASSWORD_FILE" || true
        printf '%s' "$line" >"$password"
    else
        printf '%s' "${TINDRA_SIGNING_PASSWORD-}" >"$password"
    fi
)
timestamp=()
[ -z "${TINDRA_SIGNING_TIMESTAMP-}" ] || timestamp=(-ts "$TINDRA_SIGNING_TIMESTAMP")

index=0
for program in "$@"; do
    [ -f "$program" ] || fail "no program $program"
    index=$((index + 1))
    if ! osslsigncode sign -pkcs12 "$certificate" -readpass "$password" -h sha256 \
        -n "Tindra firmware update kit" "${timestamp[@]}" \
        -in "$program" -out "$private/$index.exe" >"$private/log" 2>&1; then
        # osslsigncode's own words, minus anything that could echo the password file's content.
        grep -v -F -f "$password" "$private/log" 2>/dev/null | sed 's/^/  osslsigncode: /' >&2 || true
        fail "$(basename "$program") could not be signed with $certificate: a wrong password," \
            "or not a PKCS#12 file holding a code-signing certificate and its key${timestamp:+," \
            "or the time-stamp server did not answer}; no program was changed"
    fi
done
index=0
for program in "$@"; do
    index=$((index + 1))
    cat "$private/$index.exe" >"$program"
done
echo "Windows kit: $index programs signed with $certificate"
