#!/usr/bin/env python3
"""A network printer on 127.0.0.1 for the printer application's tests.

socket_printer.py PORTFILE OUTDIR CUT

Listens on a free port of 127.0.0.1 and writes its number to PORTFILE.
The first connection is reset after CUT bytes, as a printer switched off
in the middle of a job; every later connection is kept whole in
OUTDIR/conn-N.prn (N from 2).  Ends after two minutes at the latest.
"""
import os
import socket
import struct
import sys
import time

port_file, out_dir, cut = sys.argv[1], sys.argv[2], int(sys.argv[3])
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(4)
server.settimeout(1.0)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)

deadline = time.monotonic() + 120
count = 0
while time.monotonic() < deadline:
    try:
        conn, _ = server.accept()
    except socket.timeout:
        continue
    count += 1
    conn.settimeout(30)
    data = bytearray()
    try:
        while True:
            want = 65536 if count > 1 else min(65536, cut - len(data))
            chunk = conn.recv(want)
            if not chunk:
                break
            data += chunk
            if count == 1 and len(data) >= cut:
                break
    except OSError:
        pass
    if count == 1:
        # A reset, not an orderly end: the sender's next write fails.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    else:
        name = os.path.join(out_dir, "conn-%d.prn" % count)
        with open(name + ".tmp", "wb") as f:
            f.write(data)
        os.rename(name + ".tmp", name)
    conn.close()
