#!/bin/bash
# The peers of a node in two networks, after ORX packed its mail: binkd
# sends the node's two outbounds to a FidoNet hub 2:250/100 and an fsxNet
# hub 21:1/100, each a binkd with check-pkthdr and the link's password,
# each with CrashMail II tossing what arrived.  All on 127.0.0.1.
#
#   two_networks.sh NODE
#
# NODE is the ORX node folder: NODE/outb (FidoNet, zone 2) and NODE/fsx
# (fsxNet, zone 21) hold the packets ORX wrote for the hubs
# (outb/00fa0064.cut, fsx/00010064.cut), copied before to
# NODE/expected/fido.pkt and NODE/expected/fsx.pkt.  Two rounds:
#   1. ORX's packets: each hub gets its network's packet byte for byte,
#      none is set aside as bad, CrashMail tosses each with the password
#      checked and no security error;
#   2. the check is live: an fsxNet packet "from" the FidoNet address (what
#      a node with one address writes) is set aside by the fsxNet hub.
# Every binkd started is stopped by its process-group id.  Ends with
# "N passed, N failed" and exit 1 on a failure.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BINKD=${BINKD:-/usr/sbin/binkd}
CRASHMAIL=${CRASHMAIL:-/usr/bin/crashmail}
MKPKT="python3 $HERE/mkpkt.py"

W=$(cd "${1:?the node folder}" && pwd) || exit 2

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
wait_for() {  # wait_for FILE TEXT SECONDS
  local file=$1 text=$2 n=$(( $3 * 10 ))
  while [ $n -gt 0 ]; do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1; n=$((n - 1))
  done
  return 1
}
start_server() {  # start_server CFG LOG PORT: binkd -s in a session of its own; prints its pid
  setsid "$BINKD" -s "$1" </dev/null >>"${1%.cfg}.out" 2>&1 &
  local pid=$!
  wait_for "$2" "listen on 127.0.0.1:$3" 10 || echo "server $1 did not listen" >&2
  echo "$pid"
}
stop_group() {  # SIGTERM to the group, SIGKILL after 5 s
  local pid=$1 n=50
  kill -TERM -- "-$pid" 2>/dev/null || return 0
  while [ $n -gt 0 ] && kill -0 -- "-$pid" 2>/dev/null; do sleep 0.1; n=$((n - 1)); done
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
drain() {  # drain PID SECONDS: until the server's session children are gone
  local pid=$1 n=$(( $2 * 10 ))
  while [ $n -gt 0 ] && [ -n "$(ps -o pid= -g "$pid" 2>/dev/null | grep -vw "$pid")" ]; do sleep 0.1; n=$((n - 1)); done
}

PFIDO=$(free_port)
PFSX=$(free_port)
while [ "$PFSX" = "$PFIDO" ]; do PFSX=$(free_port); done
for d in sender/in fido/outb fido/in fido/in-unsecure fsx/outb fsx/in fsx/in-unsecure; do mkdir -p "$W/peers/$d"; done
for n in fido fsx; do for d in outbound tmp pkt netmail bad; do mkdir -p "$W/peers/$n/cm/$d"; done; done
P=$W/peers

common() {  # common NAME: the lines every binkd here has
  cat <<CFG
sysname "$1"
sysop "$1"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $P/$1/binkd.log
loglevel 6
conlog 0
pid-file $P/$1/binkd.pid
timeout 20s
CFG
}
# The sender: binkd's two domain lines over ORX's two outbounds; each
# network sees only its own address, so a wrong origin is not hidden by
# the other address being presented too.
{ common sender; cat <<CFG
domain fidonet $W/outb 2
domain fsxnet $W/fsx 21
address 2:250/1@fidonet 21:1/101@fsxnet
hide-aka 2:250/1@fidonet !*@fidonet
hide-aka 21:1/101@fsxnet !*@fsxnet
inbound $P/sender/in
inbound-nonsecure $P/sender/in
connect-timeout 5s
node 2:250/100@fidonet 127.0.0.1:$PFIDO PW2
node 21:1/100@fsxnet 127.0.0.1:$PFSX PW21
CFG
} > "$P/sender/binkd.cfg"
hub() {  # hub NAME DOMAIN ZONE ADDRESS LINK PASSWORD PORT
  { common "$1"; cat <<CFG
domain $2 $P/$1/outb $3
address $4@$2
inbound $P/$1/in
inbound-nonsecure $P/$1/in-unsecure
listen 127.0.0.1:$7
maxclients 2
check-pkthdr secure bad
node $5@$2 - $6
CFG
  } > "$P/$1/binkd.cfg"
  cat > "$P/$1/crashmail.prefs" <<CFG
SYSOP "$1"
LOGFILE "$P/$1/crashmail.log"
LOGLEVEL 6
DUPEFILE "$P/$1/cm/dupes" 200
DUPEMODE IGNORE
LOOPMODE IGNORE
DEFAULTZONE $3
INBOUND "$P/$1/in"
OUTBOUND "$P/$1/cm/outbound"
TEMPDIR "$P/$1/cm/tmp"
CREATEPKTDIR "$P/$1/cm/tmp"
PACKETDIR "$P/$1/cm/pkt"
STATSFILE "$P/$1/cm/stats"
NOROUTE
IMPORTEMPTYNETMAIL
CHECKPKTDEST
AKA $4.0
DOMAIN "$2"
NODE $5.0 "" "$6"
NETMAIL "NETMAIL" $4.0 MSG "$P/$1/cm/netmail"
AREA "BAD" $4.0 MSG "$P/$1/cm/bad"
CFG
}
hub fido fidonet 2 2:250/100 2:250/1 PW2 "$PFIDO"
hub fsx fsxnet 21 21:1/100 21:1/101 PW21 "$PFSX"

PIDS=()
cleanup() { for p in "${PIDS[@]}"; do stop_group "$p"; done; }
trap cleanup EXIT

passed=0 failed=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok   - $what"; passed=$((passed + 1)); else echo "FAIL - $what"; failed=$((failed + 1)); fi
}
count() { find "$1" -maxdepth 1 -type f -name "$2" | wc -l; }
has() { grep -qF -- "$2" "$1" 2>/dev/null; }
hasnt() { ! grep -qF -- "$2" "$1" 2>/dev/null; }
eq() { [ "$1" = "$2" ]; }
same_pkt() {  # DIR holds one *.pkt, equal to EXPECTED
  local f
  f=$(find "$1" -maxdepth 1 -type f -name '*.pkt')
  [ "$(echo "$f" | grep -c .)" = 1 ] && cmp -s "$f" "$2"
}
mark() { if [ -f "$1" ]; then wc -c < "$1"; else echo 0; fi; }
since() { tail -c +$(($2 + 1)) "$1"; }
toss() {
  local at
  at=$(mark "$P/$1/crashmail.log")
  "$CRASHMAIL" SETTINGS "$P/$1/crashmail.prefs" TOSS > "$P/$1/toss.out" 2>&1
  since "$P/$1/crashmail.log" "$at" > "$P/$1/toss.log"
}
session() {
  local s f x
  s=$(mark "$P/sender/binkd.log"); f=$(mark "$P/fido/binkd.log"); x=$(mark "$P/fsx/binkd.log")
  timeout -k 5 40 "$BINKD" -p "$P/sender/binkd.cfg" </dev/null >>"$P/sender/binkd.out" 2>&1
  drain "${PIDS[0]}" 10; drain "${PIDS[1]}" 10
  since "$P/sender/binkd.log" "$s" > "$P/sender/session.log"
  since "$P/fido/binkd.log" "$f" > "$P/fido/session.log"
  since "$P/fsx/binkd.log" "$x" > "$P/fsx/session.log"
}

