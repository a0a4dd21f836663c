#!/usr/bin/env python3
"""Runs the application's cloud self-test against the loopback companion stand-in.

    run_cloud_self_test.py APP EMULATOR

Starts the stand-in on 127.0.0.1 with an ephemeral port, runs
`APP --cloud-self-test http://127.0.0.1:PORT FOLDER` in a scratch folder,
stops the stand-in by its process id, and fails unless the run ended with
status 0, printed its summary line and no FAIL line, and never echoed the
pairing code.
"""

import os
import signal
import subprocess
import sys
import tempfile


def main():
    app, emulator = sys.argv[1], sys.argv[2]
    server = subprocess.Popen([sys.executable, emulator, "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        if not line.startswith("PORT "):
            print("the companion stand-in did not start", file=sys.stderr)
            return 1
        origin = "http://127.0.0.1:" + line.split()[1]
        with tempfile.TemporaryDirectory() as scratch:
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            run = subprocess.run([app, "--cloud-self-test", origin, os.path.join(scratch, "work")],
                                 cwd=scratch, env=env, capture_output=True, text=True, timeout=240)
    finally:
        os.kill(server.pid, signal.SIGTERM)
        server.wait(timeout=20)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    output = run.stdout + run.stderr
    problems = []
    if run.returncode != 0:
        problems.append("exit status %d" % run.returncode)
    if not any(l.startswith("cloud self-test: ") and l.endswith(" checks passed") for l in run.stdout.splitlines()):
        problems.append("no summary line")
    if "FAIL: " in output:
        problems.append("a FAIL line")
    if "GLOWMARK-SELF-TEST" in output:
        problems.append("the pairing code was printed")
    for problem in problems:
        print("cloud self-test run: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
