#!/usr/bin/env bash
# Signs the built Windows kit as a kit maker would, with a throw-away CA and code-signing
# certificate made here with openssl, through the build's own zip step (the programs are not
# built again): the zips are unpacked and every program of ours must verify against that CA; a
# program with one byte changed after signing must fail; a wrong password must fail with a clear
# message that does not show it, and leave no zip and no signed program behind. Then the same
# with a key that never leaves its token: a SoftHSM token of the check's own, the key made inside
# it, its certificate issued by the CA through OpenSSL's pkcs11 engine, and a time stamp from a
# throw-away RFC 3161 server on 127.0.0.1 that every signature must carry. Signed and unsigned
# zips bear names of their own: a build of the one kind leaves the other's zips byte for byte as
# they were, so that an unsigned build never undoes a signed kit. The unsigned zips are made last.
#   tests/windows/check-signing.sh WINDOWS_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/build.sh"
source "$here/../package/checks.sh"

windows=$(realpath "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-signing-check.XXXXXX")
responder=""
stop_responder() {
    [ -z "$responder" ] || { kill "$responder" 2>/dev/null || true; wait "$responder" 2>/dev/null || true; }
    responder=""
}
trap 'stop_responder; rm -rf "$scratch"' EXIT
unset TINDRA_SIGNING_CERTIFICATE TINDRA_SIGNING_PASSWORD TINDRA_SIGNING_PASSWORD_FILE \
    TINDRA_SIGNING_TIMESTAMP TINDRA_SIGNING_PKCS11_MODULE TINDRA_SIGNING_KEY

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

# Where the zip step copies the programs it signs (the kit's build folder, kit-build).
stage=$windows/kit-build/zip
programs=(tindra-kit/installer.exe tindra-kit/Tindra.exe tindra-kit/drv/usb-driver-setup.exe
          cli/tindra-cli.exe)

# zips [ENVIRONMENT...]: the build's zip step with these signing settings; its output in
# $scratch/zips.out.
zips() {
    env "$@" cmake --build "$windows" --target kit_zips >"$scratch/zips.out" 2>&1
}
# A signing that fails leaves no signed zip, and the unsigned ones as they were.
no_zip_left() {
    for zip in "${zips[@]}"; do
        [ ! -e "$zip" ] || { echo "$zip is there" >&2; return 1; }
    done
    unsigned_kept
}
none_signed() {
    local program
    for program in "${programs[@]}"; do
        [ -f "$stage/$program" ] || { echo "no $stage/$program" >&2; return 1; }
        # extract-signature fails on a program without one.
        if osslsigncode extract-signature -in "$stage/$program" -out "$scratch/sig" >/dev/null 2>&1; then
            echo "$program carries a signature" >&2
            return 1
        fi
        rm -f "$scratch/sig"
    done
}
# made_by_last_build ZIP...: the zip step's last run made these zips (kit_windows_zips).
made_by_last_build() {
    kit_windows_zips "$windows" && test "$KIT_WINDOWS_KIT_ZIP $KIT_WINDOWS_CLI_ZIP" = "$*"
}
# The names of either kind, from an unsigned build of the zip step.
zips || { cat "$scratch/zips.out" >&2; exit 1; }
kit_windows_zips "$windows"
unsigned=("$KIT_WINDOWS_KIT_ZIP" "$KIT_WINDOWS_CLI_ZIP")
zips=("${unsigned[@]/%-unsigned.zip/.zip}")
check "without a certificate the zips are named unsigned" \
    test "${unsigned[0]##*/} ${unsigned[1]##*/}" = \
    "$(basename "${zips[0]}" .zip)-unsigned.zip $(basename "${zips[1]}" .zip)-unsigned.zip"
mkdir "$scratch/kept-unsigned"
cp "${unsigned[@]}" "$scratch/kept-unsigned/"
unsigned_kept() {
    local zip
    for zip in "${unsigned[@]}"; do
        cmp -s "$zip" "$scratch/kept-unsigned/${zip##*/}" || { echo "$zip changed" >&2; return 1; }
    done
}
password_not_shown() {
    not grep -qF "$password" "$scratch/zips.out" && not grep -qF "wrong-$password" "$scratch/zips.out"
}

check "a wrong password stops the zip step" \
    not zips TINDRA_SIGNING_CERTIFICATE="$scratch/signer.p12" TINDRA_SIGNING_PASSWORD="wrong-$password"
check "with a clear message" grep -q "could not be signed with .*a wrong password" "$scratch/zips.out"
check "that shows no password" password_not_shown
check "and leaves no signed zip" no_zip_left
check "and no signed program" none_signed

check "the zip step signs with the password from a file" \
    zips TINDRA_SIGNING_CERTIFICATE="$scratch/signer.p12" TINDRA_SIGNING_PASSWORD_FILE="$scratch/password"