PIDS+=("$(start_server "$P/fido/binkd.cfg" "$P/fido/binkd.log" "$PFIDO")")
PIDS+=("$(start_server "$P/fsx/binkd.cfg" "$P/fsx/binkd.log" "$PFSX")")
check "both hubs listen" has "$P/fsx/binkd.log" "listen on 127.0.0.1:$PFSX"

# --- 1. the packets ORX wrote
session
check "sender: FidoNet session OK" has "$P/sender/session.log" "done (to 2:250/100@fidonet, OK"
check "sender: fsxNet session OK" has "$P/sender/session.log" "done (to 21:1/100@fsxnet, OK"
check "fsxNet hub never saw the FidoNet address" hasnt "$P/fsx/session.log" "2:250/1@fidonet"
check "FidoNet hub got its packet byte for byte" same_pkt "$P/fido/in" "$W/expected/fido.pkt"
check "fsxNet hub got its packet byte for byte" same_pkt "$P/fsx/in" "$W/expected/fsx.pkt"
check "no packet set aside as bad (FidoNet)" eq "$(count "$P/fido/in" '*.bad')" 0
check "no packet set aside as bad (fsxNet)" eq "$(count "$P/fsx/in" '*.bad')" 0
check "nothing in an unsecure inbound" eq "$(count "$P/fido/in-unsecure" '*')$(count "$P/fsx/in-unsecure" '*')" 00
check "the node's outbounds emptied" eq "$(find "$W/outb" "$W/fsx" -maxdepth 1 -name '*.cut' | wc -l)" 0
toss fido; toss fsx
check "CrashMail (FidoNet) tossed from 2:250/1.0 with the password checked" \
  grep -qE "Tossing [0-9a-f]{8}\.pkt .* from 2:250/1\.0 .*/ pw, 4d" "$P/fido/toss.log"
check "CrashMail (fsxNet) tossed from 21:1/101.0 with the password checked" \
  grep -qE "Tossing [0-9a-f]{8}\.pkt .* from 21:1/101\.0 .*/ pw, 4d" "$P/fsx/toss.log"
for n in fido fsx; do
  check "CrashMail ($n): no security error" bash -c "! grep -qE 'Wrong password|not to me|Renaming' '$P/$n/toss.log'"
  check "CrashMail ($n): one netmail imported" has "$P/$n/toss.log" "Imported messages:      1"
done
check "FidoNet netmail area holds the FidoNet message" grep -rqa "to the FidoNet hub" "$P/fido/cm/netmail"
check "fsxNet netmail area holds the fsxNet message" grep -rqa "to the fsxNet hub" "$P/fsx/cm/netmail"

# --- 2. the check is live: fsxNet mail "from" the FidoNet address
$MKPKT --orig 2:250/1 --dest 21:1/100 --password PW21 --subject "wrong origin" --msg-orig 2:250/1 \
  -o "$W/fsx/00010064.cut"
session
check "negative: the fsxNet hub refused the origin" has "$P/fsx/session.log" "bad pkt addr: 2:250/1.0"
check "negative: the packet is set aside as .bad" eq "$(count "$P/fsx/in" '*.bad')" 1

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
