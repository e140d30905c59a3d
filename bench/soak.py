#!/usr/bin/env python3
"""Soak: one receiver (orbisend-cli receive --accept-peers --yes) on loopback under alternating
hostile traffic, with a legitimate sender offering a photo every few seconds throughout. Prints,
as it goes and at the end, how many legitimate transfers got through of those tried, and the
receiver's resident memory and open descriptors over time: both must stay flat.

The hostile phases take turns: a flood of empty packets from an accepted peer, churn (links that
connect, start the handshake and vanish), bad frames after a finished handshake, and many links at
once from fresh peer identifiers. Every client speaks the real protocol (TLS 1.3 with a device key
of its own).

  bench/soak.py --cli build/main/orbisend-cli                  one hour
  bench/soak.py --cli build/main/orbisend-cli --seconds 120 --check   the test suite's smoke run

With --check it exits 1 when fewer than 90 % of the legitimate transfers succeeded, the receiver
died, or its memory or descriptors grew past the bounds printed at the end.
"""
import argparse
import os
import random
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "tests", "support"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "tests", "e2e"))
from processes import free_port, png  # noqa: E402
from relay import frame, hello_frame  # noqa: E402

SESSION = b"MTBluetoothSessionID"
ACCEPT, DATA = 3, 5
MEMORY_BOUND_MIB = 100
DESCRIPTOR_SLACK = 16


def tls_context(identity):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.load_cert_chain(identity)
    return context


def open_link(context, port, peer, timeout=10):
    raw = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    link = context.wrap_socket(raw)
    link.sendall(hello_frame(SESSION, peer, b"Mallory") + frame(2))
    return link


def wait_for_accept(link):
    received = b""
    while True:
        while len(received) < 5:
            chunk = link.recv(65536)
            if not chunk:
                return False
            received += chunk
        length, kind = struct.unpack(">IB", received[:5])
        while len(received) < 5 + length:
            chunk = link.recv(65536)
            if not chunk:
                return False
            received += chunk
        received = received[5 + length:]
        if kind == ACCEPT:
            return True


def peer_id():
    return str(random.randrange(10 ** 9, 4 * 10 ** 9)).encode()


def flood(context, port, stop):
    try:
        link = open_link(context, port, peer_id())
        if not wait_for_accept(link):
            return
        burst = frame(DATA, b"") * 500 + frame(DATA, b"svd") * 100
        while not stop.is_set():
            link.sendall(burst)
        link.close()
    except OSError:
        pass


def churn(context, port, stop):
    while not stop.is_set():
        try:
            raw = socket.create_connection(("127.0.0.1", port), timeout=5)
            if random.random() < 0.5:
                raw.sendall(os.urandom(random.randrange(1, 600)))
            raw.close()
        except OSError:
            time.sleep(0.05)


def bad_frames(context, port, stop):
    while not stop.is_set():
        try:
            link = open_link(context, port, peer_id())
            if wait_for_accept(link):
                # A frame longer than the limit, then one of an unknown kind.
                link.sendall(struct.pack(">IB", 1 << 30, DATA) + os.urandom(4096))
                link.sendall(struct.pack(">IB", 4, 99) + b"oops")
            link.close()
        except OSError:
            time.sleep(0.05)


def many_links(context, port, stop, count=400):
    links = []
    try:
        for _ in range(count):
            if stop.is_set():
                break
            try:
                links.append(open_link(context, port, peer_id(), timeout=5))
            except OSError:
                pass
        stop.wait()
    finally:
        for link in links:
            try:
                link.close()
            except OSError:
                pass


