#!/usr/bin/env python3
"""A loopback stand-in for the song-request service, for tests only.

It speaks the service's five calls under /api/glowmark/ with one event, keeps
its state in memory and never writes a file. Tests steer it through
/_control/ calls on the same port: replace the event's requests, give a path
a canned (often hostile) answer, revoke the connection, read the log of what
the client sent.

Usage: tunecall_emulator.py --config CONFIG.json [--tls-cert PEM --tls-key PEM]
It listens on 127.0.0.1 with an ephemeral port and prints "LISTENING <port>"
on standard output once it accepts connections. Stop it with SIGTERM.
"""

import argparse
import datetime
import json
import signal
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

API = "/api/glowmark/"


def iso(seconds_ahead):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds_ahead)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def can_display(item):
    if not item.get("displayable", False):
        return False
    if item["kind"] == "song":
        return item["status"] in ("accepted", "coming_up", "playing", "played")
    return item.get("displayConsent", False) and item["status"] in ("acknowledged", "read")


def public_item(item):
    shown = {key: item[key] for key in (
        "id", "kind", "revision", "status", "title", "artist", "message", "requesterName",
        "displayConsent", "publicTitle", "publicArtist", "publicMessage", "publicName")}
    shown["canDisplay"] = can_display(item)
    return shown


class Service:
    def __init__(self, config):
        self.lock = threading.Lock()
        event = config.get("event", {})
        self.event = {
            "eventName": event.get("eventName", "Loopback Party"),
            "sessionId": event.get("sessionId", "session-1"),
            "deviceId": event.get("deviceId", "device-1"),
            "workspaceId": event.get("workspaceId", "workspace-1"),
            "venueId": event.get("venueId", "venue-1"),
            "expiresIn": event.get("expiresIn", 3600),
            "permitSeconds": event.get("permitSeconds", 30),
            "sessionActive": event.get("sessionActive", True),
        }
        self.codes = set(config.get("codes", []))
        self.token = config.get("token", "T" * 43)
        self.context = None
        self.live = False
        self.items = [dict(item) for item in config.get("items", [])]
        self.faults = {}
        self.log = []
        self.origin = ""

    # Every answer is (status, headers, body bytes) or a fault to play.
    def answer(self, method, path, headers, body, faults=True):
        if path.startswith("/_control/"):
            return self.control(method, path[len("/_control/"):], body)
        if faults:
            self.log.append({"method": method, "path": path, "headers": headers,
                             "body": body.decode("utf-8", "replace")})
        fault = self.faults.get(path) if faults else None
        if fault is not None:
            if fault.get("times") is not None:
                fault["times"] -= 1
                if fault["times"] <= 0:
                    del self.faults[path]
            return ("late" if fault.get("passthrough") else "fault", fault)
        if not path.startswith(API):
            return json_answer(404, {"detail": "Not found"})
        call = path[len(API):]
        try:
            request = json.loads(body) if body else None
        except ValueError:
            return json_answer(400, {"detail": "Body is not JSON"})
        if call == "pairings/consume" and method == "POST":
            return self.pair(request)
        if not self.authorised(headers):
            return json_answer(401, {"detail": "Event connection revoked. Connect again."})
        if call == "snapshot" and method == "GET":
            return json_answer(200, self.snapshot())
        if call == "status" and method == "POST":
            return self.change(request)
        if call == "display/prepare" and method == "POST":
            return self.permit(request)
        if call == "disconnect" and method == "POST":
            self.live = False
            return json_answer(200, {"disconnected": True})
        return json_answer(404, {"detail": "Not found"})

    def authorised(self, headers):
        return (self.live and headers.get("authorization") == "Bearer " + self.token
                and headers.get("x-glowmark-context") == self.context)

    def pair(self, request):
        if not isinstance(request, dict) or request.get("code") not in self.codes:
            return json_answer(404, {"detail": "Connection code not recognised or already used."})
        self.codes.discard(request["code"])
        self.context = request.get("contextHash")
        self.live = True
        return json_answer(200, {
            "version": 1, "token": self.token,
            "deviceId": self.event["deviceId"], "workspaceId": self.event["workspaceId"],
            "venueId": self.event["venueId"], "sessionId": self.event["sessionId"],
            "eventName": self.event["eventName"],
            "joinURL": self.origin + "/session/" + self.event["sessionId"],
            "expiresAt": iso(self.event["expiresIn"]), "contextHash": self.context})

    def snapshot(self):
        return {
            "version": 1, "deviceId": self.event["deviceId"], "workspaceId": self.event["workspaceId"],
            "sessionId": self.event["sessionId"], "venueId": self.event["venueId"],
            "eventName": self.event["eventName"], "sessionActive": self.event["sessionActive"],
            "expiresAt": iso(self.event["expiresIn"]), "items": [public_item(i) for i in self.items]}

    def find(self, request):
        if not isinstance(request, dict):
            return None
        for item in self.items:
            if item["id"] == request.get("itemId"):
                return item
        return None

    def change(self, request):
        item = self.find(request)
        if item is None:
            return json_answer(404, {"detail": "Request not found."})
        if item["revision"] != request.get("revision"):
            return json_answer(409, {"detail": "Request changed. Refresh and try again."})
        item["status"] = request.get("status")
        item["revision"] = str(int(item["revision"]) + 1)
        return json_answer(200, public_item(item))

    def permit(self, request):
        item = self.find(request)
        if item is None or item["revision"] != request.get("revision") or not can_display(item):
            return json_answer(409, {"detail": "This request cannot be shown."})
        return json_answer(200, {
            "version": 1, "deviceId": self.event["deviceId"], "workspaceId": self.event["workspaceId"],
            "sessionId": self.event["sessionId"], "item": public_item(item),
            "expiresAt": iso(self.event["permitSeconds"])})

    def control(self, method, what, body):
        data = json.loads(body) if body else None
        if what == "log":
            return json_answer(200, self.log)
        if what == "items" and method == "POST":
            self.items = [dict(item) for item in data]
            return json_answer(200, {"items": len(self.items)})
        if what == "event" and method == "POST":
            self.event.update(data)
            return json_answer(200, self.event)
        if what == "codes" and method == "POST":
            self.codes.update(data)
            return json_answer(200, {"codes": len(self.codes)})
        if what == "fault" and method == "POST":
            if data.get("fault") is None:
                self.faults.pop(data["path"], None)
            else:
                self.faults[data["path"]] = dict(data["fault"])
            return json_answer(200, {"faults": len(self.faults)})
        if what == "revoke" and method == "POST":
            self.live = False
            return json_answer(200, {"revoked": True})
        if what == "state":
            return json_answer(200, {"live": self.live, "codes": len(self.codes), "items": self.items})
        return json_answer(404, {"detail": "Unknown control"})


