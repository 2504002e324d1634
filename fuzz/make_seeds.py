#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into
tests/fuzz-corpus/<target>/seed-*.

The targets read their inputs with FuzzedDataProvider: texts ("fields",
each ended by a zero byte) from the front, numbers and switches from the
end, the first one taken being the last byte(s). Seed() builds an input in
that shape. Inputs that a fuzz run found (crash-*, regressions) are kept
beside the seeds and are not touched by this script."""
import datetime
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "fuzz-corpus")


class Seed:
    def __init__(self):
        self.front = b""
        self.taken = []  # bytes in the order the target takes them from the end

    def field(self, text):
        self.front += as_bytes(text) + b"\0"
        return self

    def raw(self, data):
        self.front += as_bytes(data)
        return self

    def num(self, value, size, lo=None):
        """A number taken with ConsumeIntegral (lo None: the type's minimum
        is 0 for unsigned, -2^(8n-1) for signed, given as lo) or with
        ConsumeIntegralInRange(lo, ...)."""
        v = value - (lo if lo is not None else 0)
        v &= (1 << (8 * size)) - 1
        self.taken += list(v.to_bytes(size, "big"))
        return self

    def u8(self, v): return self.num(v, 1)
    def flag(self, b): return self.u8(1 if b else 0)
    def u16(self, v): return self.num(v, 2)
    def s16(self, v): return self.num(v, 2, -(1 << 15))
    def s32(self, v): return self.num(v, 4, -(1 << 31))
    def u32(self, v): return self.num(v, 4)

    def bytes(self):
        return self.front + bytes(reversed(self.taken))


def as_bytes(x):
    return x.encode("latin-1") if isinstance(x, str) else bytes(x)


def write(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data.bytes() if isinstance(data, Seed) else as_bytes(data))


def pstr(text, cap):
    t = as_bytes(text)[:cap]
    return bytes([len(t)]) + t + bytes(cap - len(t))


def day_number(y, m, d):
    return (datetime.date(y, m, d) - datetime.date(1600, 1, 1)).days


DOOR_INI = ("[Messages]\r\nScanDup=Scanning for duplicates\r\nPreVal=You are pre-validated\r\n"
            "[LogFile]\r\nPreVal=Pre-validated %1\r\n")

# ---- ini_file ----
def ini_seeds():
    text = ("; VTVR.INI\r\n[Messages]\r\nHighSec=Your level is high enough^M\r\nMinLDAcce= 5\r\n"
            "CallAnyTime=1\r\nCallAny=0\r\n  Indented=yes   \r\n[Node1]\r\nInitString=ATZ^M\r\n"
            "Speed=$2580\r\nHex=1Fh\r\nBad=12x\r\n[Holidays]\r\n12-25\r\n01-01 ; new year\r\n\r\n"
            "[Messages] \r\n[Terminals]\r\nT Tamix\r\nEND\r\nTstring=CONNECT\r\n")
    ops = [(0, "Messages", "HighSec"), (1, "Node1", "Speed"), (1, "Node1", "Hex"), (1, "Node1", "Bad"),
           (2, "Messages", "CallAny"), (3, "Messages", "x|HighSec|CallAny"), (4, "Holidays", ""),
           (5, "Holidays", ""), (7, "Terminals", ""), (5, "Terminals", ""), (6, "", ""), (5, "Terminals", "")]
    for flags, name in ((0x11, "door-flags"), (0x67, "keep-all-save"), (0x08, "verbose")):
        s = Seed().u8(flags).num(len(text), 2)
        s.raw(text)
        ops_front, ops_taken = b"", []
        for kind, section, key in ops:
            ops_taken.append(kind)
            ops_front += as_bytes(section) + b"\0" + as_bytes(key) + b"\0"
            if kind == 3:
                ops_taken.append(2)
        s.raw(ops_front + bytes(reversed(ops_taken)))
        write("ini_file", name, s)
    write("ini_file", "empty", Seed().u8(0x11).num(0, 2))
    write("ini_file", "no-header", Seed().u8(0x11).num(12, 2).raw("a=1\r\nb=2\r\n\x1a\r\n"))


# ---- config_record ----
CONFIG_BLOCK = bytes.fromhex(
    "04332e34308d0000000000000000000000000000000000000a001400e703095c56545c574f524b5c00000000000000000000"
    "000a5379736f70204e616d65000000000000000000000000000000000000000008424253204e616d65000000000000000000"
    "00000000000000000000000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffff00ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffff000009596f75722043697479000000000000000000000000000000000000000000ffffffff033030"
    "3003000a00010100000100012d610200003c06060a0000000000000002312d000000095c56545c565456525c000000000000"
    "0000000000010100000000000000000000000000000000000000000000000000000000000000000441544450000000000000"
    "000000000001030000000000000000006d010101000002312d0000000100010a000001000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001400"
    "0001000c5c56545c4d4553534147455c00000000000000000001000a00000000000000000000000000000000000000000000"
    "00000000000000000000")


def config_seeds():
    assert len(CONFIG_BLOCK) == 510
    write("config_record", "default", CONFIG_BLOCK)
    old = bytearray(CONFIG_BLOCK)
    old[5:7] = (140).to_bytes(2, "little")
    write("config_record", "old-layout", bytes(old))
    write("config_record", "short", CONFIG_BLOCK[:300])
    odd = bytearray(CONFIG_BLOCK)
    odd[0] = 200         # version text length beyond its capacity
    odd[29] = 7          # a boolean stored as 7
    write("config_record", "odd-bytes", bytes(odd))
    write("config_record", "settings", CONFIG_BLOCK + b"DialTimeOut=45\nBbsName=\"The Board\"\n"
          b"LocalCallBackTimes.Sun=" + b"#" * 24 + b"." * 24 + b"\nMinSecurity=70000\nNoSuch=1\nTraceLog=maybe\n")


# ---- door_file ----
LONG_FORM = ["COM2:", "14400", "8", "3", "19200", "Y", "N", "Y", "Y", "JOHN SMITH", "SPRINGFIELD",
             "200-555-0000", "2002345678", "SECRET", "10", "42", "12/01/93", "3600", "60", "GR", "23", "N",
             "1,2,3", "1", "12/31/99", "17", "Z", "5", "9", "0", "9999", "01/02/65", "C:\\VT\\",
             "C:\\VT\\GEN\\", "SYSOP NAME", "JOHNNY", "00:00", "Y", "N", "Y", "7", "120", "12/01/93", "21:00",
             "20:00", "999", "0", "2048", "4096", "a comment", "3", "7"]


DOOR32 = ["2", "-1", "115200", "Harbor Light", "7", "Ada Caller", "Ada", "10", "546", "1", "2"]
DORINFO = ["Harbor Light", "SYSOP", "NAME", "COM1", "38400 BAUD,N,8,1", "0", "ADA", "CALLER", "RIVERTON",
           "1", "10", "60", "-1"]


def door_seed(lines, end, change, phone="200-555-1212", trailer="", kind=0):
    """kind: the file's name, 0 VTDOORS.DAT, 1 DOOR32.SYS, 2 DORINFO1.DEF."""
    s = Seed().flag(change).s32(2400).s32(30).s16(45).s32(5).s32(6).flag(False).num(kind, 1, 0)
    s.field(phone)
    s.raw(end.join(lines) + end + trailer)
    return s


