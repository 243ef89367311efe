#!/usr/bin/env bash
# The development backend refuses a seed it cannot use with the file, where
# and why, and status 1; a good seed brings it up with its addresses.
# Usage: dev_backend_test.sh <velmo-dev-backend>
set -uo pipefail
backend=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-dev-backend-XXXXXX")
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0

# refuses <name> <start of the error after "<file>:"> <seed text>
refuses() {
  printf '%s' "$3" >"$work/$1.json"
  local err code
  err=$(timeout 20 "$backend" "$work/$1.json" 2>&1 >/dev/null)
  code=$?
  if [ $code != 1 ] || [[ "$err" != "velmo-dev-backend: $work/$1.json:$2"* ]]; then
    echo "FAIL ($1): status $code, said: $err"
    echo "  expected: velmo-dev-backend: $work/$1.json:$2"
    status=1
  fi
}

# The line and column of a syntax error count characters, so the "ë" before
# it on its line counts once.
refuses syntax '3:58: object is missing after a comma' '{
  "user": {"email": "a@example.com", "password": "pw"},
  "pending_items": [{"sender": "Zoë", "raw_content": "x",}]
}'
refuses unclosed '2:55: unterminated object' '{
  "user": {"email": "a@example.com", "password": "pw"}
'
refuses not_json '1:1: illegal value' 'user: ann'
refuses no_password ' user.password: a non-empty text is required' '{"user": {"email": "a@example.com"}}'
refuses unknown_table ' pending: no such table (known: user, users, pending_items, ' \
  '{"user": {"email": "a@example.com", "password": "pw"}, "pending": []}'
refuses bad_time ' velmo_tasks[1].due_date: "@today+1w" is no time: write @now or @today, optionally with an offset such as -2h or +1d' \
  '{"user": {"email": "a@example.com", "password": "pw"}, "velmo_tasks": [{"title": "a"}, {"title": "b", "due_date": "@today+1w"}]}'
refuses row_not_object ' daily_velmos[0]: a row must be an object' \
  '{"user": {"email": "a@example.com", "password": "pw"}, "daily_velmos": ["today"]}'
err=$(timeout 20 "$backend" "$work/missing.json" 2>&1)
code=$?
if [ $code != 1 ] || ! grep -qF "$work/missing.json: " <<<"$err"; then
  echo "FAIL (missing file): status $code, said: $err"
  status=1
fi

# A good seed: the addresses and the user's id come first.
printf '%s' '{"user": {"email": "a@example.com", "password": "pw"}, "velmo_tasks": [{"title": "a", "due_date": "@today"}]}' \
  >"$work/good.json"
"$backend" "$work/good.json" >"$work/good.out" 2>&1 &
server=$!
for _ in $(seq 200); do
  grep -q '^user ' "$work/good.out" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qE '^backend http://127\.0\.0\.1:[0-9]+$' "$work/good.out" \
  || ! grep -qE '^recorder http://127\.0\.0\.1:[0-9]+$' "$work/good.out" \
  || ! grep -qE '^user [0-9a-f-]{36}$' "$work/good.out"; then
  echo "FAIL (good seed): $(cat "$work/good.out")"
  status=1
fi
[ $status = 0 ] && echo "dev backend test passed"
exit $status
