#!/usr/bin/env python3
"""syslog_sink.py SOCKET OUT -- a Unix datagram socket bound at SOCKET, as
a syslog daemon binds /dev/log: each datagram becomes one line of OUT (a
line feed in it as \\n). Touches OUT.ready once bound; ends when OUT.stop
appears or after 20 s."""
import os
import socket
import sys
import time

path, out = sys.argv[1], sys.argv[2]
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
sock.settimeout(0.05)
open(out + ".ready", "w").close()
end = time.monotonic() + 20
with open(out, "wb") as f:
    while time.monotonic() < end and not os.path.exists(out + ".stop"):
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        f.write(data.replace(b"\n", b"\\n") + b"\n")
        f.flush()
