#!/usr/bin/env python3
"""Runs one of the application's check modes as CTest does.

    run_check_mode.py APP --switch=SWITCH [--fixtures FOLDER] [--copy NAME ...] [--runs N]
                      [--blocker PATH ...]
                      (--summary TEXT [--count N] | --fail TEXT [--fail-prefix] --passes N)

Makes a scratch folder, copies the named fixture movies from FOLDER (as
make_check_fixtures.py leaves them) into its ".build/fixtures", runs
"APP SWITCH" there with the offscreen platform and checks the outcome:

  --summary TEXT  the run ends with status 0, writes no FAIL line, and its
                  last line of standard output is the number
                  of PASS lines followed by TEXT (with --count, that number
                  is N);
  --fail TEXT     the run ends with status 1 after exactly N PASS lines, with
                  "FAIL: " and TEXT as the one FAIL line on standard error (with
                  --fail-prefix, a line that begins so), and no summary line.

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


def problems_of(run, arguments):
    lines = run.stdout.splitlines()
    passes = [line for line in lines if line.startswith("PASS: ")]
    # Only the check's own lines count on standard error: libraries may warn there.
    errors = [line for line in run.stderr.splitlines() if line.startswith("FAIL: ")]
    found = []
    if arguments.summary is not None:
        if run.returncode != 0:
            found.append("exit status %d, expected 0" % run.returncode)
        if errors:
            found.append("a FAIL line")
        expected = arguments.summary.replace("{n}", str(len(passes)))
        if not lines or lines[-1] != expected:
            found.append("last line %r, expected %r" % (lines[-1] if lines else "", expected))
        if arguments.count is not None and len(passes) != arguments.count:
            found.append("%d PASS lines, expected %d" % (len(passes), arguments.count))
    else:
        if run.returncode != 1:
            found.append("exit status %d, expected 1" % run.returncode)
        wanted = "FAIL: " + arguments.fail
        matches = errors == [wanted] or (arguments.fail_prefix and len(errors) == 1 and errors[0].startswith(wanted))
        if not matches:
            found.append("standard error %r, expected %r" % (errors, wanted))
        if len(passes) != arguments.passes:
            found.append("%d PASS lines, expected %d" % (len(passes), arguments.passes))
        if any("passed" in line and not line.startswith("PASS: ") for line in lines):
            found.append("a summary line after a failure")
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
    parser.add_argument("--summary")
    parser.add_argument("--count", type=int)
    parser.add_argument("--fail")
    parser.add_argument("--fail-prefix", action="store_true")
    parser.add_argument("--passes", type=int)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--blocker", action="append", default=[])
    parser.add_argument("--timeout", type=int, default=240)
    arguments = parser.parse_args()
    if (arguments.summary is None) == (arguments.fail is None) or (arguments.fail is not None and arguments.passes is None):
        parser.error("give --summary, or --fail with --passes")

    scratch = tempfile.mkdtemp(prefix="glowmark-check-")
    try:
        fixtures = os.path.join(scratch, ".build", "fixtures")
        os.makedirs(fixtures)
        for name in arguments.copy:
            shutil.copyfile(os.path.join(arguments.fixtures, name), os.path.join(fixtures, name))
        for path in arguments.blocker:
            open(os.path.join(scratch, path), "w").close()
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        found = []
        for number in range(1, arguments.runs + 1):
            run = subprocess.run([arguments.app, arguments.switch], cwd=scratch, env=environment,
                                 capture_output=True, text=True, timeout=arguments.timeout)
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
