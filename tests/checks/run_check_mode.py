#!/usr/bin/env python3
"""Runs one of the application's check modes as CTest does.

    run_check_mode.py APP --switch=SWITCH [--fixtures FOLDER] [--copy NAME ...] [--runs N]
                      [--blocker PATH ...]
                      [--fail TEXT --passes N]

Makes a scratch folder, copies the named fixture movies from FOLDER (as
make_check_fixtures.py leaves them) into its ".build/fixtures", runs
"APP SWITCH" there with the offscreen platform and checks the outcome against
the mode's lines in check_mode_lines.py:

  by default      the run ends with status 0, writes no FAIL line, and its
                  standard output is the mode's lines, every PASS line, every
                  measurement line and the summary line, in order;
  --fail TEXT     the run ends with status 1 after exactly N PASS lines, its
                  standard output is the mode's lines up to its next PASS line,
                  and "FAIL: " and TEXT is the one FAIL line on standard error.

With --runs, the mode runs N times one after the other in the same scratch
folder (what a run leaves there must not change the next one), and each run is
checked. --blocker puts an empty regular file at PATH (relative to the scratch
folder) where the run expects to make a folder. The scratch folder is removed afterwards.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import check_mode_lines


def problems_of(run, arguments):
    lines = run.stdout.splitlines()
    # Only the check's own lines count on standard error: libraries may warn there.
    errors = [line for line in run.stderr.splitlines() if line.startswith("FAIL: ")]
    found = []
    if arguments.fail is None:
        if run.returncode != 0:
            found.append("exit status %d, expected 0" % run.returncode)
        if errors:
            found.append("a FAIL line: %r" % errors[0])
        found += check_mode_lines.differences(check_mode_lines.MODES[arguments.switch], lines)
    else:
        if run.returncode != 1:
            found.append("exit status %d, expected 1" % run.returncode)
        wanted = "FAIL: " + arguments.fail
        if errors != [wanted]:
            found.append("standard error %r, expected %r" % (errors, wanted))
        found += check_mode_lines.differences(
            check_mode_lines.before_failure(arguments.switch, arguments.passes), lines)
    if any(line.startswith("FAIL: ") for line in lines):
        found.append("a FAIL line on standard output")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    # Given as --switch=…, since the switch itself begins with "--".
    parser.add_argument("--switch", required=True)
    parser.add_argument("--fixtures")
    parser.add_argument("--copy", action="append", default=[])
    parser.add_argument("--fail")
    parser.add_argument("--passes", type=int)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--blocker", action="append", default=[])
    parser.add_argument("--timeout", type=int, default=240)
    arguments = parser.parse_args()
    # The mode runs in a scratch folder: a program named relative to here is found all the same.
    arguments.app = os.path.abspath(arguments.app)
    if arguments.switch not in check_mode_lines.MODES:
        parser.error("no lines are known for %s" % arguments.switch)
    if arguments.fail is not None and arguments.passes is None:
        parser.error("give --fail with --passes")

    scratch = tempfile.mkdtemp(prefix="glowmark-check-")
    try:
        fixtures = os.path.join(scratch, ".build", "fixtures")
        os.makedirs(fixtures)
        for name in arguments.copy:
            shutil.copyfile(os.path.join(arguments.fixtures, name), os.path.join(fixtures, name))
        for path in arguments.blocker:
            open(os.path.join(scratch, path), "w").close()
        # The system's own error texts in FAIL lines are compared in their English form.
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
        environment.pop("LANGUAGE", None)
        found = []
        for number in range(1, arguments.runs + 1):
            run = subprocess.run([arguments.app, arguments.switch], cwd=scratch, env=environment,
                                 capture_output=True, encoding="utf-8", errors="replace",
                                 timeout=arguments.timeout)
            sys.stdout.write(run.stdout)
            sys.stderr.write(run.stderr)
            found += ["run %d: %s" % (number, problem) for problem in problems_of(run, arguments)]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for problem in found:
        print("%s %s" % (arguments.switch, problem), file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
