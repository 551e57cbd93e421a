#!/usr/bin/env python3
"""Build a netmail packet (type 2, 2+ per FSC-0048, or 2.2 per FSC-0045)
holding one or more netmail messages, for hand tests against binkd and
CrashMail II.

  mkpkt.py --orig 21:1/101 --dest 21:1/100 --password FSXPW \
           --msg-orig 21:1/101 --msg-dest 21:1/100 -o 00010064.out

Addresses are zone:net/node[.point].  The packet header carries --orig and
--dest; each message's INTL/FMPT/TOPT carry --msg-orig/--msg-dest (default:
the packet's ends).  The time stamp is fixed (2027-01-02 15:30:00) unless
--date is given, so the output is the same byte for byte on every run.
"""
import argparse
import re
import struct
import sys


def addr(text):
    m = re.fullmatch(r"(\d+):(\d+)/(\d+)(?:\.(\d+))?(?:@(\S+))?", text)
    if not m:
        raise argparse.ArgumentTypeError("not an address: " + text)
    z, n, f, p, d = m.groups()
    return (int(z), int(n), int(f), int(p or 0), d or "")


def header(kind, orig, dest, password, when, origdom="", destdom=""):
    oz, on, of, op, _ = orig
    dz, dn, df, dp, _ = dest
    pw = password.encode("ascii")[:8].ljust(8, b"\0")
    year, month, day, hour, minute, second = when
    if kind == "2.2":
        h = struct.pack("<HHHH", of, df, op, dp)            # 0: orig node, dest node, orig point, dest point
        h += b"\0" * 8                                       # 8: reserved
        h += struct.pack("<HH", 2, 2)                        # 16: sub-version 2, packet type 2
        h += struct.pack("<HH", on, dn)                      # 20: orig net, dest net
        h += bytes([0xFE, 0x01])                             # 24: product code, revision
        h += pw                                              # 26: password
        h += struct.pack("<HH", oz, dz)                      # 34: orig zone, dest zone
        h += origdom.encode()[:8].ljust(8, b"\0")            # 38: orig domain
        h += destdom.encode()[:8].ljust(8, b"\0")            # 46: dest domain
        h += b"\0" * 4                                       # 54: product data
    else:
        h = struct.pack("<HHHHHHHHH", of, df, year, month - 1, day, hour, minute, second, 0)
        h += struct.pack("<H", 2)                            # 18: packet type
        point_origin = kind == "2+" and op != 0
        h += struct.pack("<HH", 0xFFFF if point_origin else on, dn)  # 20, 22
        h += bytes([0xFE, 0x01])                             # 24: product code (low), revision major
        h += pw                                              # 26
        h += struct.pack("<HH", oz, dz)                      # 34: zones (first copy)
        if kind == "2+":
            h += struct.pack("<H", on if point_origin else 0)  # 38: auxNet
            h += struct.pack(">H", 0x0001)                   # 40: CW validation copy (byte-swapped)
            h += bytes([0x00, 0x00])                         # 42: product code (high), revision minor
            h += struct.pack("<H", 0x0001)                   # 44: capability word: 2+
            h += struct.pack("<HHHH", oz, dz, op, dp)        # 46: zones (second copy), points
            h += b"\0" * 4                                   # 54: product data
        else:
            h += b"\0" * 20                                  # 38..57: fill
    assert len(h) == 58, len(h)
    return h


def message(orig, dest, mo, md, frm, to, subj, body, when, via):
    year, month, day, hour, minute, second = when
    months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
    date = "%02d %s %02d  %02d:%02d:%02d" % (day, months[month - 1], year % 100, hour, minute, second)
    m = struct.pack("<HHHHHHH", 2, mo[2], md[2], mo[1], md[1], 0x0100, 0)  # type, nodes, nets, attr (local), cost
    m += date.encode().ljust(19, b" ")[:19] + b"\0"
    text = "\x01INTL %d:%d/%d %d:%d/%d\r" % (md[0], md[1], md[2], mo[0], mo[1], mo[2])
    if mo[3]:
        text += "\x01FMPT %d\r" % mo[3]
    if md[3]:
        text += "\x01TOPT %d\r" % md[3]
    text += "\x01MSGID: %d:%d/%d%s 12345678\r" % (mo[0], mo[1], mo[2], ".%d" % mo[3] if mo[3] else "")
    text += body.replace("\n", "\r")
    if not text.endswith("\r"):
        text += "\r"
    if via:
        text += "\x01" + via + "\r"
    m += to.encode() + b"\0" + frm.encode() + b"\0" + subj.encode() + b"\0" + text.encode("latin-1") + b"\0"
    return m


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--type", choices=["2", "2+", "2.2"], default="2+")
    ap.add_argument("--orig", type=addr, required=True, help="header origin")
    ap.add_argument("--dest", type=addr, required=True, help="header destination")
    ap.add_argument("--password", default="")
    ap.add_argument("--origdomain", default="", help="type 2.2 only")
    ap.add_argument("--destdomain", default="", help="type 2.2 only")
    ap.add_argument("--msg-orig", type=addr, help="INTL/FMPT origin (default --orig)")
    ap.add_argument("--msg-dest", type=addr, help="INTL/TOPT destination (default --dest)")
    ap.add_argument("--from", dest="frm", default="Sender Sysop")
    ap.add_argument("--to", default="Receiver Sysop")
    ap.add_argument("--subject", default="hand test")
    ap.add_argument("--body", default="A netmail across networks.\n")
    ap.add_argument("--count", type=int, default=1, help="messages in the packet")
    ap.add_argument("--via", default="", help="a Via line (without ^A), e.g. 'Via 21:1/101@fsxnet @20270102.153000.UTC ORX 1.0'")
    ap.add_argument("--date", default="2027-01-02T15:30:00")
    ap.add_argument("-o", "--output", required=True)
    a = ap.parse_args()
    when = tuple(int(x) for x in re.split(r"[-T:]", a.date))
    mo = a.msg_orig or a.orig
    md = a.msg_dest or a.dest
    data = header(a.type, a.orig, a.dest, a.password, when, a.origdomain, a.destdomain)
    for i in range(a.count):
        subj = a.subject if a.count == 1 else "%s %d" % (a.subject, i + 1)
        data += message(a.orig, a.dest, mo, md, a.frm, a.to, subj, a.body, when, a.via)
    data += b"\0\0"
    with open(a.output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
