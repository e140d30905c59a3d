#!/usr/bin/env python3
"""A local stand-in for the social network's Graph API, login and token endpoints, for tests,
benchmarks and demos. It serves one user, "me", whose albums are the folders of a directory of
pictures, and it can misbehave on request.

  tests/support/graph_server.py [--port 0] [--photos DIR] [--app-id ID] [--fault NAME[=VALUE]]...

Prints "listening on http://127.0.0.1:PORT/" once it accepts requests. Only 127.0.0.1.

Photos: every folder of DIR is an album (files directly in DIR form the album "Photos"); every
file in it is a photo, served with ETag, Last-Modified and byte ranges at
/media/ALBUM/FILE?size=original|normal|thumbnail. JPEGs are scaled with vipsthumbnail when it is
installed; other files are served as they are in every size. Without --photos the JPEGs shipped
in resources/ are the albums.

Graph API (token as access_token=... or "Authorization: Bearer"):
  GET  /me, /me/permissions, /me/albums?limit&offset, /ALBUM_ID/photos?limit&offset,
       /ALBUM_ID/picture?type=thumbnail (a redirect to the cover)
  POST /me/feed (message, link), /me/photos (multipart "source" and "message")
Login (authorization code with PKCE, RFC 7636; any loopback redirect, RFC 8252):
  GET  /dialog/oauth?client_id&redirect_uri&state&scope&response_type=code
                     &code_challenge&code_challenge_method=S256
  POST /oauth/access_token (grant_type=authorization_code, code, redirect_uri, client_id,
                            code_verifier)

Faults, from --fault or GET /_control/fault?name=NAME&value=VALUE[&count=N] (name=none clears
all); media faults apply to /media only, each to the next N answers when count is given:
  ignore-range          answer a Range request with 200 and the whole file
  wrong-content-range   answer 206 for a range that starts one byte off, and say so
  cut=BYTES             close the connection after BYTES bytes of the body
  status=CODE           answer CODE (500 by default) instead of the file
  slow=BYTES_PER_SECOND send the body at that rate
  stall=SECONDS         stop for SECONDS in the middle of the body
  hold=FILE             hold back every answer for FILE's original size until this fault is
                        cleared (at most 60 s); other files and sizes go on as usual
  change                the next answer sees a new version of the file (new bytes and ETag)
  revoke                every token is revoked (Graph answers with OAuthException 190)
  deny-login            the login dialog redirects with error=access_denied

Control (for tests): GET /_control/log (requests as JSON; ?clear=1 empties it),
/_control/posts, /_control/content/ALBUM/FILE (the bytes now served), /_control/fault.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from email.utils import formatdate

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
USER = {"id": "100001", "name": "Orbi Tester"}
MEDIA_FAULTS = ("ignore-range", "wrong-content-range", "cut", "status", "slow", "stall", "change")
TOKEN_LIFETIME = 60 * 24 * 3600


def jpeg_size(path):
    """(width, height) from a JPEG's frame header, (0, 0) for anything else."""
    try:
        with open(path, "rb") as f:
            data = f.read(1 << 20)
    except OSError:
        return 0, 0
    if data[:2] != b"\xff\xd8":
        return 0, 0
    at = 2
    while at + 9 < len(data):
        if data[at] != 0xFF:
            return 0, 0
        marker = data[at + 1]
        length = int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2) and at + 9 <= len(data):
            return int.from_bytes(data[at + 7:at + 9], "big"), int.from_bytes(data[at + 5:at + 7], "big")
        at += 2 + length
    return 0, 0


class Photo:
    def __init__(self, photo_id, album, path):
        self.id = photo_id
        self.album = album
        self.path = path
        self.name = os.path.basename(path)
        self.version = 0
        self.mtime = int(os.path.getmtime(path))
        self.width, self.height = jpeg_size(path)
        self.scaled = {}


class Album:
    def __init__(self, album_id, name, folder):
        self.id = album_id
        self.name = name
        self.folder = folder
        self.photos = []


