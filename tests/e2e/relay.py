"""A relay between a sender and a receiver on loopback, standing where an attacker on the network
would: the sender's --peer address points at it, and it rewrites the port in the beacons it passes
on, so that the links of both sides go through it too.

  passing       copies the link's bytes both ways and keeps what it saw (a capture)
  terminating   ends TLS itself with a certificate of its own on both sides, and asks the receiver
                to connect in the sender's name (a man in the middle)
"""
import socket
import ssl
import struct
import threading

BEACON_MAGIC = b"ORBB"
PORT_OFFSET = 7  # magic, version, kind, then the port


def read_text(data, offset):
    length = struct.unpack_from(">H", data, offset)[0]
    start = offset + 2
    return data[start:start + length], start + length


def beacon_fields(data):
    """(session identifier, peer identifier, display name) of a beacon."""
    session, offset = read_text(data, PORT_OFFSET + 2)
    peer, offset = read_text(data, offset)
    name, _ = read_text(data, offset)
    return session, peer, name


def frame(kind, payload=b""):
    return struct.pack(">IB", len(payload), kind) + payload


def hello_frame(session, peer, name):
    def text(value):
        return struct.pack(">H", len(value)) + value
    return frame(1, b"ORBL" + struct.pack(">H", 2) + text(session) + text(peer) + text(name))


CONNECT_REQUEST = 2


class Relay:
    def __init__(self, receiver_port, identity_pem=None):
        """receiver_port: where the receiver listens. identity_pem: a certificate and key to end TLS
        with (terminating); none to pass bytes as they are."""
        self.receiver_port = receiver_port
        self.identity_pem = identity_pem
        self.captured = bytearray()
        self.links = 0
        self.sender_beacon = None
        self._sender_address = None
        self._sender_port = None
        self._lock = threading.Lock()
        self._running = True
        # front stands for the receiver towards the sender, back for the sender towards the receiver.
        self.front_udp, self.front_tcp, self.front_port = self._listen()
        self.back_udp, self.back_tcp, self.back_port = self._listen()
        self._threads = [threading.Thread(target=self._beacons, daemon=True),
                         threading.Thread(target=self._accept, args=(self.front_tcp,), daemon=True)]
        for thread in self._threads:
            thread.start()

    @staticmethod
    def _listen():
        for _ in range(50):
            tcp = socket.socket()
            tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                udp.bind(("127.0.0.1", port))
            except OSError:
                tcp.close()
                udp.close()
                continue
            tcp.listen(8)
            tcp.settimeout(0.2)
            udp.settimeout(0.2)
            return udp, tcp, port
        raise RuntimeError("no free port pair")

    def close(self):
        self._running = False
        for thread in self._threads:
            thread.join(timeout=2)
        for sock in (self.front_udp, self.front_tcp, self.back_udp, self.back_tcp):
            sock.close()

    def _beacons(self):
        while self._running:
            for sock in (self.front_udp, self.back_udp):
                try:
                    data, address = sock.recvfrom(2048)
                except socket.timeout:
                    continue
                except OSError:
                    return
                if not data.startswith(BEACON_MAGIC) or len(data) < PORT_OFFSET + 2:
                    continue
                if sock is self.front_udp:  # from the sender, on to the receiver
                    with self._lock:
                        self._sender_address = address
                        self._sender_port = struct.unpack_from(">H", data, PORT_OFFSET)[0]
                        self.sender_beacon = data
                    out = data[:PORT_OFFSET] + struct.pack(">H", self.back_port) + data[PORT_OFFSET + 2:]
                    self.back_udp.sendto(out, ("127.0.0.1", self.receiver_port))
                elif self._sender_address:  # from the receiver, back to the sender
                    out = data[:PORT_OFFSET] + struct.pack(">H", self.front_port) + data[PORT_OFFSET + 2:]
                    self.front_udp.sendto(out, self._sender_address)

    def _accept(self, listener):
        while self._running:
            try:
                client, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.links += 1
            target = self._terminate if self.identity_pem else self._pass
            threading.Thread(target=target, args=(client,), daemon=True).start()

    def _pump(self, source, destination, close_destination=True):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                with self._lock:
                    self.captured += data
                destination.sendall(data)
        except OSError:
            pass
        for sock in (source, destination) if close_destination else (source,):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    @staticmethod
    def _drain(sock):
        try:
            while sock.recv(65536):
                pass
        except OSError:
            pass

    def _pass(self, client):
        server = socket.create_connection(("127.0.0.1", self.receiver_port))
        threading.Thread(target=self._pump, args=(server, client), daemon=True).start()
        self._pump(client, server)

    def _contexts(self):
        server_side = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server_side.minimum_version = ssl.TLSVersion.TLSv1_3
        server_side.load_cert_chain(self.identity_pem)
        client_side = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        client_side.minimum_version = ssl.TLSVersion.TLSv1_3
        client_side.check_hostname = False
        client_side.verify_mode = ssl.CERT_NONE
        client_side.load_cert_chain(self.identity_pem)
        return server_side, client_side

    def _terminate(self, client):
        """Ends the sender's TLS with our certificate and carries what it says, in clear inside, on
        a TLS link of our own to the receiver."""
        server_side, client_side = self._contexts()
        try:
            towards_sender = server_side.wrap_socket(client, server_side=True)
            towards_receiver = client_side.wrap_socket(
                socket.create_connection(("127.0.0.1", self.receiver_port), timeout=5))
        except (ssl.SSLError, OSError):
            return
        threading.Thread(target=self._pump, args=(towards_receiver, towards_sender), daemon=True).start()
        self._pump(towards_sender, towards_receiver)

    def impersonate(self):
        """Opens a link to the receiver with our certificate and asks to connect in the name (and
        peer identifier) of the sender, whose beacon we passed on. Returns once the receiver closed
        the link, or after the time-out."""
        with self._lock:
            beacon = self.sender_beacon
        if beacon is None:
            raise RuntimeError("no beacon of the sender seen yet")
        _, client_side = self._contexts()
        try:
            link = client_side.wrap_socket(socket.create_connection(("127.0.0.1", self.receiver_port), timeout=10))
            link.sendall(hello_frame(*beacon_fields(beacon)) + frame(CONNECT_REQUEST))
            self._drain(link)
        except (ssl.SSLError, OSError):
            pass
