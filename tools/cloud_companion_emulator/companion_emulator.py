#!/usr/bin/env python3
"""A loopback stand-in for the companion web service, for tests only.

It speaks the device API that the application's cloud companion uses
(pairing, command list, acknowledgements, asset download and cut-out upload)
and knows nothing of the application's code. Tests drive it through a few
control calls under /control/ and read back what the device sent.

    python3 companion_emulator.py [--port 0] [--code CODE ...]

It listens on 127.0.0.1 only; the first line on standard output is
"PORT <number>". It runs until it is sent SIGTERM or SIGINT.

Control calls (JSON in, JSON out, no authorisation: loopback tests only):
  POST /control/codes      {"code": "..."}                adds a one-use pairing code
  POST /control/assets     {"mime", "name", "data" (base64), "sourceAssetId"?}
                           -> the asset record
  POST /control/commands   {"scene": {...}, "assets": [ids], "sceneId"?, "revision"?,
                            "sequence"?, "expiresIn"? (seconds), "commandId"?}
                           -> the command object as the device will see it
  POST /control/faults     {"revoked": true, ...}          sets fault switches
  POST /control/lease      {"seconds": N}                  lease length of later answers
  GET  /control/requests   every device request so far, oldest first
  GET  /control/state      devices, pending commands, acknowledgements, uploads
  POST /control/reset-log  forgets the request log

Fault switches (all off at start):
  revoked           every call with a device token answers 401
  expired           answers carry a lease that has already passed
  wrong_device      commands are addressed to another device
  scope_changed     the command list names another venue for this device
  stale_command     commands expire a minute before they are listed
  bad_digest        asset downloads have one byte changed
  oversized_asset   asset downloads carry more bytes than declared
  wrong_media_type  asset downloads are labelled application/octet-stream
  wrong_provenance  an uploaded cut-out comes back without its source asset
  ack_conflict      acknowledgements answer 409
  ack_unavailable   acknowledgements answer 503
  drop_writes       calls other than GET and HEAD are carried out, then the
                    connection closes without an answer
"""

import argparse
import base64
import datetime
import hashlib
import json
import secrets
import signal
import struct
import sys
import threading
import urllib.parse
import uuid
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SELF_TEST_CODE = "GLOWMARK-SELF-TEST"
FAULTS = (
    "revoked",
    "expired",
    "wrong_device",
    "scope_changed",
    "stale_command",
    "bad_digest",
    "oversized_asset",
    "wrong_media_type",
    "wrong_provenance",
    "ack_conflict",
    "ack_unavailable",
    "drop_writes",
)
MAX_BODY = 64 * 1024 * 1024


def iso(moment):
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def now():
    return datetime.datetime.now(datetime.timezone.utc)


