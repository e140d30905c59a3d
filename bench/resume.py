#!/usr/bin/env python3
"""Resuming, measured with two orbisend-cli processes on loopback: a 1 GiB item sent whole, and
the same item cut at 90 % (the receiver killed) and sent again, which goes on from the receiver's
prefix. Runs come in pairs (whole, then cut and resumed), and the medians are printed:

  connection                the same send of a 1-byte item: process start, link, offer, store
  whole send                the sender's process time, start to exit, for the whole item
  resumed send              the same for the send after the cut (its reconnection included)
  ratio                     (resumed - connection) / (whole - connection): what finishing the
                            last 10 % costs of a whole send, the reconnection left out
  digest                    SHA-256 of the item through OpenSSL on one thread, and its share of
                            the whole send's time (each side hashes a large item on a thread
                            beside its link's, as it reads or writes it; after a cut both take
                            the digest up from a saved mark, so neither reads its whole prefix)
  baseline                  with --baseline-cli OTHER (an earlier build, or this one without
                            digests: cmake --build build --target orbisend-cli-unhashed, then
                            build/bench/orbisend-cli-unhashed), its whole sends in the same
                            pairs, and how much longer or shorter this build's whole send is;
                            scripts/bench --digest-cost measures the digest's cost on its own

  bench/resume.py --cli build/main/orbisend-cli [--runs 3] [--mib 1024] [--baseline-cli OTHER] [--pin]

--pin runs the receiver on CPU 0 and the sender on CPU 1 (taskset), as two machines would each
have their own; without it both share every core.

Run it inside a network namespace of your own (ip netns exec NS ...): it binds loopback ports.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "tests", "support"))
from processes import free_port  # noqa: E402

MP4_START = bytes.fromhex("0000001c667479706d703432000000006d7034326d703431") + b"\x00" * 4


def make_item(path, mib):
    block = os.urandom(64 << 20)
    with open(path, "wb") as out:
        out.write(MP4_START)
        left = mib << 20
        while left > 0:
            out.write(block[:min(left, len(block))])
            left -= len(block)


class Pair:
    def __init__(self, cli, work, pin=False):
        self.cli = cli
        self.pin = pin
        self.work = work
        self.port = free_port()
        self.bob_home = os.path.join(work, "bob")
        self.alice_home = os.path.join(work, "alice")
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ORBISEND_LOOPBACK="1")

    def receiver(self):
        command = [self.cli, "--home", self.bob_home, "--name", "Bob", "--loopback", "--port", str(self.port),
                   "--timeout", "600", "receive", "--accept-peers", "--yes", "--items", "1"]
        if self.pin:
            command = ["taskset", "-c", "0"] + command
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        time.sleep(0.5)
        return process

    def sender(self, item):
        command = [self.cli, "--home", self.alice_home, "--name", "Alice", "--loopback",
                   "--peer", "127.0.0.1:%d" % self.port, "--timeout", "600", "send", "--yes", item]
        if self.pin:
            command = ["taskset", "-c", "1"] + command
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env, text=True)

    def prefix_bytes(self):
        folder = os.path.join(self.bob_home, "Library", "Partial")
        if not os.path.isdir(folder):
            return 0
        return max((os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)
                    if name.endswith(".part")), default=0)

    def clear_pictures(self):
        shutil.rmtree(os.path.join(self.bob_home, "Pictures"), ignore_errors=True)

    def timed_send(self, item):
        bob = self.receiver()
        start = time.monotonic()
        alice = self.sender(item)
        output, _ = alice.communicate(timeout=600)
        elapsed = time.monotonic() - start
        bob.wait(timeout=60)
        if alice.returncode != 0 or bob.returncode != 0:
            raise SystemExit("send failed (%s/%s):\n%s" % (alice.returncode, bob.returncode, output))
        return elapsed, output

    def cut_at(self, item, fraction, size):
        bob = self.receiver()
        alice = self.sender(item)
        while self.prefix_bytes() < fraction * size and bob.poll() is None:
            time.sleep(0.001)
        bob.kill()
        bob.wait()
        alice.communicate(timeout=120)
        return self.prefix_bytes()


def digest_seconds(path):
    digest = hashlib.sha256()
    buffer = bytearray(1 << 20)
    view = memoryview(buffer)
    start = time.monotonic()
    with open(path, "rb", buffering=0) as source:
        while True:
            count = source.readinto(buffer)
            if not count:
                break
            digest.update(view[:count])
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--baseline-cli")
    parser.add_argument("--pin", action="store_true")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="orbisend-resume-") as work:
        item = os.path.join(work, "big.mp4")
        make_item(item, options.mib)
        size = os.path.getsize(item)
        tiny = os.path.join(work, "tiny.mp4")
        with open(tiny, "wb") as out:
            out.write(MP4_START)
        pair = Pair(os.path.abspath(options.cli), work, options.pin)
        baseline = Pair(os.path.abspath(options.baseline_cli), os.path.join(work, "baseline"), options.pin) \
            if options.baseline_cli else None
        wholes, resumed, ratios, kept, connections, baselines = [], [], [], [], [], []
        for run in range(options.runs):
            connection, _ = pair.timed_send(tiny)
            pair.clear_pictures()
            connections.append(connection)
            if baseline:
                baselines.append(baseline.timed_send(item)[0])
                baseline.clear_pictures()
            whole, _ = pair.timed_send(item)
            pair.clear_pictures()
            kept.append(pair.cut_at(item, 0.9, size))
            again, output = pair.timed_send(item)
            if "resuming at" not in output:
                raise SystemExit("the send after the cut did not resume:\n" + output)
            pair.clear_pictures()
            wholes.append(whole)
            resumed.append(again)
            ratios.append((again - connection) / (whole - connection))
            print("run %d: connection %.2f s, whole %.2f s, cut at %.1f %%, resumed %.2f s (%.3f)%s"
                  % (run + 1, connection, whole, 100.0 * kept[-1] / size, again, ratios[-1],
                     ", baseline whole %.2f s" % baselines[-1] if baselines else ""), flush=True)
        hashing = statistics.median(digest_seconds(item) for _ in range(3))
        print("item: %d MiB" % options.mib)
        print("connection:   median %.2f s" % statistics.median(connections))
        print("whole send:   median %.2f s" % statistics.median(wholes))
        print("resumed send: median %.2f s (from a median %.1f %% kept)"
              % (statistics.median(resumed), 100.0 * statistics.median(kept) / size))
        print("ratio:        median %.3f" % statistics.median(ratios))
        print("digest:       %.2f s for the item (%.1f %% of the median whole send)"
              % (hashing, 100.0 * hashing / statistics.median(wholes)))
        if baselines:
            print("baseline:     median whole send %.2f s; this build %+.1f %%"
                  % (statistics.median(baselines),
                     100.0 * (statistics.median(wholes) / statistics.median(baselines) - 1.0)))


if __name__ == "__main__":
    main()