def door_seeds():
    write("door_file", "long-crlf", door_seed(LONG_FORM, "\r\n", False))
    write("door_file", "long-lf-changed", door_seed(LONG_FORM, "\n", True))
    write("door_file", "short-form", door_seed(LONG_FORM[:31], "\r\n", True, trailer="\x1a"))
    write("door_file", "with-version", door_seed(LONG_FORM + ["3.1"], "\r\n", False))
    local = list(LONG_FORM)
    local[0], local[4] = "COM0:", "N"
    write("door_file", "local-no-lock", door_seed(local, "\r\n", True, phone="2005551212"))
    write("door_file", "too-short", door_seed(LONG_FORM[:20], "\r\n", False))
    wwiv = list(LONG_FORM)
    wwiv[0], wwiv[12], wwiv[31] = "COM1", "JOHN SMITH", "01/02/1965"
    write("door_file", "wwiv-form", door_seed(wwiv, "\n", True))
    write("door_file", "door32", door_seed(DOOR32, "\r\n", True, kind=1))
    write("door_file", "dorinfo", door_seed(DORINFO, "\r\n", True, kind=2))


# ---- user_file ----
def user_record(name, phone, level, deleted=0, seed=1):
    r = bytearray((seed * 7 + i) % 251 + 1 for i in range(315))
    r[0:31] = pstr(name, 30)
    r[31:62] = pstr(name.upper(), 30)
    r[92:105] = pstr(phone, 12)
    r[114:116] = struct.pack("<h", level)
    r[268] = deleted
    return bytes(r)


