#!/usr/bin/env bash
# Signs the built Windows kit as a kit maker would, with a throw-away CA and code-signing
# certificate made here with openssl, through the build's own zip step (the programs are not
# built again): the zips are unpacked and every program of ours must verify against that CA; a
# program with one byte changed after signing must fail; a wrong password must fail with a clear
# message that does not show it, and leave no zip and no signed program behind. The unsigned
# zips are made again at the end.
#   tests/windows/check-signing.sh WINDOWS_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../package/checks.sh"

windows=$(realpath "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-signing-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
unset TINDRA_SIGNING_CERTIFICATE TINDRA_SIGNING_PASSWORD TINDRA_SIGNING_PASSWORD_FILE \
    TINDRA_SIGNING_TIMESTAMP

# The CA and a code-signing certificate it issued, with its key in a PKCS#12 file.
password="kit-$RANDOM-$RANDOM-secret"
(
    cd "$scratch"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
        -subj "/CN=Throw-away test CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
    openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
        -subj "/CN=Throw-away kit maker"
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=codeSigning" >signer.ext
    openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile signer.ext -out signer.pem
    openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.p12 \
        -passout "pass:$password"
    umask 077
    printf '%s\n' "$password" >password
) >"$scratch/openssl.log" 2>&1 || { cat "$scratch/openssl.log" >&2; exit 1; }

zips=("$windows"/tindra-kit-*-windows-x64.zip "$windows"/tindra-cli-*-windows-x64.zip)
stage=$windows/kit/zip
programs=(tindra-kit/installer.exe tindra-kit/Tindra.exe tindra-kit/drv/usb-driver-setup.exe
          cli/tindra-cli.exe)

# zips [ENVIRONMENT...]: the build's zip step with these signing settings; its output in
# $scratch/zips.out.
zips() {
    env "$@" cmake --build "$windows" --target kit_zips >"$scratch/zips.out" 2>&1
}
no_zip_left() {
    for zip in "${zips[@]}"; do
        [ ! -e "$zip" ] || { echo "$zip is there" >&2; return 1; }
    done
}
none_signed() {
    local program
    for program in "${programs[@]}"; do
        # extract-signature fails on a program without one.
        if osslsigncode extract-signature -in "$stage/$program" -out "$scratch/sig" >/dev/null 2>&1; then
            echo "$program carries a signature" >&2
            return 1
        fi
        rm -f "$scratch/sig"
    done
}
password_not_shown() {
    not grep -qF "$password" "$scratch/zips.out" && not grep -qF "wrong-$password" "$scratch/zips.out"
}

check "a wrong password stops the zip step" \
    not zips TINDRA_SIGNING_CERTIFICATE="$scratch/signer.p12" TINDRA_SIGNING_PASSWORD="wrong-$password"
check "with a clear message" grep -q "could not be signed with .*a wrong password" "$scratch/zips.out"
check "that shows no password" password_not_shown
check "and leaves no zip" no_zip_left
check "and no signed program" none_signed

check "the zip step signs with the password from a file" \
    zips TINDRA_SIGNING_CERTIFICATE="$scratch/signer.p12" TINDRA_SIGNING_PASSWORD_FILE="$scratch/password"
check "and shows no password" password_not_shown
mkdir -p "$scratch/unpacked/tindra-kit" "$scratch/unpacked/cli"
(cd "$scratch/unpacked" && cmake -E tar xf "${zips[0]}" && cd cli && cmake -E tar xf "${zips[1]}")
verifies() {
    osslsigncode verify -CAfile "$scratch/ca.pem" -in "$1" >"$scratch/verify.out" 2>&1
}
verifies_or_says_why() {
    verifies "$1" || { tail -n 5 "$scratch/verify.out" >&2; return 1; }
}
for program in "${programs[@]}"; do
    check "$program from the zip verifies against the CA" verifies_or_says_why "$scratch/unpacked/$program"
done
check "the kit folder itself stays as built" not verifies "$windows/kit/Tindra.exe"

# One byte in the middle of the signed program, outside its signature, turned into another.
changed=$scratch/changed.exe
cp "$scratch/unpacked/tindra-kit/Tindra.exe" "$changed"
middle=$(($(stat -c %s "$changed") / 2))
byte=$(od -An -tu1 -j "$middle" -N 1 "$changed" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xff)))" | dd of="$changed" bs=1 seek="$middle" conv=notrunc status=none
check "a program with one byte changed after signing fails" not verifies "$changed"

unsigned_once() {
    zips && [ "$(grep -c 'unsigned' "$scratch/zips.out")" -eq 1 ]
}
check "without a certificate the zip step says once that the kit is unsigned" unsigned_once
exit "$fail"
