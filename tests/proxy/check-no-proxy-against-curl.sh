#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Replays the rows of no-proxy-cases.txt against curl: in a network namespace
# of its own with only loopback up, a fake HTTP proxy on 127.0.0.1:3128 and a
# fake host on [::]:8080 each answer with their name, and curl fetches
# http://HOST:PORT/ with all_proxy naming the proxy and the row's no_proxy
# and NO_PROXY. Names resolve to loopback by --resolve (no DNS); a direct
# connection to another address fails at once (no route), which also counts
# as direct. Also checks the proxy URL's defaults that ProxyEnvironment.h
# gives as curl's. Needs curl and python3; run as root or where unprivileged
# user namespaces are allowed. Not part of the test run: the unit test reads
# the same table and needs no curl.
# Usage: tests/proxy/check-no-proxy-against-curl.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--inside" ]; then
  exec unshare -rn "$0" --inside
fi
ip link set lo up

python3 - <<'PY' &
import socket, threading
def serve(family, address, port, body):
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    listener.bind((address, port))
    listener.listen(16)
    while True:
        peer, _ = listener.accept()
        peer.settimeout(2)
        request = b""
        try:
            while b"\r\n\r\n" not in request:
                chunk = peer.recv(4096)
                if not chunk:
                    break
                request += chunk
            peer.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
        except OSError:
            pass
        peer.close()
for args in [(socket.AF_INET, "127.0.0.1", 3128, b"proxy"), (socket.AF_INET, "127.0.0.1", 1080, b"port 1080"),
             (socket.AF_INET6, "::", 8080, b"direct")]:
    threading.Thread(target=serve, args=args, daemon=True).start()
threading.Event().wait()
PY
listeners=$!
trap 'kill $listeners' EXIT
sleep 1

fetch() {  # fetch HOST PORT [VARIABLE=VALUE...]: prints what answered
  local host=$1 port=$2
  shift 2
  local resolve=()
  if [[ $host != \[* && ! $host =~ ^[0-9.]+$ ]]; then
    resolve=(--resolve "$host:$port:127.0.0.1")
  fi
  local answer status=0
  answer=$(env -i PATH="$PATH" "$@" curl -s --connect-timeout 1 "${resolve[@]}" "http://$host:$port/") || status=$?
  if [ "$status" -eq 7 ]; then
    answer=direct  # no route to a host outside the namespace: it went direct
  elif [ "$status" -ne 0 ]; then
    answer="curl's error $status"
  fi
  echo "$answer"
}

curl --version | head -1
failures=0
rows=0
while IFS='|' read -r no_proxy upper host port curl_reads _; do
  [[ $no_proxy == \#* ]] && continue
  variables=(all_proxy=http://127.0.0.1:3128)
  [ "$no_proxy" != "-" ] && variables+=("no_proxy=$no_proxy")
  [ "$upper" != "-" ] && variables+=("NO_PROXY=$upper")
  got=$(fetch "$host" "$port" "${variables[@]}")
  rows=$((rows + 1))
  if [ "$got" != "$curl_reads" ]; then
    echo "no_proxy='$no_proxy' NO_PROXY='$upper' $host:$port: the table says $curl_reads, curl went $got"
    failures=$((failures + 1))
  fi
done <"$here/no-proxy-cases.txt"

expect() {  # expect WHAT ANSWER HOST [VARIABLE=VALUE...]
  local what=$1 answer=$2 host=$3
  shift 3
  local got
  got=$(fetch "$host" 8080 "$@")
  rows=$((rows + 1))
  if [ "$got" != "$answer" ]; then
    echo "$what: expected $answer, curl went $got"
    failures=$((failures + 1))
  fi
}
expect "an HTTP proxy's default port is 1080" "port 1080" 10.9.9.9 all_proxy=http://127.0.0.1
expect "no scheme is http://" proxy x all_proxy=127.0.0.1:3128
expect "all_proxy before ALL_PROXY" proxy x all_proxy=http://127.0.0.1:3128 ALL_PROXY=http://127.0.0.1:1080
expect "ALL_PROXY alone" proxy x ALL_PROXY=http://127.0.0.1:3128
expect "ALL_PROXY under an empty all_proxy" proxy x all_proxy= ALL_PROXY=http://127.0.0.1:3128
echo "$rows rows, $failures read otherwise by curl"
[ "$failures" -eq 0 ]
