#!/usr/bin/env bash
# Smoke test of the Windows program under wine: start line with its colour, the three
# pages, a static file with its MIME type, the names Windows reads specially, a 404, the
# configuration file, and the refusals that end start-up with status 2.
# Usage: tests/windows/smoke.sh <corvane.exe> <work dir>; the wine prefix lives in the
# work dir, so its first (slow) creation is paid once per build directory.
set -euo pipefail
exe=$(realpath "$1")
work=$(realpath -m "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
wine=${WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64)
mkdir -p "$work"
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || { echo "FAIL: wine prefix"; exit 1; }
fi

run_dir="$work/run"
rm -rf "$run_dir"
mkdir -p "$run_dir/conf" "$run_dir/static/css"
cp -r "$source_dir/views" "$run_dir/views"
printf 'body { color: #123; }\n' > "$run_dir/static/css/smoke.css"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$run_dir/conf/app.conf" <<CONF
AppName = smoke
HTTPPort = $port
RunMode = prod
CONF

# A start that must fail: prints its status and both streams.
expect_refusal() {
  local what=$1 conf=$2 text=$3
  printf '%s\n' "$conf" > "$run_dir/conf/app.conf"
  set +e
  (cd "$run_dir" && timeout 60 "$wine" "$exe" > "$work/refused.out" 2> "$work/refused.err")
  local status=$?
  set -e
  if [ "$status" = 2 ] && grep -qF -- "$text" "$work/refused.err" && [ ! -s "$work/refused.out" ]; then
    pass "$what: exit status 2 with \"$text\""
  else
    fail "$what: status $status, stderr: $(cat "$work/refused.err")"
  fi
}

(cd "$run_dir" && exec timeout 120 "$wine" "$exe" > "$work/stdout" 2> "$work/stderr") &
server=$!
up=
for _ in $(seq 1 300); do
  if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/hello"; then up=1; break; fi
  sleep 0.1
done
[ -n "$up" ] || fail "no answer on port $port from conf/app.conf"

get() { curl -s --max-time 10 "$@"; }
status_of() { curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$@"; }

if [ -n "$up" ]; then
  pass "listens on port $port, read from conf/app.conf"
  body=$(get "http://127.0.0.1:$port/")
  [[ "$body" == *"<!DOCTYPE html>"* ]] && pass 'GET / renders index.tpl' || fail "GET /: $body"
  body=$(get "http://127.0.0.1:$port/hello")
  [ "$body" = "hello go" ] && pass 'GET /hello' || fail "GET /hello: $body"
  body=$(get -d 'data=from wine' "http://127.0.0.1:$port/getuser")
  [ "$body" = "you request pos data is from wine" ] && pass 'POST /getuser' || fail "POST /getuser: $body"
  head=$(get -D - -o "$work/smoke.css" "http://127.0.0.1:$port/static/css/smoke.css")
  if [[ "$head" == *"Content-Type: text/css; charset=utf-8"* ]] &&
     cmp -s "$work/smoke.css" "$run_dir/static/css/smoke.css"; then
    pass 'static file with its MIME type'
  else
    fail "static file: $head"
  fi
  body=$(get "http://127.0.0.1:$port/static\\css\\smoke.css")
  [ "$body" = "body { color: #123; }" ] && pass 'backslashes separate' || fail "backslashes: $body"
  [ "$(status_of "http://127.0.0.1:$port/nothere")" = 404 ] && pass '404 for a missing route' ||
    fail '404 for a missing route'
  for path in 'static/css/smoke.css::$DATA' 'static/css/smoke.css.' 'static/css/smoke.css%20' \
              'static/CON' 'static/css/nul.txt' 'static/C:/windows/win.ini' 'static/..%5c..%5cconf%5capp.conf'; do
    code=$(status_of --path-as-is "http://127.0.0.1:$port/$path")
    [ "$code" = 404 ] && pass "404 for /$path" || fail "/$path: $code"
  done
fi
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true

# The console line through a redirected standard output keeps its escape sequences;
# the configuration file switches the file-and-line marker on.
start_line=$(head -n 1 "$work/stdout" || true)
pattern=$'^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \e\\[1;34m\\[I\\]\e\\[0m \\[run\\.cpp:[0-9]+\\]  http server Running on http://:'"$port"'$'
if [[ "$start_line" =~ $pattern ]]; then
  pass 'start line with its colour and LF line end'
else
  fail "start line: $(printf '%q' "$start_line")"
fi

# Without conf/ in the working directory the file is looked for beside the program: the
# application path, from a first command-line word with a drive letter and backslashes.
mkdir -p "$run_dir/bin/conf" "$work/elsewhere"
cp "$exe" "$run_dir/bin/corvane.exe"
printf 'HTTPPort = %s\n' "$port" > "$run_dir/bin/conf/app.conf"
(cd "$work/elsewhere" && exec timeout 60 "$wine" 'Z:'"${run_dir//\//\\}"'\bin\corvane.exe' \
  > "$work/stdout3" 2> "$work/stderr3") &
server=$!
body=
for _ in $(seq 1 300); do
  body=$(curl -s --max-time 2 "http://127.0.0.1:$port/hello") && [ -n "$body" ] && break
  sleep 0.1
done
[ "$body" = "hello go" ] && pass 'conf/app.conf beside the program, found through its path' ||
  fail "application path: $(cat "$work/stderr3")"
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true

# Sessions, XSRF tokens and a file log output, on Windows' own cryptography and file
# calls: each sealed cookie must open with the same key on Linux (Python's AES-GCM),
# keep its session id when it comes back, and the XSRF signature must be OpenSSL's HMAC.
key=$(printf 'b%.0s' $(seq 64))
cat > "$run_dir/conf/app.conf" <<CONF
HTTPPort = $port
LogOutputs = console,;file,{"filename":"logs/app.log"}
SessionOn = true
sessionConfig = {"sessionprovider": "cookie", "SessionName": "sid", "SessionProviderConfig": {"securityKey": "$key"}}
EnableXSRF = true
XSRFKey = smoke-key
CONF
(cd "$run_dir" && exec timeout 120 "$wine" "$exe" > "$work/stdout2" 2> "$work/stderr2") &
server=$!
up=
for _ in $(seq 1 300); do
  if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/hello"; then up=1; break; fi
  sleep 0.1
done
if [ -n "$up" ]; then
  cookie_of() { sed -n "s/^Set-Cookie: $1=\([^;]*\);.*/\1/p" | tr -d '\r'; }
  first=$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/hello")
  sid=$(cookie_of sid <<<"$first")
  xsrf=$(cookie_of _xsrf <<<"$first")
  again=$(curl -s -D - -o /dev/null -b "sid=$sid" "http://127.0.0.1:$port/hello" | cookie_of sid)
  # Debian's python3 with python3-cryptography (scripts/setup-test.sh), whatever python3 PATH finds.
  ids=$(/usr/bin/python3 - "$key" "$sid" "$again" <<'PY'
import base64, json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = bytes.fromhex(sys.argv[1])
for sealed in sys.argv[2:]:
    raw = base64.urlsafe_b64decode(sealed + "=" * (-len(sealed) % 4))
    print(json.loads(AESGCM(key).decrypt(raw[:12], raw[12:], b"rookery session sid"))["id"])
PY
  ) || ids=
  if [ -n "$ids" ] && [ "$(sed -n 1p <<<"$ids")" = "$(sed -n 2p <<<"$ids")" ]; then
    pass 'cookie session sealed with AES-256-GCM, opened again on its return'
  else
    fail "cookie session: $sid / $again"
  fi
  token=${xsrf%|*}
  mac=$(printf '%s' "$token" | openssl dgst -sha256 -hmac smoke-key | awk '{print $NF}')
  [ "$mac" = "${xsrf##*|}" ] && pass 'XSRF token signed with HMAC-SHA-256' || fail "XSRF: $xsrf"
  code=$(status_of -b "_xsrf=$xsrf" -H "X-Xsrftoken: $xsrf" -d data=x "http://127.0.0.1:$port/getuser")
  [ "$code" = 200 ] && pass 'POST with the XSRF token' || fail "POST with the token: $code"
  code=$(status_of -d data=x "http://127.0.0.1:$port/getuser")
  [ "$code" = 422 ] && pass 'POST without the XSRF token: 422' || fail "POST without: $code"
else
  fail "no answer with sessions and XSRF: $(cat "$work/stderr2")"
fi
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
log_line=$(head -n 1 "$run_dir/logs/app.log" 2>/dev/null || true)
if [[ "$log_line" == *"[I] [run.cpp:"*"http server Running on http://:$port" ]] &&
   ! grep -q $'\r' "$run_dir/logs/app.log"; then
  pass 'file log output with LF line ends'
else
  fail "file log output: $(printf '%q' "$log_line")"
fi

expect_refusal 'unparsable configuration' 'HTTPPort 9090' \
  'read the content error: "HTTPPort 9090", should key = val'
expect_refusal 'HTTPS' $'EnableHTTPS = true\nHTTPSPort = 0' \
  'EnableHTTPS: HTTPS is not available in the Windows build of rookery (it needs OpenSSL)'

echo "$failures failure(s)"
[ "$failures" = 0 ]
