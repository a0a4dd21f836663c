#!/usr/bin/env python3
"""Runs the application's song-request integration check against the loopback
emulator, as CTest does.

Usage: run_integration_check.py APP

It starts the emulator on 127.0.0.1 with an ephemeral port, writes the
fixture file for it, runs "APP --tunecall-integration-test FIXTURE" in a
scratch folder and expects status 0 with the mode's lines of
tests/checks/check_mode_lines.py, every PASS line and the summary line. A
second run with the same fixture must fail (the connection code is used up)
with status 1, the PASS lines before pairing and one FAIL line on standard
error that says why. Neither run may print the event token. The emulator is stopped by its
process id.
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "checks"))
import check_mode_lines  # noqa: E402

MODE = "--tunecall-integration-test"
CODE = "abcdefghijklmnopqrstuvwxyz012345"
TOKEN = "Tk_" + "x" * 40


def item(identifier, kind, **fields):
    base = {"id": identifier, "kind": kind, "revision": "1", "status": "pending", "title": "", "artist": "",
            "message": "", "requesterName": "Guest", "displayConsent": False, "displayable": True,
            "publicTitle": "", "publicArtist": "", "publicMessage": "", "publicName": ""}
    base.update(fields)
    return base


def fail(message):
    print("run_integration_check: " + message, file=sys.stderr)
    sys.exit(1)


def run_check(app, fixture, scratch):
    environment = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    return subprocess.run([app, MODE, fixture], cwd=scratch, env=environment, capture_output=True,
                          encoding="utf-8", errors="replace", timeout=120)


def main():
    if len(sys.argv) != 2:
        fail("usage: run_integration_check.py APP")
    # The check runs in a scratch folder: a program named relative to here is found all the same.
    app = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        config = os.path.join(scratch, "emulator.json")
        with open(config, "w", encoding="utf-8") as stream:
            json.dump({"codes": [CODE], "token": TOKEN, "event": {"eventName": "Loopback Party"},
                       "items": [item("song:1", "song", title="First Dance", artist="The Band",
                                      publicTitle="First Dance", publicArtist="The Band"),
                                 item("shoutout:2", "shoutout", message="Cheers!", displayConsent=True,
                                      publicMessage="Cheers!", publicName="Guest")]}, stream)
        emulator = subprocess.Popen([sys.executable, os.path.join(HERE, "tunecall_emulator.py"), "--config", config],
                                    stdout=subprocess.PIPE, text=True)
        try:
            line = emulator.stdout.readline()
            match = re.match(r"LISTENING (\d+)", line)
            if not match:
                fail("the emulator did not start")
            fixture = os.path.join(scratch, "fixture.json")
            with open(fixture, "w", encoding="utf-8") as stream:
                json.dump({"origin": "http://127.0.0.1:" + match.group(1), "code": CODE,
                           "context": "owned-local-workspace", "eventName": "Loopback Party",
                           "requests": ["song:1", "shoutout:2"], "show": "song:1"}, stream)

            first = run_check(app, fixture, scratch)
            if first.returncode != 0 or "FAIL: " in first.stderr:
                fail("the check failed (status %d): %s" % (first.returncode, first.stderr.strip()))
            differences = check_mode_lines.differences(check_mode_lines.MODES[MODE], first.stdout.splitlines())
            if differences:
                fail("; ".join(differences))

            second = run_check(app, fixture, scratch)
            fails = [l for l in second.stderr.splitlines() if l.startswith("FAIL: ")]
            # The check's own text, then why, in the status line's style.
            used = "FAIL: paired with the one-use code · status: Connection code not recognised or already used."
            if second.returncode != 1 or fails != [used]:
                fail("a used code did not fail the check (status %d): %s" % (second.returncode, second.stderr))
            differences = check_mode_lines.differences(check_mode_lines.before_failure(MODE, 4),
                                                       second.stdout.splitlines())
            if differences:
                fail("a used code: " + "; ".join(differences))

            for run in (first, second):
                if TOKEN in run.stdout or TOKEN in run.stderr:
                    fail("the event token reached the output")
            print("run_integration_check: %s, a used code fails" % first.stdout.splitlines()[-1])
        finally:
            os.kill(emulator.pid, signal.SIGTERM)
            emulator.wait(timeout=10)


if __name__ == "__main__":
    main()
