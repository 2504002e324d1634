#!/usr/bin/env python3
"""Measures the door's waits over a modem on a pseudo-terminal.

Makes a demo node (scripts/make-demo-node.sh) whose caller is on COM1 at
2400 bps, plays a small Hayes modem on the master side of a pseudo-terminal
and reports:

  - idle wake-ups at the main menu: the blocking waits (poll with a time-out,
    sleeps) the door makes during 10 s of nothing, per second, and besides
    them the polls that only look (time-out 0), counted with strace;
  - key echo: the time from a menu hot key sent by the caller to the first
    byte the door sends back (median of 20 keys);
  - one failed attempt: the time from one dial command to the next when the
    modem answers each dial with NO CARRIER at once (with the node's own
    RedialWait, DtrDelay and HangUpOption; the defaults unless given).

The modem keeps the Hayes escape rule: "+++" counts only with the guard
time (S12, 50/50 s by default) of silence before and after it.

Usage: measure-waits.py [--build build] [--s12 50] [--set Name=value ...]
"""
import argparse
import os
import pty
import random
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Modem:
    """A Hayes modem with a caller already online."""

    def __init__(self, guard):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave_path = os.ttyname(slave)
        self.hold = slave  # keeps the line open while the door has it closed
        self.guard = guard
        self.online = True
        self.echo = True
        self.line = b""
        self.received = bytearray()  # what the door sent while online
        self.last_rx = time.monotonic() - 10
        self.plus = 0
        self.plus_at = 0.0
        self.dials = []
        self.escapes = 0
        self.first_reply = None  # time of the first byte after a mark
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def write(self, data):
        os.write(self.master, data)

    def result(self, text):
        self.write(b"\r\n" + text + b"\r\n")

    def run(self):
        while not self.stop:
            r, _, _ = select.select([self.master], [], [], 0.005)
            now = time.monotonic()
            with self.lock:
                if r:
                    try:
                        data = os.read(self.master, 4096)
                    except OSError:
                        return
                    for b in data:
                        self.on_byte(bytes([b]), now)
                if self.online and self.plus == 3 and now - self.plus_at >= self.guard:
                    self.plus = 0
                    self.online = False
                    self.escapes += 1
                    self.result(b"OK")

    def on_byte(self, b, now):
        if self.online:
            if self.first_reply is None:
                self.first_reply = now
            self.received += b
            if b == b"+":
                if self.plus == 0:
                    self.plus = 1 if now - self.last_rx >= self.guard else 0
                elif self.plus < 3:
                    self.plus += 1
                else:
                    self.plus = 0
                if self.plus == 3:
                    self.plus_at = now
            else:
                self.plus = 0
            self.last_rx = now
            return
        if self.echo:
            self.write(b)
        if b == b"\r":
            line, self.line = self.line.decode("latin-1").upper(), b""
            self.command(line, now)
        elif b != b"\n":
            self.line += b

    def command(self, line, now):
        at = line.find("AT")
        if at < 0:
            return
        cmd = line[at + 2:].replace(" ", "")
        if cmd.startswith("D"):
            self.dials.append(now)
            self.result(b"NO CARRIER")
        elif cmd.startswith("E0"):
            self.echo = False
            self.result(b"OK")
        else:
            self.result(b"OK")

    def caller_sends(self, data):
        with self.lock:
            self.first_reply = None
            self.received.clear()
            self.write(data)

    def wait_for(self, text, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if text in self.received:
                    return True
            time.sleep(0.01)
        return False


def make_node(build, settings):
    node = tempfile.mkdtemp(prefix="vtvr-measure-")
    subprocess.run(["bash", os.path.join(ROOT, "scripts/make-demo-node.sh"), node,
                    os.path.join(build, "vtvrcfg")], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "vtvrcfg"), "set", "--file", "VTVR.DAT", "CallBackAttempts=2",
                    "MaxAttempts=10", "SkipTerminal=yes"] + settings, cwd=node, check=True, stdout=subprocess.DEVNULL)
    path = os.path.join(node, "VTDOORS.DAT")
    lines = open(path, "rb").read().split(b"\r\n")
    lines[0], lines[1], lines[4] = b"COM1:", b"2400", b"2400"
    open(path, "wb").write(b"\r\n".join(lines))
    return node


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--s12", type=int, default=50, help="modem escape guard in 1/50 s")
    ap.add_argument("--set", action="append", default=[], help="a VTVR.DAT setting Name=value")
    args = ap.parse_args()

    modem = Modem(args.s12 / 50.0)
    node = make_node(os.path.abspath(args.build), args.set)
    ini = os.path.join(node, "VTVR.INI")
    text = open(ini, "rb").read().replace(b"[Node1]\n", b"[Node1]\nComDevice=" +
                                          modem.slave_path.encode() + b"\n", 1)
    open(ini, "wb").write(text)
    door = subprocess.Popen([os.path.join(os.path.abspath(args.build), "vtvr")], cwd=node,
                            stdin=subprocess.DEVNULL, stdout=open(os.path.join(node, "door.out"), "wb"), stderr=subprocess.STDOUT)
    try:
        if not modem.wait_for(b"Main Menu -", 20):
            sys.exit("the main menu never came: " + repr(bytes(modem.received[-300:])))
        time.sleep(1.0)
        log = os.path.join(node, "strace.txt")
        trace = subprocess.Popen(["strace", "-f", "-o", log, "-p", str(door.pid), "-e",
                                  "trace=poll,ppoll,select,pselect6,nanosleep,clock_nanosleep,epoll_wait"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(10.0)
        trace.send_signal(2)
        trace.wait()
        blocking = other = 0
        for row in open(log, errors="replace"):
            if "resumed>" in row or row.startswith("+++") or row.split(" ", 1)[-1].startswith("---"):
                continue
            call = row.split("(", 1)[0].split()[-1] if "(" in row else ""
            if call in ("nanosleep", "clock_nanosleep"):
                blocking += 1
            elif call in ("poll", "ppoll", "select", "pselect6", "epoll_wait"):
                # poll's time-out is its last argument: 0 only looks.
                args = row.split("(", 1)[1].rsplit(") = ", 1)[0]
                timeout = args.rsplit(",", 1)[-1].strip()
                if timeout in ("0", "{tv_sec=0, tv_nsec=0}", "NULL") and call != "select":
                    other += 1
                else:
                    blocking += 1
        print(f"idle at the main menu: {blocking / 10.0:.1f} blocking waits a second, "
              f"{other / 10.0:.1f} polls that only look")

        echoes = []
        for _ in range(20):
            time.sleep(0.2 + random.random() * 0.05)
            sent = time.monotonic()
            modem.caller_sends(b"A")  # ANSI toggle: the key comes back at once
            while modem.first_reply is None and time.monotonic() - sent < 2:
                time.sleep(0.0002)
            if modem.first_reply is not None:
                echoes.append(modem.first_reply - sent)
            modem.wait_for(b"Main Menu -", 5)
        print(f"key echo: median {statistics.median(echoes) * 1000:.2f} ms, max {max(echoes) * 1000:.2f} ms")

        time.sleep(0.5)
        modem.caller_sends(b"C")
        if modem.wait_for(b"Abort call-back", 20):
            time.sleep(0.2)
            modem.caller_sends(b"\r")
        end = time.monotonic() + 90
        while len(modem.dials) < 2 and time.monotonic() < end:
            time.sleep(0.05)
        if len(modem.dials) >= 2:
            print(f"one failed attempt (dial to dial): {modem.dials[1] - modem.dials[0]:.2f} s, "
                  f"escapes recognised: {modem.escapes}")
        else:
            print(f"dials seen: {len(modem.dials)}, escapes recognised: {modem.escapes}; "
                  f"the caller received: {bytes(modem.received[-120:])!r}")
        door.wait(timeout=120)
    finally:
        if door.poll() is None:
            door.kill()
        modem.stop = True
        shutil.rmtree(node, ignore_errors=True)


if __name__ == "__main__":
    main()