def png_of(width, height, rgb):
    """A small opaque PNG of one colour, written without any library."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb) * width
    raw = row * height
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw))
        + chunk(b"IEND", b"")
    )


class Service:
    def __init__(self, codes):
        self.lock = threading.Lock()
        self.codes = set(codes)
        self.workspace_id = str(uuid.uuid4())
        self.venue_id = str(uuid.uuid4())
        self.workspace_name = "Emulated workspace"
        self.devices = {}  # token -> device record
        self.assets = {}  # id -> (record, bytes)
        self.commands = []  # pending command objects (before per-device addressing)
        self.acks = []
        self.uploads = []
        self.requests = []
        self.faults = {name: False for name in FAULTS}
        self.lease_seconds = 12 * 3600
        self.sequence = 0

    # -- helpers, called with the lock held --

    def lease(self):
        if self.faults["expired"]:
            return iso(now() - datetime.timedelta(hours=1))
        return iso(now() + datetime.timedelta(seconds=self.lease_seconds))

    def add_asset(self, mime, name, data, source=None):
        asset_id = str(uuid.uuid4())
        record = {
            "id": asset_id,
            "name": name,
            "mime": mime,
            "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest(),
        }
        if source:
            record["sourceAssetId"] = source
        self.assets[asset_id] = (record, data)
        return record

    def add_command(self, order):
        self.sequence = max(self.sequence + 1, int(order.get("sequence", 0)))
        command = {
            "schemaVersion": 1,
            "action": "PREPARE",
            "commandId": order.get("commandId") or str(uuid.uuid4()),
            "sceneId": order.get("sceneId") or str(uuid.uuid4()),
            "revision": int(order.get("revision", 1)),
            "sequence": int(order.get("sequence", self.sequence)),
            "expiresIn": float(order.get("expiresIn", 600)),
            "scene": order["scene"],
            "assets": list(order.get("assets", [])),
        }
        self.commands.append(command)
        return command

    def addressed(self, command, device):
        expiry = now() + datetime.timedelta(seconds=command["expiresIn"])
        if self.faults["stale_command"]:
            expiry = now() - datetime.timedelta(minutes=1)
        body = {key: value for key, value in command.items() if key not in ("expiresIn", "assets")}
        body["deviceId"] = str(uuid.uuid4()) if self.faults["wrong_device"] else device["id"]
        body["workspaceId"] = device["workspaceId"]
        body["venueId"] = device["venueId"]
        body["expiresAt"] = iso(expiry)
        body["assets"] = [self.assets[a][0] for a in command["assets"] if a in self.assets]
        return body

    def self_test_scene(self):
        """The scene staged for a device paired with the self-test code."""
        photo = self.add_asset("image/png", "self-test-photo.png", png_of(64, 48, (200, 40, 120)))
        scene = {
            "headline": "HAPPY BIRTHDAY",
            "name": "Self Test",
            "subtitle": "FROM THE COMPANION",
            "accent": "#E7B867",
            "textColor": "#FFFFFF",
            "background": "Midnight",
            "placement": "Centre",
            "font": "Elegant",
            "textScale": 1.0,
            "subjectScale": 0.9,
            "subjectX": 0,
            "useCutout": False,
            "isKaraoke": False,
            "imageAssetId": photo["id"],
        }
        self.add_command({"scene": scene, "assets": [photo["id"]]})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CompanionEmulator/1"

    def log_message(self, *args):
        pass

    @property
    def service(self):
        return self.server.service

    # -- plumbing --

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            return None
        return self.rfile.read(length) if length else b""

    def answer(self, status, body=b"", content_type="application/json", declared=None):
        if getattr(self, "drop", False):
            self.close_connection = True
            return
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if declared is None else declared))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def device(self):
        """The device whose token the request carries, or None."""
        header = self.headers.get("Authorization") or ""
        if not header.startswith("Bearer "):
            return None
        return self.service.devices.get(header[len("Bearer "):])

    def record(self, path, query, body, auth):
        entry = {
            "method": self.command,
            "path": path,
            "query": query,
            "auth": auth,
            "marker": self.headers.get("X-Tessaloom-Request"),
            "contentType": self.headers.get("Content-Type"),
            "size": len(body),
        }
        if (self.headers.get("Content-Type") or "").startswith("application/json"):
            try:
                entry["json"] = json.loads(body or b"null")
            except ValueError:
                entry["json"] = None
        self.service.requests.append(entry)

    def dispatch(self):
        self.drop = False
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        query = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        body = self.read_body()
        if body is None:
            return self.answer(413, {"error": "too large"})
        service = self.service
        with service.lock:
            if path.startswith("/control/"):
                return self.control(path, body)
            self.drop = (service.faults["drop_writes"] and self.command not in ("GET", "HEAD")
                         and path.startswith("/api/"))
            device = self.device()
            has_auth = "Authorization" in self.headers
            auth = "none" if not has_auth else ("valid" if device else "invalid")
            self.record(path, query, body, auth)
            if path == "/api/device/pair" and self.command == "POST":
                return self.pair(body)
            if not path.startswith("/api/device/"):
                return self.answer(404, {"error": "not found"})
            if device is None or service.faults["revoked"]:
                return self.answer(401, {"error": "revoked"})
            if self.command not in ("GET", "HEAD") and self.headers.get("X-Tessaloom-Request") != "1":
                return self.answer(400, {"error": "marker header missing"})
            if path == "/api/device/commands" and self.command == "GET":
                return self.commands(device)
            parts = path.split("/")
            if len(parts) == 6 and parts[3] == "commands" and parts[5] == "ack" and self.command == "POST":
                return self.acknowledge(device, parts[4], body)
            if len(parts) == 6 and parts[3] == "assets" and parts[5] == "content" and self.command == "GET":
                return self.download(parts[4])
            if path == "/api/device/assets" and self.command == "POST":
                return self.upload(dict(query), body)
            return self.answer(404, {"error": "not found"})

    do_GET = dispatch
    do_POST = dispatch
    do_HEAD = dispatch

    # -- the device API --

    def pair(self, body):
        service = self.service
        if self.headers.get("X-Tessaloom-Request") != "1":
            return self.answer(400, {"error": "marker header missing"})
        try:
            request = json.loads(body)
            code, name = request["code"], request["name"]
        except (ValueError, KeyError, TypeError):
            return self.answer(400, {"error": "bad request"})
        if not isinstance(code, str) or code not in service.codes:
            return self.answer(403, {"error": "unknown or used code"})
        service.codes.discard(code)
        device = {
            "id": str(uuid.uuid4()),
            "workspaceId": service.workspace_id,
            "workspaceName": service.workspace_name,
            "venueId": service.venue_id,
            "name": str(name)[:200],
        }
        token = secrets.token_urlsafe(32)
        service.devices[token] = device
        if code == SELF_TEST_CODE:
            service.self_test_scene()
        return self.answer(200, {"token": token, "device": device, "leaseExpiresAt": service.lease()})

    def commands(self, device):
        service = self.service
        listed = dict(device)
        if service.faults["scope_changed"]:
            listed["venueId"] = str(uuid.uuid4())
        commands = [service.addressed(command, device) for command in service.commands]
        return self.answer(200, {"commands": commands, "device": listed, "leaseExpiresAt": service.lease()})

    def acknowledge(self, device, command_id, body):
        service = self.service
        try:
            ack = json.loads(body)
        except ValueError:
            return self.answer(400, {"error": "bad request"})
        if service.faults["ack_unavailable"]:
            return self.answer(503, {"error": "unavailable"})
        if service.faults["ack_conflict"]:
            return self.answer(409, {"error": "conflict"})
        pending = [c for c in service.commands if c["commandId"] == command_id]
        service.acks.append({"commandId": command_id, "ack": ack, "device": device["id"]})
        if not pending:
            return self.answer(404, {"error": "unknown command"})
        service.commands = [c for c in service.commands if c["commandId"] != command_id]
        return self.answer(200, {"ok": True})

    def download(self, asset_id):
        service = self.service
        if asset_id not in service.assets:
            return self.answer(404, {"error": "unknown asset"})
        record, data = service.assets[asset_id]
        if service.faults["bad_digest"] and data:
            data = bytes([data[0] ^ 0xFF]) + data[1:]
        if service.faults["oversized_asset"]:
            data = data + b"\x00" * 16
        mime = "application/octet-stream" if service.faults["wrong_media_type"] else record["mime"]
        return self.answer(200, data, content_type=mime)

    def upload(self, query, body):
        service = self.service
        source = query.get("sourceAssetId")
        if (self.headers.get("Content-Type") or "") != "image/png" or not source:
            return self.answer(400, {"error": "bad upload"})
        record = service.add_asset("image/png", query.get("name", "upload.png"), body,
                                   None if service.faults["wrong_provenance"] else source)
        service.uploads.append({"asset": record, "query": query})
        return self.answer(200, {"asset": record})

    # -- control --

    def control(self, path, body):
        service = self.service
        try:
            request = json.loads(body) if body else {}
        except ValueError:
            return self.answer(400, {"error": "bad json"})
        if path == "/control/codes":
            service.codes.add(request["code"])
            return self.answer(200, {"ok": True})
        if path == "/control/assets":
            data = base64.b64decode(request["data"])
            return self.answer(200, service.add_asset(request["mime"], request.get("name", "asset"), data,
                                                      request.get("sourceAssetId")))
        if path == "/control/commands":
            return self.answer(200, service.add_command(request))
        if path == "/control/faults":
            for name, on in request.items():
                if name not in service.faults:
                    return self.answer(400, {"error": "unknown fault " + name})
                service.faults[name] = bool(on)
            return self.answer(200, service.faults)
        if path == "/control/lease":
            service.lease_seconds = float(request["seconds"])
            return self.answer(200, {"ok": True})
        if path == "/control/requests":
            return self.answer(200, service.requests)
        if path == "/control/reset-log":
            service.requests = []
            return self.answer(200, {"ok": True})
        if path == "/control/state":
            return self.answer(200, {
                "devices": list(service.devices.values()),
                "pending": [c["commandId"] for c in service.commands],
                "acks": service.acks,
                "uploads": service.uploads,
                "workspaceId": service.workspace_id,
                "venueId": service.venue_id,
            })
        return self.answer(404, {"error": "unknown control"})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--code", action="append", default=[])
    arguments = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", arguments.port), Handler)
    server.daemon_threads = True
    server.service = Service([SELF_TEST_CODE] + arguments.code)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
