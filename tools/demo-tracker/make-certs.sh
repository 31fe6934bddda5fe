#!/bin/sh
# Creates a local certificate authority and a loopback server certificate signed by it, once.
# Beside them, the ECDSA P-256 key pair the demo update server signs its description with.
# Usage: make-certs.sh DIR   -> DIR/ca.pem DIR/ca.key DIR/server.pem DIR/server.key
#                               DIR/update-signing.key DIR/update-signing.pem (public)
set -eu
dir=${1:?usage: make-certs.sh DIR}
mkdir -p "$dir"
umask 077
if [ ! -s "$dir/update-signing.pem" ]; then
    openssl ecparam -name prime256v1 -genkey -noout -out "$dir/update-signing.key" 2>/dev/null
    openssl ec -in "$dir/update-signing.key" -pubout -out "$dir/update-signing.pem" 2>/dev/null
    chmod 644 "$dir/update-signing.pem"
fi
[ -s "$dir/server.pem" ] && [ -s "$dir/ca.pem" ] && exit 0
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Veltrana Demo Local CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
cat > "$dir/server.ext" <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,DNS:app.localhost,DNS:practice.localhost,IP:127.0.0.1,IP:::1
EXT
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 825 \
    -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
rm -f "$dir/server.csr" "$dir/server.ext"
chmod 644 "$dir/ca.pem" "$dir/server.pem"
