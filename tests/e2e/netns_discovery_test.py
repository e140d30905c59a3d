#!/usr/bin/env python3
"""Discovery as on two real machines: orbisend-cli processes in network namespaces of their own,
joined by veth pairs, started with NO transport option (ORBISEND_LOOPBACK is cleared inside the
namespaces only), find each other by multicast and move files.

Topology: namespaces A and B share one link (10.71.1.0/24); C shares another link with B
(10.71.2.0/24), so A and C are never on one link. Every name carries this process's id; the
namespaces (and with them their interfaces) are deleted on the way out, also after a failure,
and ones left by a killed run are deleted on the next. Needs root and `ip netns`; skipped (exit
77) where they cannot be had. The deaf case needs `nft`.

  netns_discovery_test.py --cli build/main/orbisend-cli CASE [--runs N]
"""
import argparse
import atexit
import filecmp
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import png  # noqa: E402

SKIP = 77
PREFIX = "orbt"  # with the pid: orbt1234a, orbt1234ab, ...
TAG = "%s%d" % (PREFIX, os.getpid())
# As the receiver's address book writes them, so that what arrives can be compared line for line.
CONTACTS = ("BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Orbisend//Contacts//EN\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
            "TEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Orbisend//Contacts//EN\r\nN:Roe;Rick;;;\r\nFN:Rick Roe\r\n"
            "EMAIL;TYPE=INTERNET,OTHER:rick@example.org\r\nEND:VCARD\r\n")


def cards(text):
    """The vCards of a text, each as its lines, whatever the line ends; without the UID the
    receiving address book gives each person."""
    return sorted(tuple(line for line in card.strip().splitlines() if not line.startswith("UID:"))
                  for card in text.replace("\r\n", "\n").split("END:VCARD") if card.strip())


def expect(condition, message, *logs):
    if not condition:
        for log in logs:
            print(log)
        raise SystemExit("FAILED: " + message)


def run(*command, check=True):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=check)


class Network:
    """Namespaces and links made for this run; gone when it ends."""

    def __init__(self):
        self.namespaces = []
        atexit.register(self.close)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, lambda *_: sys.exit(1))

    @staticmethod
    def remove_stale():
        """Namespaces of earlier runs whose process is gone (killed by a time-out, say)."""
        listing = run("ip", "netns", "list", check=False).stdout
        for name, pid in re.findall(r"^(%s(\d+)[a-z]+)" % PREFIX, listing, re.M):
            if not os.path.exists("/proc/%s" % pid):
                run("ip", "netns", "delete", name, check=False)

    def namespace(self, letter):
        name = TAG + letter
        run("ip", "netns", "add", name)
        self.namespaces.append(name)
        run("ip", "-n", name, "link", "set", "lo", "up")
        return name

    def link(self, first, second, first_address, second_address):
        """A veth pair between two namespaces, addressed and up."""
        first_if, second_if = first[-1:] + second[-1:], second[-1:] + first[-1:]
        first_if, second_if = TAG + first_if, TAG + second_if
        run("ip", "link", "add", first_if, "netns", first, "type", "veth", "peer", "name", second_if, "netns", second)
        for namespace, interface, address in ((first, first_if, first_address), (second, second_if, second_address)):
            if address:
                run("ip", "-n", namespace, "addr", "add", address, "dev", interface)
            run("ip", "-n", namespace, "link", "set", interface, "up")
        return first_if, second_if

    def close(self):
        for name in self.namespaces:
            run("ip", "netns", "delete", name, check=False)
        self.namespaces = []


def usable():
    if os.geteuid() != 0:
        return "not root"
    if shutil.which("ip") is None:
        return "no ip command (iproute2)"
    probe = TAG + "probe"
    made = run("ip", "netns", "add", probe, check=False)
    if made.returncode != 0:
        return "ip netns add failed: " + made.stdout.strip()
    run("ip", "netns", "delete", probe, check=False)
    return None


