#!/usr/bin/env python3
# Writes the JAM netmail base of the example node (examples/node/JAM/netmail.jhr,
# .jdt, .jdx, .jlr) the way a message editor adds messages to a base.  The files
# are checked in; this only makes them again.  Standard library only.
#   scripts/example_jam.py [FOLDER]
import calendar, os, struct, sys

def jamcrc(b):                       # A-Z folded, from FFFFFFFF, no final inversion
    c = 0xFFFFFFFF
    for ch in b:
        if 65 <= ch <= 90:
            ch += 32
        c ^= ch
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    return c

def jamtime(*ymdhms):                # the local wall clock counted as if it were UTC
    return calendar.timegm(ymdhms + (0, 0, 0))

def sub(loid, data):
    return struct.pack('<HHI', loid, 0, len(data)) + data

LOCAL, INTRANSIT, PRIVATE, KILLSENT, CRASH, TYPENET = 0x1, 0x2, 0x4, 0x20, 0x100, 0x02000000

# (from, to, subject, origin, destination, MSGID, attributes, written, text)
MESSAGES = [
    (b'Sysop', b'Erik Falk', b'Your point setup', b'2:250/100', b'2:250/103.1', b'2:250/100 6f3b0001',
     LOCAL | PRIVATE | TYPENET, (2026, 12, 15, 21, 4, 10),
     b'Hello Erik,\r\ryour point 2:250/103.1 is in the nodelist segment now.\r\rSysop\r'),
    (b'Sysop', b'Carl Dahl', b'Backup link', b'2:250/100', b'2:250/101', b'2:250/100 6f3b0002',
     LOCAL | PRIVATE | CRASH | TYPENET, (2026, 12, 16, 7, 45, 0),
     b'Carl,\r\rcan we poll each other at six while the hub is down?\r'),
    (b'Sysop', b'Dora Ek', b'Thanks', b'2:250/100', b'2:250/104', b'2:250/100 6f3b0003',
     LOCAL | KILLSENT | TYPENET, (2026, 12, 16, 8, 2, 30),
     b'Dora, thanks for the files. This message is deleted once it is sent.\r'),
    # Mail a tosser stored for the node itself: not outbound, stays.
    (b'Carl Dahl', b'Sysop', b'Re: Link down?', b'2:250/101', b'2:250/100', b'2:250/101 5e010007',
     PRIVATE | TYPENET, (2026, 12, 16, 9, 12, 44),
     b'The modem is fine again.\r'),
]

def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'examples', 'node', 'JAM')
    os.makedirs(folder, exist_ok=True)
    jhr = bytearray(b'JAM\0' + struct.pack('<5I', jamtime(2026, 12, 1, 12, 0, 0), 1, 0, 0xFFFFFFFF, 1) + bytes(1000))
    jdt, jdx = bytearray(), bytearray()
    for n, (frm, to, subj, orig, dest, msgid, attr, written, text) in enumerate(MESSAGES, 1):
        subs = sub(2, frm) + sub(3, to) + sub(6, subj) + sub(0, orig) + sub(1, dest) + sub(4, msgid)
        header = b'JAM\0' + struct.pack('<HH17I', 1, 0, len(subs), 0, jamcrc(msgid), 0xFFFFFFFF, 0, 0, 0,
                                        jamtime(*written), 0, 0, n, attr, 0, len(jdt), len(text), 0xFFFFFFFF, 0)
        jdx += struct.pack('<II', jamcrc(to), len(jhr))
        jhr += header + subs
        jdt += text
        struct.pack_into('<II', jhr, 8, n + 1, n)  # ModCounter, ActiveMsgs
    for ext, data in (('jhr', jhr), ('jdt', jdt), ('jdx', jdx), ('jlr', b'')):
        with open(os.path.join(folder, 'netmail.' + ext), 'wb') as f:
            f.write(data)

main()