USERS = (user_record("Sysop", "200-555-0001", 999, seed=1) + user_record("Jane Caller", "200-234-5678", 10, seed=2)
         + user_record("Other User", "200-234-5678", 20, seed=3) + user_record("Gone User", "300-111-2222", 50, 1, seed=4)
         + user_record("Low Level", "300-111-2222", -5, seed=5))


def user_seed(name, phone, validated, record, level, owns, file, sources=0, allowed="", log=""):
    """sources: 1 AllowDuplicates, 2 UseIndex, 4 ScanValidatedLog."""
    return (Seed().u16(validated).num(record, 1, -2).s16(level).flag(owns).u8(sources).field(name).field(phone)
            .field(allowed).field(log).raw(file))


def user_seeds():
    write("user_file", "duplicate", user_seed("Jane Caller", "200-234-5678", 20, 1, 20, True, USERS))
    write("user_file", "deleted-only", user_seed("New Caller", "300-111-2222", 20, 3, 30, False, USERS))
    write("user_file", "outside", user_seed("Jane Caller", "200-234-5678", 20, 9, 20, True, USERS))
    write("user_file", "partial-tail", user_seed("jane caller", "200-555-0001", 10, 0, 25, False, USERS + b"\x05abc"))
    write("user_file", "empty", user_seed("Jane", "200-234-5678", 20, 0, 20, True, b""))
    write("user_file", "index", user_seed("New Caller", "200-234-5678", 20, 2, 20, False, USERS, sources=2))
    write("user_file", "allowed", user_seed("New Caller", "200-234-5678", 20, 2, 20, False, USERS,
                                            allowed="200-234-5678 family\r\n"))
    write("user_file", "validated-log", user_seed("New Caller", "500-555-1212", 20, 0, 20, False, USERS, sources=4,
                                                  log="500-555-1212 03-15-24 Someone\r\n"))


# ---- caller_list ----
def list_entry(name, phone, date, attempts=1, wait="CONNECT", help_="TAMIX.HLP", term="Tamix"):
    return (pstr(name, 30) + pstr(phone, 14) + pstr(wait, 30) + pstr(help_, 30) + pstr(term, 30)
            + struct.pack("<i", date) + bytes([attempts]))


def caller_list_seeds():
    today = (2024, 3, 15)
    d = day_number(*today)
    entries = (list_entry("Ann Caller", "200-234-5678", d - 2) + list_entry("Old Caller", "300-111-2222", d - 40)
               + list_entry("Bob Caller", "400-555-1212", d - 29) + list_entry("Ann Caller", "200-234-9999", d - 1))

    def seed(name, position, allow, file):
        return (Seed().num(today[0], 1, 1980).num(today[1], 1, 1).num(today[2], 1, 1).flag(allow)
                .num(position, 1, -1).u8(2).field(name).field("200-234-0000").field("RING").raw(file))

    write("caller_list", "found", seed("Ann Caller", 0, True, entries))
    write("caller_list", "moved", seed("Ann Caller", 2, False, entries))
    write("caller_list", "new-caller", seed("Cid Caller", -1, True, entries))
    write("caller_list", "partial-tail", seed("Bob Caller", 5, True, entries + b"\x0aPartial"))
    write("caller_list", "empty", seed("Ann Caller", -1, True, b""))