check "and shows no password" password_not_shown
check "its zips bear the plain names" made_by_last_build "${zips[@]}"
check "the unsigned zips stay as they were" unsigned_kept
mkdir -p "$scratch/unpacked/tindra-kit" "$scratch/unpacked/cli"
(cd "$scratch/unpacked" && cmake -E tar xf "${zips[0]}" && cd cli && cmake -E tar xf "${zips[1]}")
# The time-stamp authority's certificate comes from the same CA.
verifies() {
    osslsigncode verify -CAfile "$scratch/ca.pem" -TSA-CAfile "$scratch/ca.pem" -in "$1" \
        >"$scratch/verify.out" 2>&1
}
verifies_or_says_why() {
    verifies "$1" || { tail -n 5 "$scratch/verify.out" >&2; return 1; }
}
for program in "${programs[@]}"; do
    check "$program from the zip verifies against the CA" verifies_or_says_why "$scratch/unpacked/$program"
done
check "the kit folder itself stays as built" not verifies "$windows/kit/Tindra.exe"

# change_one_byte SIGNED: a copy of it in $changed with one byte in the middle, outside its
# signature, turned into another.
changed=$scratch/changed.exe
change_one_byte() {
    local middle byte
    cp "$1" "$changed"
    middle=$(($(stat -c %s "$changed") / 2))
    byte=$(od -An -tu1 -j "$middle" -N 1 "$changed" | tr -d ' ')
    printf "\\x$(printf %02x $((byte ^ 0xff)))" | dd of="$changed" bs=1 seek="$middle" conv=notrunc status=none
}
change_one_byte "$scratch/unpacked/tindra-kit/Tindra.exe"
check "a program with one byte changed after signing fails" not verifies "$changed"

# The key on a token: SoftHSM keeps its tokens in a folder of the check's own.
module=/usr/lib/softhsm/libsofthsm2.so
export SOFTHSM2_CONF=$scratch/softhsm2.conf
pin="$RANDOM$RANDOM$RANDOM"
key="pkcs11:token=Throw-away%20kit%20token;object=kit-signer;type=private"
mkdir "$scratch/tokens"
printf '%s\n' "directories.tokendir = $scratch/tokens" "objectstore.backend = file" \
    "log.level = ERROR" >"$SOFTHSM2_CONF"
# OpenSSL's pkcs11 engine, told the module, for the certificate request made with the token's key.
printf '%s\n' "openssl_conf = init" "[init]" "engines = engines" "[engines]" "pkcs11 = pkcs11" \
    "[pkcs11]" "MODULE_PATH = $module" >"$scratch/engine.cnf"
# The time-stamp authority: its certificate for time stamping only, issued by the CA.
printf '%s\n' "[tsa]" "default_tsa = throwaway" "[throwaway]" "serial = $scratch/tsa.serial" \
    "crypto_device = builtin" "signer_cert = $scratch/tsa.pem" "certs = $scratch/tsa.pem" \
    "signer_key = $scratch/tsa.key" "signer_digest = sha256" "default_policy = 1.3.6.1.4.1.4146.2.3" \
    "digests = sha1, sha256, sha384, sha512" "accuracy = secs:1" "ordering = yes" "tsa_name = yes" \
    "ess_cert_id_chain = no" "ess_cert_id_alg = sha256" >"$scratch/tsa.cnf"
(
    cd "$scratch"
    umask 077
    printf '%s\n' "$pin" >pin
    softhsm2-util --init-token --free --label "Throw-away kit token" --so-pin "so-$pin" --pin "$pin"
    pkcs11-tool --module "$module" --token-label "Throw-away kit token" --login --pin "$pin" \
        --keypairgen --key-type rsa:2048 --label kit-signer --id 4b
    OPENSSL_CONF=$scratch/engine.cnf openssl req -new -engine pkcs11 -keyform engine -key "$key" \
        -passin file:pin -subj "/CN=Throw-away kit maker on a token" -out token.csr </dev/null
    openssl x509 -req -in token.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile signer.ext -out token.pem
    # The chain a maker names: the signer's certificate, then its intermediates (none here).
    cat token.pem >chain.pem
    openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr \
        -subj "/CN=Throw-away time-stamp authority"
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=critical,timeStamping" >tsa.ext
    openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile tsa.ext -out tsa.pem
    echo 01 >tsa.serial
) >"$scratch/token.log" 2>&1 || { cat "$scratch/token.log" >&2; exit 1; }

# At most ten minutes, on loopback only; stopped by the check once it is done with it.
python3 "$here/timestamp-responder.py" "$scratch/tsa.cnf" "$scratch/tsa.port" 600 \
    2>"$scratch/responder.log" &
responder=$!
for _ in $(seq 100); do
    [ -s "$scratch/tsa.port" ] || sleep 0.1
done
[ -s "$scratch/tsa.port" ] || { cat "$scratch/responder.log" >&2; echo "no time-stamp server" >&2; exit 1; }
timestamp=http://127.0.0.1:$(cat "$scratch/tsa.port")
token=(TINDRA_SIGNING_PKCS11_MODULE="$module" TINDRA_SIGNING_KEY="$key"
       TINDRA_SIGNING_CERTIFICATE="$scratch/chain.pem")

