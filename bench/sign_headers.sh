#!/usr/bin/env bash
# Usage: sign_headers.sh BUNDLE SESSION BODY_FILE
# Prints the request header lines veze sends with a signed engine POST, for
# `curl -H @file`: HMAC-SHA256 over "device|session|timestamp|nonce|sha256(body)"
# keyed with the raw session key, a fresh nonce and the current time. The
# bundle is a throwaway one written by the benchmark scripts.
set -euo pipefail
bundle=$1 session=$2 body=$3

field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p" "$bundle"; }
device=$(field device_hash)
key_hex=$(field session_key_hex)
timestamp=$(date +%s)
nonce=$(openssl rand -hex 16)
body_hash=$(openssl dgst -sha256 -r "$body" | cut -d' ' -f1)
signature=$(printf '%s|%s|%s|%s|%s' "$device" "$session" "$timestamp" "$nonce" "$body_hash" |
  openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key_hex" -r | cut -d' ' -f1)

printf '%s\n' \
  "Content-Type: application/json" \
  "User-Agent: veze" \
  "X-Veze-Device: $device" \
  "X-Veze-Session: $session" \
  "X-Veze-Timestamp: $timestamp" \
  "X-Veze-Nonce: $nonce" \
  "X-Veze-Signature: $signature"
