#!/usr/bin/env python3
"""A serial device for a Hayes modem emulator that speaks "ip232" (virtual
RS-232 over TCP, as tcpser's -v option does): a pseudo-terminal whose slave
is linked at LINK, joined to the emulator's ip232 port on loopback.

ip232, as tcpser's src/ip232.c reads and writes it: a data byte 255 goes as
255 255; 255 followed by a byte is a line state: from the host 0/1 is DTR
down/up, from the modem the bits 1 (DCD) and 2 (RI). A pseudo-terminal has
no modem lines, so the modem's DCD/RI changes are dropped (the door takes
the carrier from the result codes there) and DTR is raised once at start.

usage: ip232_pty.py LINK PORT
"""

import errno
import os
import select
import socket
import sys
import time
import tty


def main():
    link, port = sys.argv[1], int(sys.argv[2])
    master, slave = os.openpty()
    tty.setraw(slave)
    name = os.ttyname(slave)
    try:
        os.unlink(link)
    except FileNotFoundError:
        pass
    os.symlink(name, link)
    for _ in range(100):
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=5)
            break
        except OSError:
            time.sleep(0.1)
    else:
        sys.exit(f"no ip232 port at 127.0.0.1:{port}")
    sock.sendall(bytes([255, 1]))  # DTR up
    # Keep the slave open ourselves: without any opener the master reads EIO
    # and what the modem sends in between would be lost.
    iac = False
    while True:
        r, _, _ = select.select([master, sock], [], [])
        if master in r:
            try:
                data = os.read(master, 4096)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = b""
            if data:
                sock.sendall(data.replace(b"\xff", b"\xff\xff"))
        if sock in r:
            data = sock.recv(4096)
            if not data:
                return
            out = bytearray()
            for b in data:
                if iac:
                    iac = False
                    if b == 255:
                        out.append(255)
                    # else a DCD/RI state: a pseudo-terminal has no such line
                elif b == 255:
                    iac = True
                else:
                    out.append(b)
            if out:
                os.write(master, bytes(out))


if __name__ == "__main__":
    main()
