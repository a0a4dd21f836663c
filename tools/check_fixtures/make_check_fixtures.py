#!/usr/bin/env python3
"""Makes the movies that the follow check modes read.

    make_check_fixtures.py [FOLDER] [--only NAME] [--still-owned]

Writes, with the ffmpeg command, below FOLDER (the current folder by default):

  .build/fixtures/Glowmark-Owned1080p25-with-cover.mp4
      14 s of 1920x1080 pictures at 25 frames per second that change every frame, a silent
      AAC sound track and an attached cover picture (a still of another colour);
  .build/fixtures/Glowmark-Deck-A.mp4, .build/fixtures/Glowmark-Deck-B.mp4
      30 s of 640x360 pictures at 25 frames per second, moving, different from each other,
      a keyframe every second; no sound.

A file that is already there is made again only when it is older than this script or holds
the other kind of pictures. --only makes just the named file.

--still-owned makes the 1080p25 movie with one unchanging picture instead (the cover colour
throughout), the broken fixture that the changing-pixels check must refuse.
"""

import argparse
import os
import subprocess
import sys
import tempfile

OWNED = "Glowmark-Owned1080p25-with-cover.mp4"
DECK_A = "Glowmark-Deck-A.mp4"
DECK_B = "Glowmark-Deck-B.mp4"
NAMES = (OWNED, DECK_A, DECK_B)

COVER_COLOUR = "0xE7B867"
H264 = ["-c:v", "libx264", "-preset", "veryfast", "-crf", "30", "-g", "25", "-pix_fmt", "yuv420p"]


def ffmpeg(arguments, target):
    # Written beside the target and renamed, so that a run cut short never leaves half a movie.
    folder = os.path.dirname(target)
    handle, partial = tempfile.mkstemp(prefix=".partial-", suffix=".mp4", dir=folder)
    os.close(handle)
    try:
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + arguments + [partial], check=True)
        # Readable by everyone, as the movies of a checkout are; mkstemp makes its files private.
        os.chmod(partial, 0o644)
        os.replace(partial, target)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def owned_movie(target, still):
    folder = os.path.dirname(target)
    cover = os.path.join(folder, ".cover.png")
    ffmpeg(["-f", "lavfi", "-i", "color=c=%s:s=640x360:d=1" % COVER_COLOUR, "-frames:v", "1", "-f", "image2",
            "-c:v", "png"], cover)
    pictures = ("color=c=%s:s=1920x1080:r=25:d=14" % COVER_COLOUR) if still else "testsrc2=s=1920x1080:r=25:d=14"
    try:
        ffmpeg(["-f", "lavfi", "-i", pictures, "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-i", cover,
                "-map", "0:v", "-map", "2:v", "-map", "1:a"] + H264 +
               ["-c:v:1", "png", "-disposition:v:1", "attached_pic", "-c:a", "aac", "-b:a", "32k", "-t", "14",
                "-f", "mp4"], target)
    finally:
        os.remove(cover)


def deck_movie(target, pictures):
    ffmpeg(["-f", "lavfi", "-i", pictures] + H264 + ["-f", "mp4"], target)


def kind_file(path):
    # Says which pictures the movie beside it holds, so that a still movie is never taken for a
    # moving one, nor the other way round.
    return os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".kind")


def fresh(path, kind):
    try:
        with open(kind_file(path), encoding="utf-8") as stream:
            made = stream.read()
    except OSError:
        return False
    return made == kind and os.path.isfile(path) and \
        os.path.getmtime(path) >= os.path.getmtime(os.path.abspath(__file__))


def make(folder, names=NAMES, still_owned=False):
    fixtures = os.path.join(folder, ".build", "fixtures")
    os.makedirs(fixtures, exist_ok=True)
    makers = {
        OWNED: lambda path: owned_movie(path, still_owned),
        DECK_A: lambda path: deck_movie(path, "testsrc2=s=640x360:r=25:d=30"),
        DECK_B: lambda path: deck_movie(path, "testsrc=s=640x360:r=25:d=30,hue=h=150"),
    }
    for name in names:
        path = os.path.join(fixtures, name)
        kind = "still" if still_owned and name == OWNED else "moving"
        if not fresh(path, kind):
            makers[name](path)
            with open(kind_file(path), "w", encoding="utf-8") as stream:
                stream.write(kind)
    return fixtures


def main():
    parser = argparse.ArgumentParser(description="Makes the follow check modes' fixture movies.")
    parser.add_argument("folder", nargs="?", default=os.getcwd())
    parser.add_argument("--only", choices=NAMES, action="append")
    parser.add_argument("--still-owned", action="store_true")
    arguments = parser.parse_args()
    try:
        print(make(arguments.folder, arguments.only or NAMES, arguments.still_owned))
    except (OSError, subprocess.CalledProcessError) as error:
        print("make_check_fixtures: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