def json_answer(status, value):
    return (status, {"Content-Type": "application/json"}, json.dumps(value).encode("utf-8"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    service = None

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        headers = {key.lower(): value for key, value in self.headers.items()}
        path = self.path.split("?", 1)[0]
        with self.service.lock:
            answer = self.service.answer(self.command, path, headers, body)
        if answer[0] == "late":
            # The service's own answer, after a delay (the state is read then).
            fault = answer[1]
            time.sleep(fault.get("delay", 0))
            with self.service.lock:
                answer = self.service.answer(self.command, path, headers, body, faults=False)
            if fault.get("drop", False):
                # The service did the work, then the connection drops before the answer.
                self.close_connection = True
                return
        if answer[0] == "fault":
            self.play(answer[1])
        else:
            self.send(*answer)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any

    def send(self, status, headers, body):
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    # A canned answer ("passthrough": the real answer, only late; with "drop" the
    # connection closes instead of answering): any status, headers and body, a declared length that
    # need not match, a chunked or dripping body, an answer that comes late,
    # or a connection closed early.
    def play(self, fault):
        time.sleep(fault.get("delay", 0))
        if "raw" in fault:
            self.wfile.write(fault["raw"].encode("utf-8"))
            self.wfile.flush()
            self.close_connection = True
            return
        if "json" in fault:
            body = json.dumps(fault["json"]).encode("utf-8")
        else:
            body = fault.get("body", "").encode("utf-8")
        body += fault.get("repeat", "").encode("utf-8") * fault.get("bytes", 0)
        status = fault.get("status", 200)
        self.send_response(status)
        for key, value in fault.get("headers", {}).items():
            self.send_header(key, value)
        if "location" in fault:
            self.send_header("Location", fault["location"])
        chunked = fault.get("chunked", False)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(fault.get("declaredLength", len(body))))
        self.end_headers()
        self.wfile.flush()
        interval = fault.get("dripInterval", 0)
        step = 1 if interval else 16384
        try:
            for start in range(0, len(body), step):
                part = body[start:start + step]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
                self.wfile.flush()
                if interval:
                    time.sleep(interval)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        if fault.get("close", False) or fault.get("declaredLength", len(body)) != len(body):
            self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    options = parser.parse_args()
    with open(options.config, encoding="utf-8") as stream:
        config = json.load(stream)

    Handler.service = Service(config)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    scheme = "http"
    if options.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.tls_cert, options.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    port = server.server_address[1]
    Handler.service.origin = "%s://127.0.0.1:%d" % (scheme, port)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("LISTENING %d" % port, flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
