#!/usr/bin/env python3
"""slow_tty.py -- runs a command with its standard output on a terminal that
is read slowly, as a serial console drains it.

    slow_tty.py RATE OUT COMMAND [ARG...]

The command's standard output is a pseudo-terminal in raw mode (no carriage
return is added to a line feed, so OUT holds the bytes as written);
standard input is /dev/null, standard error is ours. The terminal is read in
chunks of 64 bytes with pauses that keep the reading at RATE bytes a second
(0: as fast as it can), and everything read goes to the file OUT.
Exit status: the command's; 128 + N when signal N ended it.
"""
import errno
import os
import subprocess
import sys
import time
import tty

CHUNK = 64


def drain(master, out, rate):
    start = time.monotonic()
    total = 0
    while True:
        try:
            data = os.read(master, CHUNK)
        except OSError as e:
            # The last writer has closed the terminal and all is read.
            if e.errno == errno.EIO:
                return
            raise
        if not data:
            return
        out.write(data)
        total += len(data)
        if rate > 0:
            pause = start + total / rate - time.monotonic()
            if pause > 0:
                time.sleep(pause)


def main():
    if len(sys.argv) < 4:
        sys.stderr.write("usage: slow_tty.py RATE OUT COMMAND [ARG...]\n")
        return 2
    rate = int(sys.argv[1])
    master, slave = os.openpty()
    tty.setraw(slave)
    child = subprocess.Popen(sys.argv[3:], stdin=subprocess.DEVNULL, stdout=slave)
    os.close(slave)
    with open(sys.argv[2], "wb") as out:
        drain(master, out, rate)
    os.close(master)
    status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