pin_not_shown() {
    not grep -qF "$pin" "$scratch/zips.out" && not grep -qF "9$pin" "$scratch/zips.out"
}
check "a wrong PIN stops the zip step that signs through the token" \
    not zips "${token[@]}" TINDRA_SIGNING_PASSWORD="9$pin" TINDRA_SIGNING_TIMESTAMP="$timestamp"
check "with a clear message" grep -q "could not be signed with the key pkcs11:.*a wrong PIN" "$scratch/zips.out"
check "that shows no PIN" pin_not_shown
check "and leaves no signed zip" no_zip_left
check "and no signed program" none_signed

check "a key URI that carries its PIN is refused" \
    not zips "${token[@]}" TINDRA_SIGNING_KEY="$key;pin-value=$pin"
check "with a clear message" grep -q "TINDRA_SIGNING_KEY carries a PIN" "$scratch/zips.out"
check "that shows no PIN" pin_not_shown
check "and leaves no signed zip" no_zip_left

check "a time-stamp server that does not answer stops the zip step" \
    not zips "${token[@]}" TINDRA_SIGNING_PASSWORD_FILE="$scratch/pin" \
    TINDRA_SIGNING_TIMESTAMP=http://127.0.0.1:1
check "with a clear message" \
    grep -q "could not be signed .*: the time-stamp server http://127.0.0.1:1 did not answer" "$scratch/zips.out"
check "and leaves no signed zip" no_zip_left
check "and no signed program" none_signed

check "the zip step signs through the token with the PIN from a file and a time stamp" \
    zips "${token[@]}" TINDRA_SIGNING_PASSWORD_FILE="$scratch/pin" TINDRA_SIGNING_TIMESTAMP="$timestamp"
check "and shows no PIN" pin_not_shown
rm -rf "$scratch/unpacked"
mkdir -p "$scratch/unpacked/tindra-kit" "$scratch/unpacked/cli"
(cd "$scratch/unpacked" && cmake -E tar xf "${zips[0]}" && cd cli && cmake -E tar xf "${zips[1]}")
# Signed by the token's key, and counter-signed by the check's own time-stamp authority.
token_signed_and_stamped() {
    verifies_or_says_why "$1" &&
        grep -q "Subject: /CN=Throw-away kit maker on a token" "$scratch/verify.out" &&
        grep -q "Timestamp Server Signature verification: ok" "$scratch/verify.out" &&
        grep -q "Subject: /CN=Throw-away time-stamp authority" "$scratch/verify.out"
}
for program in "${programs[@]}"; do
    check "$program signed on the token verifies against the CA with its time stamp" \
        token_signed_and_stamped "$scratch/unpacked/$program"
done
change_one_byte "$scratch/unpacked/tindra-kit/installer.exe"
check "a program signed on the token with one byte changed fails" not verifies "$changed"
stop_responder

check "the zip step signs through the token with the PIN from the environment" \
    zips "${token[@]}" TINDRA_SIGNING_PASSWORD="$pin"
check "and shows no PIN" pin_not_shown
signed_without_time_stamp() {
    (cd "$scratch" && cmake -E tar xf "${zips[1]}") && verifies_or_says_why "$scratch/tindra-cli.exe" &&
        not grep -q "Timestamp time" "$scratch/verify.out"
}
check "without a time stamp" signed_without_time_stamp

# Signed stays signed: an unsigned build afterwards makes its own zips and leaves the signed
# ones byte for byte, their programs still verifying.
mkdir "$scratch/kept-signed"
cp "${zips[@]}" "$scratch/kept-signed/"
unsigned_once() {
    zips && [ "$(grep -c 'unsigned' "$scratch/zips.out")" -eq 1 ]
}
check "without a certificate the zip step says once that the kit is unsigned" unsigned_once
check "its zips bear the unsigned names" made_by_last_build "${unsigned[@]}"
signed_kept() {
    local zip
    for zip in "${zips[@]}"; do
        cmp -s "$zip" "$scratch/kept-signed/${zip##*/}" || { echo "$zip changed or gone" >&2; return 1; }
    done
}
check "the signed zips stay byte for byte" signed_kept
rm -rf "$scratch/unpacked"
mkdir -p "$scratch/unpacked/cli"
(cd "$scratch/unpacked" && cmake -E tar xf "${zips[0]}" && cd cli && cmake -E tar xf "${zips[1]}")
for program in "${programs[@]}"; do
    check "$program from the signed zip still verifies" verifies_or_says_why "$scratch/unpacked/$program"
done
rm -rf "$scratch/unsigned"
mkdir -p "$scratch/unsigned/cli"
(cd "$scratch/unsigned" && cmake -E tar xf "${unsigned[0]}" && cd cli && cmake -E tar xf "${unsigned[1]}")
check "the unsigned zip's Tindra.exe carries no signature" not verifies "$scratch/unsigned/tindra-kit/Tindra.exe"
exit "$fail"
