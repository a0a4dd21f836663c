#!/usr/bin/env python3
"""Runs the application's cloud checks against the loopback companion stand-in.

    run_cloud_self_test.py APP EMULATOR

Starts the stand-in on 127.0.0.1 with an ephemeral port, runs
`APP --cloud-self-test http://127.0.0.1:PORT FOLDER` and then
`APP --cloud-real-test http://127.0.0.1:PORT FOLDER CODE` with a pairing code
the stand-in was given (it stands in for a real service there), each in a
scratch folder, stops the stand-in by its process id, and fails unless each
run ended with status 0, printed the mode's lines of check_mode_lines.py and
no FAIL line, and never echoed its pairing code.
"""

import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import check_mode_lines  # noqa: E402

SELF_TEST_CODE = "GLOWMARK-SELF-TEST"
REAL_TEST_CODE = "GLOWMARK-REAL-SERVICE-CHECK"


def problems_of(mode, code, run):
    output = run.stdout + run.stderr
    problems = ["%s: %s" % (mode, difference)
                for difference in check_mode_lines.differences(check_mode_lines.MODES[mode], run.stdout.splitlines())]
    if run.returncode != 0:
        problems.append("%s: exit status %d" % (mode, run.returncode))
    if "FAIL: " in output:
        problems.append("%s: a FAIL line" % mode)
    if code in output:
        problems.append("%s: the pairing code was printed" % mode)
    return problems


def main():
    # The checks run in scratch folders: a program named relative to here is found all the same.
    app, emulator = os.path.abspath(sys.argv[1]), sys.argv[2]
    server = subprocess.Popen([sys.executable, emulator, "--port", "0", "--code", REAL_TEST_CODE],
                              stdout=subprocess.PIPE, text=True)
    runs = []
    try:
        line = server.stdout.readline()
        if not line.startswith("PORT "):
            print("the companion stand-in did not start", file=sys.stderr)
            return 1
        origin = "http://127.0.0.1:" + line.split()[1]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for mode, operands, code in (("--cloud-self-test", [], SELF_TEST_CODE),
                                     ("--cloud-real-test", [REAL_TEST_CODE], REAL_TEST_CODE)):
            with tempfile.TemporaryDirectory() as scratch:
                run = subprocess.run([app, mode, origin, os.path.join(scratch, "work")] + operands, cwd=scratch,
                                     env=env, capture_output=True, encoding="utf-8", errors="replace", timeout=240)
            runs.append((mode, code, run))
    finally:
        os.kill(server.pid, signal.SIGTERM)
        server.wait(timeout=20)
    problems = []
    for mode, code, run in runs:
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        problems += problems_of(mode, code, run)
    for problem in problems:
        print("cloud check run: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
