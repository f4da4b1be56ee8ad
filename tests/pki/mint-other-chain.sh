#!/usr/bin/env bash
# Mints a second chain for the development hosts: an intermediate CA under
# the test CA and a server certificate issued by it. The chain verifies
# against the test CA, yet neither certificate it presents carries a pinned
# key, so clients must refuse it. Test-only key material.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out other-ca.key
openssl req -new -key other-ca.key -subj "/O=veze test/CN=veze test other CA" -out "$tmp/ca.csr"
printf 'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n' > "$tmp/ca.ext"
openssl x509 -req -in "$tmp/ca.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -CAserial "$tmp/ca.srl" \
  -days 36500 -sha256 -extfile "$tmp/ca.ext" -out other-ca.pem

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out other-server.key
openssl req -new -key other-server.key -subj "/CN=engine.veze.localhost" -out "$tmp/server.csr"
cat > "$tmp/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:veze.localhost,DNS:engine.veze.localhost,DNS:api.veze.localhost,DNS:localhost,IP:127.0.0.1,IP:::1
EXT
openssl x509 -req -in "$tmp/server.csr" -CA other-ca.pem -CAkey other-ca.key -CAcreateserial \
  -CAserial "$tmp/server.srl" -days 36500 -sha256 -extfile "$tmp/server.ext" -out "$tmp/leaf.pem"
cat "$tmp/leaf.pem" other-ca.pem > other-server.pem