class Device:
    """An orbisend-cli home in a namespace."""

    def __init__(self, cli, work, namespace, name):
        self.cli = cli
        self.namespace = namespace
        self.name = name
        self.home = os.path.join(work, name.lower())

    def command(self, *arguments):
        # Inside the namespace only, the loopback guard is lifted: nothing here can reach a real
        # interface, and this is the path a user takes, with no transport option at all.
        return ["ip", "netns", "exec", self.namespace, "env", "-u", "ORBISEND_LOOPBACK", "QT_QPA_PLATFORM=offscreen",
                self.cli, "--home", self.home, "--name", self.name, *arguments]

    def start(self, *arguments):
        return subprocess.Popen(self.command(*arguments), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def run(self, *arguments, timeout=60):
        return subprocess.run(self.command(*arguments), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=timeout)

    def log(self):
        path = os.path.join(self.home, "Library", "Logs", "orbisend.log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def pictures(self):
        folder = os.path.join(self.home, "Pictures")
        if not os.path.isdir(folder):
            return []
        return sorted(os.path.join(folder, name) for name in os.listdir(folder)
                      if os.path.isfile(os.path.join(folder, name)) and not name.startswith("."))


def finish(process, timeout):
    try:
        out, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        out, _ = process.communicate()
    return out


def listed(output):
    """Names in a `peers` listing."""
    return [line.split("\t")[0] for line in output.splitlines() if line.count("\t") >= 3]


def time_to_list_each_other(first, second, limit):
    """Starts both at once, each waiting for the other; seconds until both have listed it."""
    started = time.monotonic()
    processes = [first.start("peers", "--wait", str(limit), "--until", second.name),
                 second.start("peers", "--wait", str(limit), "--until", first.name)]
    ends = []
    outputs = []
    for process in processes:
        outputs.append(finish(process, limit + 30))
        ends.append(time.monotonic() - started)
    found = all(process.returncode == 0 for process in processes)
    return (max(ends) if found else None), outputs


def two_on_one_link(network, cli, work):
    a, b = network.namespace("a"), network.namespace("b")
    network.link(a, b, "10.71.1.1/24", "10.71.1.2/24")
    return Device(cli, work, a, "Anna"), Device(cli, work, b, "Bob")


def case_transfer(network, cli, work):
    anna, bob = two_on_one_link(network, cli, work)
    photo = os.path.join(work, "photo.png")
    png(photo, 320, 240, 1)
    clip = os.path.join(work, "clip.mp4")
    if shutil.which("ffmpeg") is None:
        print("ffmpeg is not installed; skipping")
        sys.exit(SKIP)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10",
                    "-t", "1", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", clip], check=True)
    card = os.path.join(work, "people.vcf")
    with open(card, "w", newline="") as out:
        out.write(CONTACTS)

    receiver = bob.start("--timeout", "60", "receive", "--accept-peers", "--yes", "--lists", "2")
    media = anna.run("--timeout", "30", "send", "--to", "Bob", "--yes", photo, clip)
    expect(media.returncode == 0, "sending the photo and the video failed", media.stdout, bob.log())
    people = anna.run("--timeout", "30", "send", "--to", "Bob", "--yes", card)
    expect(people.returncode == 0, "sending the contacts failed", people.stdout, bob.log())
    out = finish(receiver, 60)
    expect(receiver.returncode == 0, "receiver exit %s" % receiver.returncode, out, bob.log())
    stored = bob.pictures()
    expect(len(stored) == 2, "stored %d pictures, sent 2" % len(stored), out)
    for original in (photo, clip):
        expect(any(filecmp.cmp(original, copy, shallow=False) for copy in stored),
               "%s arrived changed or not at all (stored: %s)" % (original, stored))
    book = bob.run("contacts", "export").stdout
    expect(cards(book) == cards(CONTACTS), "the contacts arrived changed", book)
    print("photo, video and contacts moved between two namespaces found by multicast")


def case_isolation(network, cli, work):
    anna, bob = two_on_one_link(network, cli, work)
    c = network.namespace("c")
    network.link(bob.namespace, c, "10.71.2.1/24", "10.71.2.2/24")
    carl = Device(cli, work, c, "Carl")
    # Bob stays available throughout; a second instance on his machine (on another port, as
    # 47211 is his) lists what is in reach of both links while the others still run.
    receiver = bob.start("--timeout", "30", "receive", "--accept-peers")
    second = Device(cli, work, bob.namespace, "Bob2")
    try:
        processes = {device.name: device.start("peers", "--wait", wait)
                     for device, wait in ((anna, "4"), (carl, "4"), (second, "2.5"))}
        outputs = {name: finish(process, 30) for name, process in processes.items()}
    finally:
        receiver.kill()
        receiver.communicate()
    seen = {name: listed(output) for name, output in outputs.items()}
    expect("Bob" in seen["Anna"] and "Carl" not in seen["Anna"], "Anna must see Bob, not Carl: %s" % seen["Anna"])
    expect("Bob" in seen["Carl"] and "Anna" not in seen["Carl"], "Carl must see Bob, not Anna: %s" % seen["Carl"])
    expect({"Anna", "Bob", "Carl"} <= set(seen["Bob2"]), "Bob's machine is on both links: %s" % seen["Bob2"])
    expect("port 47211 is taken" in second.log() + bob.log(), "one of the two on Bob's machine must say it moved",
           second.log(), bob.log())
    print("a namespace on another link is not seen:", seen)


def case_late_interface(network, cli, work):
    a, b = network.namespace("a"), network.namespace("b")
    anna, bob = Device(cli, work, a, "Anna"), Device(cli, work, b, "Bob")
    processes = [anna.start("peers", "--wait", "15", "--until", "Bob"),
                 bob.start("peers", "--wait", "15", "--until", "Anna")]
    time.sleep(2)  # both are running with no interface but loopback
    added = time.monotonic()
    network.link(a, b, "10.71.1.1/24", "10.71.1.2/24")
    outputs = [finish(process, 40) for process in processes]
    took = time.monotonic() - added
    expect(all(process.returncode == 0 for process in processes), "a link added after start was not used",
           *outputs, anna.log(), bob.log())
    expect(took <= 5, "found each other %.1f s after the link came, more than 5 s" % took)
    print("found each other %.2f s after the link was added" % took)


def case_address_change(network, cli, work):
    anna, bob = two_on_one_link(network, cli, work)
    interface = TAG + "ba"
    receiver = bob.start("--timeout", "60", "receive", "--accept-peers", "--yes", "--items", "1")
    watcher = anna.start("peers", "--wait", "10")
    first = anna.run("peers", "--wait", "5", "--until", "Bob")
    expect(first.returncode == 0 and "10.71.1.2:" in first.stdout, "Bob not found at first", first.stdout)
    # In this order: deleting a primary address takes the secondary ones of its subnet with it.
    run("ip", "-n", bob.namespace, "addr", "del", "10.71.1.2/24", "dev", interface)
    run("ip", "-n", bob.namespace, "addr", "add", "10.71.1.22/24", "dev", interface)
    changed = time.monotonic()
    watched = finish(watcher, 30)
    expect("Bob" in listed(watched) and "10.71.1.22:" in watched,
           "the running session did not re-find Bob at his new address", watched, bob.log())
    photo = os.path.join(work, "moved.png")
    png(photo, 100, 80, 3)
    sent = anna.run("--timeout", "30", "send", "--to", "Bob", "--yes", photo)
    out = finish(receiver, 60)
    expect(sent.returncode == 0 and receiver.returncode == 0, "no transfer after the address changed",
           sent.stdout, out, bob.log())
    expect(filecmp.cmp(photo, bob.pictures()[0], shallow=False), "the photo arrived changed")
    expect("10.71.1.22" in bob.log(), "Bob's session did not notice its new address", bob.log())
    print("the running session re-found Bob at his new address, and a photo went there; %.1f s in all" %
          (time.monotonic() - changed))


def deafen(namespace):
    """Drops what leaves this namespace for the multicast groups: its peers never hear its beacons."""
    if shutil.which("nft") is None:
        print("nft is not installed (scripts/setup installs nftables); skipping")
        sys.exit(SKIP)
    rules = ("table inet deaf {\n chain out {\n  type filter hook output priority 0;\n"
             "  ip daddr 239.0.0.0/8 counter drop\n  ip6 daddr ff02::6f72:6269 counter drop\n }\n}\n")
    made = subprocess.run(["ip", "netns", "exec", namespace, "nft", "-f", "-"], input=rules, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        print("nft cannot filter here (%s); skipping" % made.stdout.strip())
        sys.exit(SKIP)


def measure(network, cli, work, runs, limit, deaf):
    anna, bob = two_on_one_link(network, cli, work)
    if deaf:
        deafen(anna.namespace)
    times = []
    for index in range(runs):
        # Fresh homes every start, as two new installations.
        anna.home = os.path.join(work, "anna%d" % index)
        bob.home = os.path.join(work, "bob%d" % index)
        took, outputs = time_to_list_each_other(anna, bob, 8)
        expect(took is not None, "start %d: they never listed each other" % index, *outputs, anna.log(), bob.log())
        times.append(took)
    if deaf:
        # The rule did drop Anna's beacons: what found them was Bob's multicast and her answers.
        counters = run("ip", "netns", "exec", anna.namespace, "nft", "list", "table", "inet", "deaf").stdout
        dropped = sum(int(count) for count in re.findall(r"counter packets (\d+)", counters))
        expect(dropped >= runs, "the filter dropped %d beacons, fewer than one a start" % dropped, counters)
    median = statistics.median(times)
    print("time to list each other%s over %d starts: median %.2f s, min %.2f s, max %.2f s (%s)" %
          (" with one direction of multicast dropped" if deaf else "", runs, median, min(times), max(times),
           ", ".join("%.2f" % t for t in times)))
    expect(median <= limit, "median %.2f s is over %.1f s" % (median, limit))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("case", choices=["transfer", "isolation", "late_interface", "address_change", "timing", "deaf"])
    options = parser.parse_args()
    why = usable()
    if why:
        print("network namespaces cannot be used here (%s); skipping" % why)
        return SKIP
    Network.remove_stale()
    network = Network()
    with tempfile.TemporaryDirectory(prefix="orbisend-netns-") as work:
        try:
            if options.case == "timing":
                measure(network, options.cli, work, options.runs, 3.0, deaf=False)
            elif options.case == "deaf":
                measure(network, options.cli, work, options.runs, 5.0, deaf=True)
            else:
                globals()["case_" + options.case](network, options.cli, work)
        finally:
            network.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
