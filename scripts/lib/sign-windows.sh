#!/usr/bin/env bash
# Signs Windows programs of ours with Authenticode (SHA-256), all or none: each is signed into a
# private folder first and only replaced once every one has been signed, so that a wrong
# password or PIN, or a broken certificate, leaves the programs as they were.
#   scripts/lib/sign-windows.sh [--product NAME] PROGRAM...
# NAME (the kit's product name) is the description Windows shows in the signature's prompts.
# A publicly trusted code-signing key lives on a token or HSM and never leaves it; the kit maker
# names it through PKCS#11:
#   TINDRA_SIGNING_PKCS11_MODULE  the token's PKCS#11 module (a .so from its vendor or OpenSC)
#   TINDRA_SIGNING_KEY            the key as a PKCS#11 URI, pkcs11:token=...;object=...
#   TINDRA_SIGNING_CERTIFICATE    a PEM file with the signer's certificate and its intermediates
# Without a module, TINDRA_SIGNING_CERTIFICATE is a PKCS#12 file with certificate, chain and key
# (for test certificates). The PIN or password comes from the first line of the file named by
# TINDRA_SIGNING_PASSWORD_FILE or, less safely, from TINDRA_SIGNING_PASSWORD (none: no PIN or
# password); TINDRA_SIGNING_TIMESTAMP names an RFC 3161 time-stamp server (none: no time stamp).
# The PIN or password reaches osslsigncode through a file only this user can read (-readpass),
# never on a command line or in the output; a key URI that carries a pin-value is refused. The
# token's engine is OpenSSL's pkcs11 engine (Debian package libengine-pkcs11-openssl). Without
# a certificate it says once that the programs stay unsigned and ends successfully.
# Only options that osslsigncode 2.5 (Debian 12) knows as well as newer versions are used.
set -euo pipefail

product="Tindra Firmware Update"
if [ "${1-}" = --product ]; then
    product=$2
    shift 2
fi

# Any one of the three names means the maker wants a signed kit: the rest must then be right.
if [ -z "${TINDRA_SIGNING_CERTIFICATE-}${TINDRA_SIGNING_PKCS11_MODULE-}${TINDRA_SIGNING_KEY-}" ]; then
    echo "Windows kit: unsigned (no code-signing certificate named in TINDRA_SIGNING_CERTIFICATE)"
    exit 0
fi
fail() {
    echo "Windows kit: not signed: $*" >&2
    exit 1
}
certificate=${TINDRA_SIGNING_CERTIFICATE-}
module=${TINDRA_SIGNING_PKCS11_MODULE-}
key=${TINDRA_SIGNING_KEY-}
[ -n "$certificate" ] || fail "no certificate chain named in TINDRA_SIGNING_CERTIFICATE"
[ -f "$certificate" ] || fail "no certificate file $certificate"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (Debian package osslsigncode)"
if [ -n "$module" ]; then
    [ -f "$module" ] || fail "no PKCS#11 module $module"
    case $key in
        pkcs11:*) ;;
        "") fail "no key named in TINDRA_SIGNING_KEY (a PKCS#11 URI, pkcs11:token=...;object=...)" ;;
        *) fail "TINDRA_SIGNING_KEY is not a PKCS#11 URI (pkcs11:token=...;object=...)" ;;
    esac
    # A PIN inside the URI would stand on osslsigncode's command line; the URI is not shown.
    case $key in
        *pin-value=*) fail "TINDRA_SIGNING_KEY carries a PIN: name it in TINDRA_SIGNING_PASSWORD_FILE instead" ;;
    esac
    openssl engine -t pkcs11 >/dev/null 2>&1 ||
        fail "OpenSSL's pkcs11 engine is missing (Debian package libengine-pkcs11-openssl)"
    signer=(-pkcs11module "$module" -certs "$certificate" -key "$key")
    what="the key $key"
    faults="a wrong PIN, a key that is not on the token, or a certificate chain that does not belong to it"
else
    [ -z "$key" ] || fail "a key in TINDRA_SIGNING_KEY needs its PKCS#11 module in TINDRA_SIGNING_PKCS11_MODULE"
    signer=(-pkcs12 "$certificate")
    what=$certificate
    faults="a wrong password, or not a PKCS#12 file holding a code-signing certificate and its key"
fi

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
# An empty PIN would be tried on the token; without one the module's own login applies (a PIN
# pad, or a token without a PIN).
[ -n "$module" ] && [ ! -s "$password" ] || signer+=(-readpass "$password")
timestamp=()
[ -z "${TINDRA_SIGNING_TIMESTAMP-}" ] || timestamp=(-ts "$TINDRA_SIGNING_TIMESTAMP")

index=0
for program in "$@"; do
    [ -f "$program" ] || fail "no program $program"
    index=$((index + 1))
    # No terminal: the engine must never stop the build to ask for a PIN.
    if ! osslsigncode sign "${signer[@]}" -h sha256 \
        -n "$product" "${timestamp[@]}" \
        -in "$program" -out "$private/$index.exe" </dev/null >"$private/log" 2>&1; then
        # osslsigncode's own words, minus anything that could echo the password file's content.
        grep -v -F -f "$password" "$private/log" 2>/dev/null | sed 's/^/  osslsigncode: /' >&2 || true
        if grep -q "timestamping failed" "$private/log"; then
            faults="the time-stamp server $TINDRA_SIGNING_TIMESTAMP did not answer"
        elif ((${#timestamp[@]})); then
            faults+=", or the time-stamp server did not answer"
        fi
        fail "$(basename "$program") could not be signed with $what: $faults; no program was changed"
    fi
done
index=0
for program in "$@"; do
    index=$((index + 1))
    cat "$private/$index.exe" >"$program"
done
echo "Windows kit: $index programs signed with $what"
