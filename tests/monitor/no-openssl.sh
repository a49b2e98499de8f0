#!/bin/sh
# The monitor never sets OpenSSL up, so it must carry none of it: no libssl or libcrypto among
# its needed libraries, and, linked statically or not, none of OpenSSL's entry points.
program=$1
elf=$(readelf --wide --dynamic --symbols "$program") || { echo "cannot read $program"; exit 1; }
found=$(printf '%s\n' "$elf" | grep -E 'NEEDED.*lib(ssl|crypto)\.so|[[:space:]](OPENSSL_init_crypto|CRYPTO_malloc|SSL_CTX_new)(@|$)')
if [ -n "$found" ]; then
    printf '%s carries OpenSSL:\n%s\n' "$program" "$found"
    exit 1
fi
