#!/usr/bin/env python3
"""syslog_sink.py SOCKET OUT -- a Unix datagram socket bound at SOCKET, as
a syslog daemon binds /dev/log: each datagram becomes one line of OUT (a
line feed in it as \\n). Touches OUT.ready once bound; ends when OUT.stop
appears, after reading what the socket still holds, or after 120 s."""
import os
import socket
import sys
import time

path, out = sys.argv[1], sys.argv[2]
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
sock.settimeout(0.05)
open(out + ".ready", "w").close()
end = time.monotonic() + 120
with open(out, "wb") as f:
    stopping = False
    while time.monotonic() < end:
        # The stop file comes after the last line was sent: what is still
        # in the socket then is read without waiting, and the sink ends.
        if not stopping and os.path.exists(out + ".stop"):
            stopping = True
            sock.setblocking(False)
        try:
            data = sock.recv(65536)
        except (socket.timeout, BlockingIOError):
            if stopping:
                break
            continue
        f.write(data.replace(b"\n", b"\\n") + b"\n")
        f.flush()
