#!/usr/bin/env bash
# The token tool as an operator uses it: a token from a key file, and refusals that never show the key.
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # check <description> <condition...>
  local what=$1; shift
  if "$@"; then :; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}

key=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
printf '%s\n' "$key" > "$dir/server.key"

out=$("$tool" --key-file "$dir/server.key" --address 127.0.0.1:27015 --address '[::1]:27015' \
  --client-id 7 --pilot-id 00112233445566778899aabbccddeeff 2>"$dir/err")
status=$?
check "a token is issued" test "$status" -eq 0
# 2,048 bytes in standard base64 are 2,732 characters, on one line.
check "the token is 2,048 bytes of base64" test "${#out}" -eq 2732
check "the token decodes to 2,048 bytes" test "$(printf '%s' "$out" | base64 -d | wc -c)" -eq 2048
check "the token starts with the version text" test "$(printf '%s' "$out" | base64 -d | head -c 12)" = "NETCODE 1.02"
check "the key is not printed" test -z "$(grep -F "$key" <<<"$out$(cat "$dir/err")")"

printf '%s' "${key:0:63}x" > "$dir/bad.key"
"$tool" --key-file "$dir/bad.key" --address 127.0.0.1:27015 --client-id 7 >"$dir/out" 2>"$dir/err"
check "a malformed key file is refused" test $? -eq 2
check "the refusal names the rule" grep -q "must hold 64 hexadecimal digits" "$dir/err"
check "the refusal does not show the key file's content" test -z "$(grep -F "${key:0:40}" "$dir/err" "$dir/out")"

printf '%064d\n' 0 > "$dir/zero.key"
"$tool" --key-file "$dir/zero.key" --address 127.0.0.1:27015 --client-id 7 >/dev/null 2>"$dir/err"
check "an all-zero key is refused" grep -q "all zeros" "$dir/err"

"$tool" --key-file "$dir/server.key" --client-id 7 >/dev/null 2>"$dir/err"
check "a token without an address is refused" grep -q -- "--address" "$dir/err"

exit $((failures > 0))