PHASES = [("flood", flood), ("churn", churn), ("bad frames", bad_frames), ("400 links", many_links)]


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--seconds", type=float, default=3600)
    parser.add_argument("--phase-seconds", type=float, default=20)
    parser.add_argument("--every", type=float, default=10, help="seconds between legitimate sends")
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ORBISEND_LOOPBACK="1")

    with tempfile.TemporaryDirectory(prefix="orbisend-soak-") as work:
        port = free_port()
        bob_home, alice_home, mallory_home = (os.path.join(work, name) for name in ("bob", "alice", "mallory"))
        subprocess.run([options.cli, "--home", mallory_home, "identity"], check=True, stdout=subprocess.DEVNULL,
                       env=env)
        context = tls_context(os.path.join(mallory_home, "Library", "device-identity.pem"))
        # The legitimate sender picks the receiver by its key: another "Bob" on this machine's
        # loopback (a second soak, a test) is not the one measured here.
        listing = subprocess.run([options.cli, "--home", bob_home, "identity"], check=True, stdout=subprocess.PIPE,
                                 text=True, env=env).stdout
        bob_key = next(line.split("\t", 1)[1] for line in listing.splitlines() if line.startswith("short\t"))
        bob = subprocess.Popen([options.cli, "--home", bob_home, "--name", "Bob", "--loopback", "--port", str(port),
                                "--timeout", str(options.seconds + 120), "receive", "--accept-peers", "--yes"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        time.sleep(1.0)
        start = time.time()
        baseline_fds = descriptors(bob.pid)
        samples = []
        attempted = succeeded = 0
        phase_index = 0
        failures = []
        try:
            while time.time() - start < options.seconds and bob.poll() is None:
                name, hostile = PHASES[phase_index % len(PHASES)]
                phase_index += 1
                stop = threading.Event()
                workers = [threading.Thread(target=hostile, args=(context, port, stop), daemon=True)
                           for _ in range(2 if hostile is flood else 1)]
                for worker in workers:
                    worker.start()
                phase_end = min(time.time() + options.phase_seconds, start + options.seconds)
                while time.time() < phase_end and bob.poll() is None:
                    photo = os.path.join(work, "photo-%d.png" % attempted)
                    png(photo, 64, 48, attempted)
                    attempted += 1
                    sent_at = time.time()
                    result = subprocess.run([options.cli, "--home", alice_home, "--name", "Alice", "--loopback",
                                             "--port", "0", "--peer", "127.0.0.1:%d" % port, "--timeout", "30",
                                             "send", "--key", bob_key, "--yes", photo], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                            text=True)
                    if result.returncode == 0:
                        succeeded += 1
                    else:
                        failures.append("%s: %s" % (name, result.stdout.strip().splitlines()[-1:]))
                    if bob.poll() is None:
                        samples.append((time.time() - start, name, resident_mib(bob.pid), descriptors(bob.pid)))
                        print("%7.1f s  %-10s  sent in %.2f s: %s  receiver %.1f MiB, %d descriptors"
                              % (samples[-1][0], name, time.time() - sent_at,
                                 "ok" if result.returncode == 0 else "FAILED", samples[-1][2], samples[-1][3]),
                              flush=True)
                    time.sleep(max(0.0, options.every - (time.time() - sent_at)))
                stop.set()
                for worker in workers:
                    worker.join(30)
        finally:
            alive = bob.poll() is None
            if alive:
                bob.kill()
            bob.wait(30)

        peak = max((sample[2] for sample in samples), default=0.0)
        last_fds = samples[-1][3] if samples else 0
        print("legitimate transfers: %d of %d" % (succeeded, attempted))
        print("receiver: peak %.1f MiB (bound %d); descriptors %d at the start, %d at the end (slack %d)"
              % (peak, MEMORY_BOUND_MIB, baseline_fds, last_fds, DESCRIPTOR_SLACK))
        for failure in failures[:10]:
            print("  failed during " + failure)
        if not alive:
            print("FAILED: the receiver died (exit %s)" % bob.returncode)
        if options.check:
            ok = (alive and attempted > 0 and succeeded >= 0.9 * attempted and peak < MEMORY_BOUND_MIB
                  and last_fds <= baseline_fds + DESCRIPTOR_SLACK)
            print("soak: " + ("within bounds" if ok else "FAILED"))
            return 0 if ok else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
