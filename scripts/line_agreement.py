#!/usr/bin/env python3
# agree.py A.png B.png: share of A's dark pixels within 2 px of a dark pixel of B, and the reverse.
import sys, subprocess, numpy as np
def load(p):
    out = subprocess.run(["convert", p, "-background", "white", "-flatten", "-colorspace", "Gray", "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", p], capture_output=True, check=True, text=True).stdout.split())
    return np.frombuffer(out, np.uint8).reshape(h, w) < 128
def dilate(m, r=2):
    out = m.copy()
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if dx * dx + dy * dy <= r * r:
                out |= np.roll(np.roll(m, dy, 0), dx, 1)
    return out
a, b = load(sys.argv[1]), load(sys.argv[2])
print(f"{(a & dilate(b)).sum() / max(a.sum(),1):.3f} {(b & dilate(a)).sum() / max(b.sum(),1):.3f}")
