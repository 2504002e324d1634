"""A scripted caller for proof runs of the door under a real BBS package.

The caller has two ends, as a person calling a board and being called back
has: a telnet connection to the BBS (their own line), and the terminal of
their own modem (the side of an emulated Hayes modem that answers the
call-back). Both keep everything received, so that a run's transcript shows
what the caller saw.

Only the Python standard library is used; every address is loopback.
"""

import os
import pty
import re
import select
import socket
import threading
import time
import tty

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31

ANSI_RE = re.compile(rb"\x1b\[[0-9;?=]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78cDEHM]")


def visible(data: bytes) -> str:
    """Received bytes as a person would read them: escape sequences out,
    CP437 decoded."""
    text = ANSI_RE.sub(b"", data).replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    return text.decode("cp437", errors="replace")


class Timeout(Exception):
    pass


class Channel:
    """What one end received, with waits for a text to appear."""

    def __init__(self, name: str):
        self.name = name
        self.raw = bytearray()
        self.mark = 0  # the search for the next expected text starts here
        self.lock = threading.Condition()
        self.closed = False
        self.events = []  # (monotonic time, what)

    def feed(self, data: bytes):
        with self.lock:
            self.raw += data
            self.lock.notify_all()

    def close(self):
        with self.lock:
            self.closed = True
            self.events.append((time.monotonic(), "closed"))
            self.lock.notify_all()

    def text(self) -> str:
        with self.lock:
            return visible(bytes(self.raw))

    def expect(self, pattern: str, timeout: float) -> str:
        """Waits until `pattern` (a regular expression, on the visible text
        after the last match) appears; returns the match."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.lock:
            while True:
                seen = visible(bytes(self.raw[self.mark:]))
                m = rx.search(seen)
                if m:
                    # Advance past the match in raw bytes: find the shortest
                    # raw prefix whose visible text holds the match.
                    lo, hi = self.mark, len(self.raw)
                    while lo < hi:
                        mid = (lo + hi) // 2
                        if rx.search(visible(bytes(self.raw[self.mark:mid]))):
                            hi = mid
                        else:
                            lo = mid + 1
                    self.mark = lo
                    return m.group(0)
                left = end - time.monotonic()
                if self.closed or left <= 0:
                    raise Timeout(f"{self.name}: no {pattern!r} in {timeout:.0f} s; "
                                  f"last seen: {seen[-400:]!r}")
                self.lock.wait(min(left, 0.2))

    def quiet(self, seconds: float, limit: float):
        """Waits until nothing arrived for `seconds` (at most `limit`)."""
        end = time.monotonic() + limit
        last = len(self.raw)
        since = time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.05)
            with self.lock:
                if len(self.raw) != last:
                    last = len(self.raw)
                    since = time.monotonic()
            if time.monotonic() - since >= seconds:
                return


class TelnetCaller:
    """The caller's own line: a telnet client for an ANSI BBS. It agrees to
    the terminal type and window size, and answers cursor position reports
    with the home position (a terminal that supports them, 80 x 25)."""

    def __init__(self, host: str, port: int, term: str = "ansi-bbs"):
        self.sock = socket.create_connection((host, port), timeout=10)
        # The 10 s are for the connect only: a read time-out would end the
        # reader at the first quiet spell (the own line is silent while the
        # door calls the modem back) and lose all that comes after.
        self.sock.settimeout(None)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.term = term.encode()
        self.rx = Channel("telnet")
        self.sent = bytearray()
        self._buf = b""
        self.error = None
        self.thread = threading.Thread(target=self._guarded_reader, daemon=True)
        self.thread.start()

    def _guarded_reader(self):
        try:
            self._reader()
        except Exception as e:  # kept for the transcript
            self.error = f"{type(e).__name__}: {e}"
            self.rx.close()

    def _reply(self, data: bytes):
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def _reader(self):
        state = 0
        cmd = 0
        sub = bytearray()
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                data = b""
            if not data:
                self.rx.close()
                return
            out = bytearray()
            for b in data:
                if state == 0:
                    if b == IAC:
                        state = 1
                    else:
                        out.append(b)
                elif state == 1:
                    if b == IAC:
                        out.append(IAC)
                        state = 0
                    elif b in (DO, DONT, WILL, WONT):
                        cmd = b
                        state = 2
                    elif b == SB:
                        sub = bytearray()
                        state = 3
                    else:
                        state = 0
                elif state == 2:
                    self._negotiate(cmd, b)
                    state = 0
                elif state == 3:
                    if b == IAC:
                        state = 4
                    else:
                        sub.append(b)
                elif state == 4:
                    if b == SE:
                        self._subneg(bytes(sub))
                        state = 0
                    else:
                        sub.append(b)
                        state = 3
            if out:
                if b"\x1b[6n" in out:
                    self._reply(b"\x1b[1;1R" * out.count(b"\x1b[6n"))
                self.rx.feed(bytes(out))

    def _negotiate(self, cmd: int, opt: int):
        if cmd == DO:
            if opt in (TTYPE, NAWS):
                self._reply(bytes([IAC, WILL, opt]))
                if opt == NAWS:
                    self._reply(bytes([IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]))
            else:
                self._reply(bytes([IAC, WONT, opt]))
        elif cmd == WILL:
            self._reply(bytes([IAC, DO if opt in (ECHO, SGA, 0) else DONT, opt]))

    def _subneg(self, sub: bytes):
        if sub[:2] == bytes([TTYPE, 1]):
            self._reply(bytes([IAC, SB, TTYPE, 0]) + self.term + bytes([IAC, SE]))

    def send(self, text: str):
        data = text.encode("cp437").replace(b"\xff", b"\xff\xff")
        self.sent += data
        self.sock.sendall(data)

    def hang_up(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class PtyLink:
    """Two pseudo-terminals joined back to back: a program opens each slave
    path as a serial device, and bytes written to one come out of the other
    (no modem status lines, as a USB modem's pty emulation has none)."""

    def __init__(self):
        self.a_master, a_slave = pty.openpty()
        self.b_master, b_slave = pty.openpty()
        for fd in (a_slave, self.a_master, b_slave, self.b_master):
            tty.setraw(fd)
        self.a_path = os.ttyname(a_slave)
        self.b_path = os.ttyname(b_slave)
        # The slaves stay open here too, so that a program closing its end
        # does not hang up the master (EIO) between two uses.
        self._slaves = (a_slave, b_slave)
        self.stop = False
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        pairs = {self.a_master: self.b_master, self.b_master: self.a_master}
        while not self.stop:
            r, _, _ = select.select(list(pairs), [], [], 0.2)
            for fd in r:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    continue
                if data:
                    os.write(pairs[fd], data)


class ModemTerminal:
    """The caller's terminal on their own modem: a pseudo-terminal whose
    slave the modem emulator opens as its serial device."""

    def __init__(self):
        self.master, slave = pty.openpty()
        tty.setraw(self.master)
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self._slave = slave
        self.rx = Channel("modem")
        self.sent = bytearray()
        threading.Thread(target=self._reader, daemon=True).start()

    def _reader(self):
        while True:
            r, _, _ = select.select([self.master], [], [], 0.5)
            if not r:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                time.sleep(0.1)
                continue
            if data:
                self.rx.feed(data)

    def send(self, text: str, per_key: float = 0.0):
        """Sends `text`, one key at a time `per_key` seconds apart when
        given (as a person types)."""
        data = text.encode("cp437")
        self.sent += data
        if per_key <= 0:
            os.write(self.master, data)
            return
        for b in data:
            os.write(self.master, bytes([b]))
            time.sleep(per_key)

    def command(self, text: str, expect: str = r"OK", timeout: float = 5) -> str:
        self.send(text + "\r")
        return self.rx.expect(expect, timeout)
