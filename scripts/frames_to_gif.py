#!/usr/bin/env python3
"""Joins the numbered BMP pictures of `tessilon --views` into one endlessly
looping GIF, with the pictures' exact colours (at most 256). Standard library
only.

    python3 scripts/frames_to_gif.py [--delay HUNDREDTHS] out.gif frame.bmp...

--delay  hundredths of a second a frame (default 8: 12.5 frames a second)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recipes  # noqa: E402


def main(argv):
    delay = recipes.FRAME_DELAY
    if argv[:1] == ["--delay"]:
        delay = int(argv[1])
        argv = argv[2:]
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    with open(argv[0], "wb") as f:
        f.write(recipes.frames_gif(argv[1:], delay))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
