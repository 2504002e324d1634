"""A scripted caller for the BBS proof runs: a telnet client on a raw socket
and the caller's own modem line (a pseudo-terminal in front of a Hayes
modem emulator), each with a transcript and an expect().

Only loopback addresses are used; nothing here starts a process.
"""

import os
import re
import select
import socket
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31
ANSI_CPR_QUERY = b"\x1b[6n"


class Timeout(Exception):
    pass


class Transcript:
    """What one side received, with the time of each piece since the start."""

    def __init__(self, name, t0):
        self.name = name
        self.t0 = t0
        self.data = bytearray()
        self.marks = []  # (seconds, offset)

    def add(self, chunk):
        self.marks.append((time.monotonic() - self.t0, len(self.data)))
        self.data += chunk

    def text(self, start=0):
        return self.data[start:].decode("cp437", errors="replace")

    def plain(self, start=0):
        """The text without ANSI sequences, for reading and for the docs."""
        t = self.text(start)
        t = re.sub(r"\x1b\[[0-9;?]*[ -/]*[@-~]", "", t)
        return t.replace("\r\n", "\n").replace("\r", "\n")


class Line:
    """Common expect() over whatever a subclass reads."""

    def __init__(self, name, t0):
        self.log = Transcript(name, t0)
        self.pos = 0  # where the next expect() starts looking
        self.closed = False

    def _read_some(self, timeout):
        raise NotImplementedError

    def pump(self, timeout=0.0):
        chunk = self._read_some(timeout)
        if chunk:
            self.log.add(chunk)
        return chunk

    def expect(self, patterns, timeout):
        """Waits for the first of `patterns` (bytes or str) after the last match;
        returns its index. Raises Timeout (with what came) or EOFError."""
        if isinstance(patterns, (str, bytes)):
            patterns = [patterns]
        pats = [p.encode("cp437") if isinstance(p, str) else p for p in patterns]
        end = time.monotonic() + timeout
        while True:
            hits = [(self.log.data.find(p, self.pos), i, p) for i, p in enumerate(pats)]
            hits = [h for h in hits if h[0] >= 0]
            if hits:
                at, i, p = min(hits)
                self.pos = at + len(p)
                return i
            if self.closed:
                raise EOFError(f"{self.log.name} closed while waiting for {patterns!r}")
            left = end - time.monotonic()
            if left <= 0:
                raise Timeout(f"{self.log.name}: no {patterns!r} in {timeout} s; last: "
                              f"{self.log.plain(max(self.pos, len(self.log.data) - 300))!r}")
            self.pump(min(left, 0.2))

    def wait_closed(self, timeout):
        end = time.monotonic() + timeout
        while not self.closed and time.monotonic() < end:
            self.pump(0.2)
        return self.closed


class TelnetCaller(Line):
    """The caller's telnet session to the BBS. It refuses every option the
    server asks of it, lets the server echo and suppress go-ahead, and answers
    an ANSI cursor-position query as an 80x24 ANSI terminal."""

    def __init__(self, host, port, t0, name="telnet"):
        super().__init__(name, t0)
        self.sock = socket.create_connection((host, port), timeout=10)
        self.sock.setblocking(False)
        self._iac = bytearray()
        self.iac_seen = 0
        self.wire = bytearray()  # every byte as it came, telnet commands and all
        self.us, self.him = {}, {}  # option states: ours and the server's

    def _read_some(self, timeout):
        if self.closed:
            return b""
        r, _, _ = select.select([self.sock], [], [], timeout)
        if not r:
            return b""
        try:
            raw = self.sock.recv(65536)
        except (ConnectionResetError, BlockingIOError):
            raw = b""
        if not raw:
            self.closed = True
            return b""
        self.wire += raw
        return self._telnet(raw)

    def _telnet(self, raw):
        out = bytearray()
        buf = self._iac + raw
        self._iac = bytearray()
        i = 0
        while i < len(buf):
            c = buf[i]
            if c != IAC:
                out.append(c)
                i += 1
                continue
            if i + 1 >= len(buf):
                self._iac = buf[i:]
                break
            cmd = buf[i + 1]
            if cmd == IAC:
                out.append(IAC)
                i += 2
                continue
            if cmd in (DO, DONT, WILL, WONT):
                if i + 2 >= len(buf):
                    self._iac = buf[i:]
                    break
                opt = buf[i + 2]
                self.iac_seen += 1
                # Answers as RFC 1143 asks: only a request to change an
                # option's state, never one for the state it is already in.
                if cmd == DO and self.us.get(opt) != "refused":
                    self.us[opt] = "refused"
                    self._send_raw(bytes([IAC, WONT, opt]))
                elif cmd == WILL and self.him.get(opt) is None:
                    ok = opt in (ECHO, SGA)
                    self.him[opt] = "on" if ok else "refused"
                    self._send_raw(bytes([IAC, DO if ok else DONT, opt]))
                elif cmd == WONT:
                    self.him[opt] = "refused"
                i += 3
                continue
            if cmd == SB:
                end = buf.find(bytes([IAC, SE]), i)
                if end < 0:
                    self._iac = buf[i:]
                    break
                i = end + 2
                continue
            i += 2
        if ANSI_CPR_QUERY in out:
            self._send_raw(b"\x1b[24;80R")
        return bytes(out)

    def _send_raw(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            self.closed = True

    def send(self, text):
        data = text.encode("cp437") if isinstance(text, str) else text
        self._send_raw(data.replace(bytes([IAC]), bytes([IAC, IAC])))

    def hang_up(self):
        """What a caller's client does when the caller drops: the connection
        goes without a word."""
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.closed = True


class ModemLine(Line):
    """The caller's side of their own modem: the terminal on a pseudo-terminal
    that a Hayes modem emulator serves. It answers a RING with ATA."""

    def __init__(self, path, t0, name="modem"):
        super().__init__(name, t0)
        import termios
        import tty
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = termios.B38400
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def _read_some(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return b""
        try:
            return os.read(self.fd, 65536)
        except (BlockingIOError, OSError):
            return b""

    def send(self, text):
        data = text.encode("cp437") if isinstance(text, str) else text
        os.write(self.fd, data)

    def command(self, cmd, timeout=5):
        """An AT command in command mode; returns the result word."""
        self.send(cmd + "\r")
        i = self.expect(["OK", "ERROR"], timeout)
        return ["OK", "ERROR"][i]

    def close(self):
        try:
            os.close(self.fd)
        except OSError:
            pass
        self.closed = True
