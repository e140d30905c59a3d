"""What the tests that start orbisend processes share: a free loopback port and drawn pictures."""
import socket
import struct
import zlib


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def png(path, width, height, seed):
    """Writes an RGB PNG whose pixels depend on seed, so pictures of one size still differ."""
    rows = b"".join(b"\x00" + bytes(((x * 7 + y * 3 + seed) % 256) for x in range(width * 3)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def finish_pair(alice, bob, alice_timeout, bob_timeout):
    """Waits for both windows to end (Alice first), kills what is left, and returns their outputs
    and the failures their exit codes show."""
    try:
        alice_out, _ = alice.communicate(timeout=alice_timeout)
        bob_out, _ = bob.communicate(timeout=bob_timeout)
    finally:
        for process in (alice, bob):
            if process.poll() is None:
                process.kill()
    failures = []
    if alice.returncode != 0 or bob.returncode != 0:
        failures.append("exit codes %s (Alice) and %s (Bob)" % (alice.returncode, bob.returncode))
    return alice_out, bob_out, failures
