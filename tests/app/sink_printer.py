#!/usr/bin/env python3
"""A network printer on 127.0.0.1 that is switched on when the test says.

sink_printer.py PORTFILE OUTDIR

Takes a free port of 127.0.0.1 and writes its number to PORTFILE, but
refuses connections (the port is bound, not listening) until the file
OUTDIR/on exists.  Then every connection is kept whole in OUTDIR/conn-N.prn
(N from 1), in the order they came.  Ends after three minutes at the latest.
"""
import os
import socket
import sys
import time

port_file, out_dir = sys.argv[1], sys.argv[2]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)

deadline = time.monotonic() + 180
while not os.path.exists(os.path.join(out_dir, "on")):
    if time.monotonic() > deadline:
        sys.exit(1)
    time.sleep(0.1)
server.listen(4)
server.settimeout(1.0)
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
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    name = os.path.join(out_dir, "conn-%d.prn" % count)
    with open(name + ".tmp", "wb") as f:
        f.write(data)
    os.rename(name + ".tmp", name)
    conn.close()