# ---- phone_index ----
def phone_index_seeds():
    idx = b"".join(pstr(n, 12) for n in ("200-234-5678", "300-111-2222", "400-555-1212"))
    write("phone_index", "found", Seed().flag(False).field("300-111-2222").raw(idx))
    write("phone_index", "missing-partial", Seed().flag(True).field("500-000-0000").raw(idx + b"\x0c200"))
    write("phone_index", "long-length-byte", Seed().flag(True).field("200-234-5678").raw(b"\xff" + b"200-234-5678"))


# ---- number_pattern ----
def number_pattern_seeds():
    for name, number, area, pattern in (
            ("exact", "200-234-5678", "200", "200-234-5678 the Smiths"),
            ("star", "200-234-5600", "200", "200-234-56*"),
            ("question", "200-234-5698", "200", "200-234-56?8"),
            ("exchange", "200-234-5678", "200", "234 ; downtown"),
            ("range", "300-236-0000", "200", "234:240"),
            ("area-range", "200-240-9999", "200", "200-234:240"),
            ("prefix", "200-234-1111", "", "200-"),
            ("short-number", "200", "2", "200-234")):
        write("number_pattern", name, Seed().field(number).field(area).raw(pattern))


# ---- exchange_file ----
def exchange_file_seeds():
    ini = "[LocalExchanges]\r\n234\r\n235:239 ; range\r\n[LocalAreaCode]\r\n201-\r\n[LocalSpecial]\r\n300-111:115\r\n"
    xch = "; exchanges\r\n400-555-12*\r\n\r\n500-\r\n" + "9" * 300 + "\r\n600-1"
    for name, number, with_file in (("section", "200-236-0000", False), ("local-prefix", "300-112-0000", True),
                                    ("file", "500-123-4567", True), ("long-line", "600-111-1111", True),
                                    ("none", "700-000-0000", True)):
        write("exchange_file", name, Seed().flag(with_file).field(number).field("200").field(ini).raw(xch))


# ---- phone_lists ----
def phone_lists_seeds():
    ini = "[PreValidated]\r\n200-234-5678,Secret,30\r\n300-*,,x\r\n[DoNotValidate]\r\n666-???-????\r\n"
    ok = "400-555-1212;pw\r\n500-555-1212\r\n"
    bad = "700-*\r\n800-555-1212 spammer\r\n"
    cid = "03/15 12:00 9005551212 SOMEONE\r\n03/15 12:01 901-555-1212\r\n"
    for name, number, password, use_cid in (
            ("section-password", "200-234-5678", "SECRET", False), ("wrong-password", "200-234-5678", "nope", True),
            ("ok-file", "500-555-1212", "", False), ("ok-password", "400-555-1212", "PW", False),
            ("caller-id", "900-555-1212", "", True), ("bad", "800-555-1212", "", True),
            ("do-not-validate", "666-123-4567", "", False)):
        write("phone_lists", name, Seed().u16(20).flag(use_cid).field(number).field(password).field(ini)
              .field(ok).field(bad).raw(cid))


# ---- list_scan ----
def list_scan_seeds():
    misses = "".join("300-2%02d-%04d\r\n" % (i % 100, i) for i in range(40))
    for name, buffer, numbers, text in (
            ("match-late", 16, ("300-199-5678", "199-5678"), misses + "300-199-5678 blocked\r\n"),
            ("wildcards", 17, ("300-199-5678",), misses.replace("\r\n", "\n") + "300-1??-*\n"),
            ("ctrl-z", 64, ("300-199-5678",), misses + "\x1a300-199-5678\r\n"),
            ("lone-cr-short", 31, ("300-199-5678", "30"), misses.replace("\r\n", "\r") + "3"),
            ("long-line", 300, ("300-199-5678",), "x" * 5000 + "\r\n" + misses + "300-199-5678")):
        seed = Seed().num(buffer, 2, 1).flag(True).num(len(numbers), 1, 1)
        for n in numbers:
            seed.field(n)
        write("list_scan", name, seed.raw(text))