class Store:
    """Albums and photos, tokens and codes, faults and the request log, behind one lock."""

    def __init__(self, photos, app_id):
        self.lock = threading.Lock()
        self.app_id = app_id
        self.albums = []
        self.photos = {}
        self.codes = {}
        self.tokens = {}
        self.faults = {}
        self.log = []
        self.posts = []
        self.scaled_dir = tempfile.mkdtemp(prefix="graph-server-")
        self.load(photos)

    def load(self, photos):
        groups = []
        if photos:
            loose = sorted(f for f in os.listdir(photos) if os.path.isfile(os.path.join(photos, f)))
            if loose:
                groups.append(("Photos", photos, loose))
            for name in sorted(os.listdir(photos)):
                folder = os.path.join(photos, name)
                if os.path.isdir(folder):
                    groups.append((name, folder, sorted(f for f in os.listdir(folder)
                                                        if os.path.isfile(os.path.join(folder, f)))))
        else:
            resources = os.path.join(ROOT, "resources")
            jpegs = sorted(f for f in os.listdir(resources) if f.endswith(".jpg"))
            groups.append(("Backgrounds", resources, [f for f in jpegs if f.startswith("bkg")]))
            groups.append(("Loading screens", resources, [f for f in jpegs if f.startswith("load")]))
        photo_number = 2000
        for number, (name, folder, files) in enumerate(groups):
            album = Album(str(1001 + number), name, folder)
            for file in files:
                photo_number += 1
                photo = Photo(str(photo_number), album, os.path.join(folder, file))
                album.photos.append(photo)
                self.photos[(name, file)] = photo
            self.albums.append(album)

    def album(self, album_id):
        return next((a for a in self.albums if a.id == album_id), None)

    def take_fault(self, name):
        """The fault's value if it applies to this answer (counting it down), else None."""
        fault = self.faults.get(name)
        if fault is None:
            return None
        if fault["count"] is not None:
            fault["count"] -= 1
            if fault["count"] <= 0:
                del self.faults[name]
        return fault["value"]

    def set_fault(self, name, value, count):
        if name == "none":
            self.faults.clear()
            return
        self.faults[name] = {"value": value, "count": count}

    def source(self, photo, size):
        """The file a photo is served from at a size, and the byte its current version is XORed
        with (0 for the original version)."""
        path = photo.path
        if size in ("normal", "thumbnail") and photo.width:
            path = self.scaled_file(photo, size)
        return path, ((photo.version * 0x5A) & 0xFF or 0x5A) if photo.version else 0

    def content(self, photo, size):
        path, key = self.source(photo, size)
        with open(path, "rb") as f:
            data = f.read()
        return data.translate(bytes(b ^ key for b in range(256))) if key else data

    def scaled_file(self, photo, size):
        if size in photo.scaled:
            return photo.scaled[size]
        pixels = {"normal": 720, "thumbnail": 130}[size]
        target = os.path.join(self.scaled_dir, "%s-%s.jpg" % (photo.id, size))
        tool = shutil.which("vipsthumbnail")
        made = False
        if tool:
            made = subprocess.run([tool, photo.path, "--size", str(pixels), "-o", target],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        photo.scaled[size] = target if made and os.path.exists(target) else photo.path
        return photo.scaled[size]


def base64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "GraphServer/1.0"
    # Headers and body go out in separate writes: with Nagle's algorithm the body waits for the
    # client's delayed acknowledgement, 40 ms an answer on a kept-alive connection.
    disable_nagle_algorithm = True

    @property
    def store(self):
        return self.server.store

    def log_message(self, format, *args):
        pass

    # ---- plumbing ----------------------------------------------------------------------------

    def record(self, status):
        if self.path.startswith("/_control/"):
            return
        with self.store.lock:
            self.store.log.append({"method": self.command, "path": self.path, "status": status,
                                   "range": self.headers.get("Range"), "if_range": self.headers.get("If-Range")})

    def send_body(self, status, body, content_type="application/json", headers=()):
        self.record(status)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, value, status=200):
        self.send_body(status, json.dumps(value).encode())

    def graph_error(self, status, code, message, kind="OAuthException"):
        self.send_json({"error": {"message": message, "type": kind, "code": code}}, status)

    def redirect(self, location):
        self.record(302)
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 64 << 20:
            raise ValueError("body too large")
        return self.rfile.read(length) if length else b""

    def form(self, body):
        kind = self.headers.get("Content-Type", "")
        if kind.startswith("multipart/form-data"):
            return self.multipart(body, kind)
        return {k: v[-1] for k, v in urllib.parse.parse_qs(body.decode(errors="replace"),
                                                             keep_blank_values=True).items()}

    @staticmethod
    def multipart(body, kind):
        boundary = kind.split("boundary=", 1)[1].strip().strip('"').encode()
        fields = {}
        for part in body.split(b"--" + boundary):
            if b"\r\n\r\n" not in part:
                continue
            head, _, content = part.partition(b"\r\n\r\n")
            content = content[:-2] if content.endswith(b"\r\n") else content
            name = None
            for line in head.decode(errors="replace").split("\r\n"):
                if line.lower().startswith("content-disposition"):
                    for item in line.split(";"):
                        item = item.strip()
                        if item.startswith("name="):
                            name = item[5:].strip('"')
            if name:
                fields[name] = content if name == "source" else content.decode(errors="replace")
        return fields

    def token(self, query):
        auth = self.headers.get("Authorization", "")
        if auth.lower().startswith("bearer "):
            return auth[7:].strip()
        return query.get("access_token")

    # ---- dispatch ----------------------------------------------------------------------------

    def do_GET(self):
        self.dispatch(b"")

    def do_POST(self):
        try:
            body = self.read_body()
        except ValueError:
            self.close_connection = True
            self.send_body(413, b"too large", "text/plain")
            return
        self.dispatch(body)

    def dispatch(self, body):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        parts = [urllib.parse.unquote(p) for p in url.path.split("/") if p]
        try:
            if parts[:1] == ["_control"]:
                return self.control(parts[1:], query)
            if parts[:1] == ["media"] and len(parts) == 3 and self.command == "GET":
                return self.media(parts[1], parts[2], query.get("size", "original"))
            if parts == ["dialog", "oauth"]:
                return self.authorize(query)
            if parts == ["oauth", "access_token"]:
                return self.exchange(self.form(body) if self.command == "POST" else query)
            return self.graph(parts, query, body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        except Exception as error:  # a bug here must not leave a client waiting
            print("graph server: %s %s: %r" % (self.command, self.path, error), file=sys.stderr, flush=True)
            self.close_connection = True
            try:
                self.send_body(500, b"internal error", "text/plain")
            except OSError:
                pass

    # ---- login -------------------------------------------------------------------------------

    def authorize(self, query):
        store = self.store
        redirect = query.get("redirect_uri", "")
        target = urllib.parse.urlsplit(redirect)
        if query.get("client_id") != store.app_id:
            return self.send_body(400, b"unknown client_id", "text/plain")
        if target.scheme != "http" or target.hostname not in ("127.0.0.1", "::1", "localhost"):
            return self.send_body(400, b"redirect_uri must be a loopback http address", "text/plain")
        if query.get("response_type") != "code" or query.get("code_challenge_method") != "S256" \
                or not query.get("code_challenge"):
            return self.send_body(400, b"authorization code with S256 PKCE required", "text/plain")
        state = query.get("state", "")
        with store.lock:
            denied = store.take_fault("deny-login") is not None
            if not denied:
                code = secrets.token_urlsafe(24)
                scopes = [s for s in query.get("scope", "").replace(" ", ",").split(",") if s]
                store.codes[code] = {"redirect": redirect, "challenge": query["code_challenge"],
                                     "scopes": scopes, "expires": time.time() + 600}
        separator = "&" if target.query else "?"
        if denied:
            params = {"error": "access_denied", "error_reason": "user_denied",
                      "error_description": "Permissions error", "state": state}
        else:
            params = {"code": code, "state": state}
        self.redirect(redirect + separator + urllib.parse.urlencode(params))

    def exchange(self, form):
        store = self.store
        with store.lock:
            grant = store.codes.pop(form.get("code", ""), None)
        if form.get("client_id") != store.app_id:
            return self.graph_error(400, 101, "Error validating application. Invalid application ID.")
        if grant is None or grant["expires"] < time.time():
            return self.graph_error(400, 100, "Invalid verification code format.")
        if form.get("redirect_uri") != grant["redirect"]:
            return self.graph_error(400, 100, "Error validating verification code. Please make sure your "
                                               "redirect_uri is identical to the one you used in the OAuth dialog "
                                               "request")
        verifier = form.get("code_verifier", "")
        if base64url(hashlib.sha256(verifier.encode()).digest()) != grant["challenge"]:
            return self.graph_error(400, 100, "Invalid code verifier.")
        token = secrets.token_urlsafe(32)
        with store.lock:
            store.tokens[token] = {"scopes": grant["scopes"], "expires": time.time() + TOKEN_LIFETIME}
        self.send_json({"access_token": token, "token_type": "bearer", "expires_in": TOKEN_LIFETIME})

    # ---- Graph API ---------------------------------------------------------------------------

    def session(self, query):
        """The token's grant, or None after an error answer was sent."""
        token = self.token(query)
        store = self.store
        with store.lock:
            revoked = "revoke" in store.faults
            grant = store.tokens.get(token or "")
        if not token:
            self.graph_error(400, 2500, "An active access token must be used to query information about the "
                                        "current user.")
            return None
        if revoked or grant is None or grant["expires"] < time.time():
            self.graph_error(400, 190, "Error validating access token: The session has been invalidated.")
            return None
        return grant

    def base(self):
        host, port = self.server.server_address[:2]
        return "http://%s:%d/" % (host, port)

    def photo_json(self, photo):
        base = self.base() + "media/%s/%s" % (urllib.parse.quote(photo.album.name), urllib.parse.quote(photo.name))
        def fitted(box):
            # vipsthumbnail fits a picture into a box of that many pixels a side.
            scale = min(1.0, box / max(photo.width, photo.height, 1))
            return round(photo.width * scale), round(photo.height * scale)
        images = [{"width": photo.width, "height": photo.height, "source": base + "?size=original"}]
        for size, box in (("normal", 720), ("thumbnail", 130)):
            width, height = fitted(box)
            images.append({"width": width, "height": height, "source": base + "?size=" + size})
        return {"id": photo.id, "name": os.path.splitext(photo.name)[0], "width": photo.width,
                "height": photo.height, "picture": base + "?size=thumbnail", "source": base + "?size=original",
                "images": images, "created_time": time.strftime("%Y-%m-%dT%H:%M:%S+0000", time.gmtime(photo.mtime)),
                "from": USER, "album": {"id": photo.album.id, "name": photo.album.name}}

    def album_json(self, album):
        value = {"id": album.id, "name": album.name, "count": len(album.photos), "type": "normal",
                 "from": USER, "link": self.base() + album.id}
        if album.photos:
            value["cover_photo"] = {"id": album.photos[0].id}
        return value

    def page(self, items, query, path):
        try:
            limit = max(1, min(int(query.get("limit", "25")), 500))
            offset = max(0, int(query.get("offset", "0")))
        except ValueError:
            return None
        data = items[offset:offset + limit]
        result = {"data": data, "paging": {}}
        if offset + limit < len(items):
            result["paging"]["next"] = self.base() + path + "?" + urllib.parse.urlencode(
                {"limit": limit, "offset": offset + limit})
        if offset > 0:
            result["paging"]["previous"] = self.base() + path + "?" + urllib.parse.urlencode(
                {"limit": limit, "offset": max(0, offset - limit)})
        return result

    def graph(self, parts, query, body):
        if parts and parts[0] == "v2.0":
            parts = parts[1:]
        form = self.form(body) if self.command == "POST" else {}
        if self.command == "POST":
            query = dict(query, **{k: v for k, v in form.items() if isinstance(v, str)})
        grant = self.session(query)
        if grant is None:
            return
        scopes = grant["scopes"]
        store = self.store
        if parts == ["me"] and self.command == "GET":
            return self.send_json(USER)
        if parts == ["me", "permissions"] and self.command == "GET":
            return self.send_json({"data": [{"permission": p, "status": "granted"}
                                            for p in ["public_profile"] + scopes]})
        if parts in (["me", "albums"], [USER["id"], "albums"]) and self.command == "GET":
            if "user_photos" not in scopes:
                return self.graph_error(403, 10, "(#10) Requires user_photos permission", "OAuthException")
            result = self.page([self.album_json(a) for a in store.albums], query, "me/albums")
            return self.send_json(result) if result else self.graph_error(400, 100, "(#100) Bad paging")
        if len(parts) == 2 and parts[1] == "photos" and self.command == "GET":
            album = store.album(parts[0])
            if album is None:
                return self.graph_error(404, 803, "(#803) Some of the aliases you requested do not exist")
            if "user_photos" not in scopes:
                return self.graph_error(403, 10, "(#10) Requires user_photos permission")
            result = self.page([self.photo_json(p) for p in album.photos], query, album.id + "/photos")
            return self.send_json(result) if result else self.graph_error(400, 100, "(#100) Bad paging")
        if len(parts) == 2 and parts[1] == "picture" and self.command == "GET":
            album = store.album(parts[0])
            if album is None or not album.photos:
                return self.graph_error(404, 803, "(#803) Some of the aliases you requested do not exist")
            size = "thumbnail" if query.get("type", "thumbnail") in ("thumbnail", "small") else "normal"
            cover = album.photos[0]
            return self.redirect(self.base() + "media/%s/%s?size=%s" % (
                urllib.parse.quote(album.name), urllib.parse.quote(cover.name), size))
        if parts in (["me", "feed"], ["me", "photos"]) and self.command == "POST":
            if "publish_actions" not in scopes:
                return self.graph_error(403, 200, "(#200) Requires extended permission: publish_actions")
            if parts[1] == "photos" and not isinstance(form.get("source"), bytes):
                return self.graph_error(400, 324, "(#324) Requires upload file")
            with store.lock:
                number = len(store.posts) + 1
                post = {"id": "%s_%d" % (USER["id"], number), "kind": parts[1],
                        "message": form.get("message", ""), "link": form.get("link", "")}
                if parts[1] == "photos":
                    post["bytes"] = len(form["source"])
                store.posts.append(post)
            answer = {"id": post["id"]}
            if parts[1] == "photos":
                answer = {"id": str(9000 + number), "post_id": post["id"]}
            return self.send_json(answer)
        return self.graph_error(400, 2500, "Unknown path components: /" + "/".join(parts))

    # ---- media with faults -------------------------------------------------------------------

    def media(self, album_name, file_name, size):
        store = self.store
        photo = store.photos.get((album_name, file_name))
        if photo is None:
            return self.send_body(404, b"no such photo", "text/plain")
        # Not counted like the others: it names its file and lasts until it is cleared.
        deadline = time.monotonic() + 60
        while size == "original" and time.monotonic() < deadline:
            with store.lock:
                held = store.faults.get("hold")
            if held is None or held["value"] != file_name:
                break
            time.sleep(0.05)
        with store.lock:
            if store.take_fault("change") is not None:
                photo.version += 1
            faults = {name: store.take_fault(name) for name in MEDIA_FAULTS if name != "change"}
        status = faults["status"]
        if status is not None:
            return self.send_body(int(status or 500), b"server error", "text/plain")
        path, key = store.source(photo, size)
        length = os.path.getsize(path)
        tag = '"%s-%s-v%d"' % (photo.id, size, photo.version)
        modified = formatdate(photo.mtime + photo.version, usegmt=True)
        headers = [("ETag", tag), ("Last-Modified", modified), ("Accept-Ranges", "bytes"),
                   ("Cache-Control", "no-cache")]
        start, end, status = 0, length, 200
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if wanted and if_range and if_range not in (tag, modified):
            wanted = None  # changed since: the whole new file
        if wanted and faults["ignore-range"] is None:
            parsed = self.parse_range(wanted, length)
            if parsed == "unsatisfiable":
                return self.send_body(416, b"", "text/plain", headers + [("Content-Range", "bytes */%d" % length)])
            if parsed:
                start, end = parsed
                status = 206
        if status == 206 and faults["wrong-content-range"] is not None:
            shifted = start - 1 if start > 0 else start + 1
            if shifted < end:
                start = shifted
        if status == 206:
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end - 1, length)))
        self.record(status)
        self.send_response(status)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Content-Length", str(end - start))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        with open(path, "rb") as f:
            self.send_part(f, start, end, key, faults)

    @staticmethod
    def parse_range(header, size):
        if not header.startswith("bytes=") or "," in header:
            return None
        first, _, last = header[6:].strip().partition("-")
        try:
            if first == "":
                count = int(last)
                return (max(0, size - count), size) if count > 0 and size > 0 else "unsatisfiable"
            begin = int(first)
            finish = min(int(last) + 1, size) if last else size
        except ValueError:
            return None
        if begin >= size:
            return "unsatisfiable"
        return (begin, finish) if finish > begin else None

    def send_part(self, f, start, end, key, faults):
        """Sends bytes start..end of f, XORed with key, as the faults shape it."""
        cut = faults["cut"]
        if cut is not None:
            end = min(end, start + int(cut))
        rate = float(faults["slow"]) if faults["slow"] else 0.0
        stall = float(faults["stall"]) if faults["stall"] else 0.0
        self.wfile.flush()
        if not rate and not stall and not key:
            if end > start:
                self.connection.sendfile(f, start, end - start)
        else:
            table = bytes(b ^ key for b in range(256)) if key else None
            piece = max(1, int(rate / 20)) if rate else 1 << 16
            middle = start + (end - start) // 2
            stalled = False
            f.seek(start)
            at = start
            while at < end:
                if stall and not stalled and at + piece > middle:
                    stalled = True
                    time.sleep(stall)
                data = f.read(min(piece, end - at))
                if not data:
                    break
                self.wfile.write(data.translate(table) if table else data)
                self.wfile.flush()
                at += len(data)
                if rate:
                    time.sleep(len(data) / rate)
        if cut is not None:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # ---- control -----------------------------------------------------------------------------

    def control(self, parts, query):
        store = self.store
        if parts == ["log"]:
            with store.lock:
                entries = list(store.log)
                if query.get("clear"):
                    store.log.clear()
            return self.send_json(entries)
        if parts == ["posts"]:
            with store.lock:
                return self.send_json(list(store.posts))
        if parts == ["fault"]:
            name = query.get("name", "")
            if name not in MEDIA_FAULTS + ("revoke", "deny-login", "hold", "none"):
                return self.send_body(400, b"unknown fault", "text/plain")
            count = int(query["count"]) if query.get("count") else None
            with store.lock:
                store.set_fault(name, query.get("value", ""), count)
            return self.send_json({"faults": sorted(store.faults)})
        if len(parts) == 3 and parts[0] == "content":
            photo = store.photos.get((parts[1], parts[2]))
            if photo is None:
                return self.send_body(404, b"no such photo", "text/plain")
            return self.send_body(200, store.content(photo, query.get("size", "original")),
                                  "application/octet-stream")
        return self.send_body(404, b"unknown control", "text/plain")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def parse_fault(text):
    name, _, value = text.partition("=")
    return name, value


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--photos", help="folder of albums (sub-folders) of pictures")
    parser.add_argument("--app-id", default="orbisend-test")
    parser.add_argument("--fault", action="append", default=[], help="NAME[=VALUE], repeatable")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="end when standard input closes (the test that started it is gone)")
    arguments = parser.parse_args()
    if arguments.exit_with_stdin:
        def watch():
            sys.stdin.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()

    store = Store(arguments.photos, arguments.app_id)
    for fault in arguments.fault:
        name, value = parse_fault(fault)
        store.set_fault(name, value, None)
    server = Server(("127.0.0.1", arguments.port), Handler)
    server.store = store
    print("listening on http://127.0.0.1:%d/ (app id %s, %d albums)" % (
        server.server_address[1], store.app_id, len(store.albums)), flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        shutil.rmtree(store.scaled_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