# ---- ansi_interpreter ----
def ansi_seeds():
    with open(os.path.join(ROOT, "tests", "fixtures", "ansi", "welcome.ans"), "rb") as f:
        write("ansi_interpreter", "welcome", Seed().flag(False).u32(7).raw(f.read()))
    write("ansi_interpreter", "sequences", Seed().flag(False).u32(1).raw(
        "\x1b[2J\x1b[1;33;44mTitle\x1b[0m\r\n\x1b[10;70HEdge\x1b[K\x1b[s\x1b[5A\x1b[3Cx\x1b[u\x1b[6n"
        "\x1b[7mrev\x1b[27m\x1b[=7h\x1b[?25l\x1b[1;2;3;4;5;6m\x1b[99999B\x1b[J\x1b[1J\x1b[1K\x0c\x07\x1bx"))
    s = Seed().flag(True).num(10, 1, 1).num(40, 1, 10).num(5, 1, 1).num(15, 1, 5).u32(3)
    write("ansi_interpreter", "window", s.raw("\x1b[25;80Hcorner\x1b[6n" + "wrap" * 30 + "\n" * 30))


# ---- modem_response ----
def modem_seeds():
    for name, lines_, ticks, text in (
            ("connect", False, 30, "ATDT5551212\r\r\nRINGING\r\nCONNECT 14400/ARQ/V42BIS\r\n"),
            ("numeric", True, 30, "0\r\n1\r\n5\r\n10\r\n12\r\n"),
            ("no-carrier", False, 20, "\r\nNO CARRIER\r\nno dialtone\r\nBUSY\r\nVOICE\r\nOK\r\n"),
            ("progress", False, 10, "CARRIER 2400\r\nPROTOCOL: LAPM\r\nCOMPRESSION: V42BIS\r\nCONNECT\r\n"),
            ("partial", False, 5, "CONNE")):
        write("modem_response", name, Seed().flag(lines_).num(ticks, 1).raw(text))


# ---- command_line ----
def command_line_seeds():
    for name, env, args, option in (
            ("port-speed", "-X", ["-P2", "-B", "19200", "-D", "C:\\VT\\WORK\\"], "B"),
            ("hex", "", ["/P$3", "-B4B00h"], "P"),
            ("help", "?", [], "?"),
            ("debug", "-NODE 3", ["-DEBUG", "-I", "OTHER.INI"], "DEBUG")):
        s = Seed().flag(bool(env)).u8(1).s32(2400).field(env)
        for a in (args + [""] * 8)[:8]:
            s.field(a)
        write("command_line", name, s.raw(option))


# ---- terminal_selection ----
def terminal_seeds():
    trm = "Tamix,T;CONNECT \x01\t ;TAMIX.HLP\r\nPortcom;P,,RING\r\n\r\nQuorum;Q;CONNECT;QUORUM.ANS\r\n"
    section = "O Other program\r\nT Tamix\r\nq-Quorum\r\nEnd\r\nTstring=CONNECT^M\r\nThelp=TAMIX.HLP\r\n"
    write("terminal_selection", "trm-pick", Seed().flag(True).field("q").raw(trm))
    write("terminal_selection", "trm-name", Seed().flag(True).field("tMy Term\r").raw(trm))
    write("terminal_selection", "section-pick", Seed().flag(False).field("T").raw(section))
    write("terminal_selection", "section-dup", Seed().flag(False).field("oHyper\r").raw(section + "t Twice\r\n"))
    write("terminal_selection", "empty", Seed().flag(True).field("o\r").raw(""))


def main():
    for make in (ini_seeds, config_seeds, door_seeds, user_seeds, caller_list_seeds, phone_index_seeds,
                 number_pattern_seeds, exchange_file_seeds, phone_lists_seeds, list_scan_seeds, ansi_seeds, modem_seeds,
                 command_line_seeds, terminal_seeds):
        make()
    return 0


if __name__ == "__main__":
    sys.exit(main())
