#!/usr/bin/env python3
"""Writes the eight frames of the progress dialog's animation strip,
progress0.svg .. progress7.svg (360 x 24), beside this script.

The strip carries the heading in white over its left part, so it stays dark
and calm there: the banner's night-blue gradient, a soft sheen that travels
from left to right, a gold line along the bottom with a bright spark riding
on it, and a small padlock at the right end, clear of the heading. Run it
again after changing a measure; the frames are checked in."""

import os

WIDTH, HEIGHT, FRAMES = 360, 24, 8
STEP = (WIDTH + 120) / FRAMES  # the sheen crosses the whole strip in one cycle


def frame(index):
    sheen = -90 + index * STEP
    spark = sheen + 40
    # Eight small bars at the padlock's foot fill one by one, so that the
    # right end moves too when the heading covers the rest.
    ticks = "".join(
        f'<rect x="{323 + 4 * i}" y="20" width="3" height="1.5" rx="0.5" '
        f'fill="{"#f7d170" if i <= index else "#4d6f8f"}"/>'
        for i in range(FRAMES))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- Quillvane Lite progress strip, frame {index + 1} of {FRAMES}. Made by make_progress_frames.py. -->
<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny"
     width="{WIDTH}" height="{HEIGHT}" viewBox="0 0 {WIDTH} {HEIGHT}">
  <defs>
    <linearGradient id="night" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#1d3f63"/>
      <stop offset="1" stop-color="#0c6474"/>
    </linearGradient>
    <linearGradient id="sheen" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0"/>
      <stop offset="0.5" stop-color="#ffffff" stop-opacity="0.10"/>
      <stop offset="1" stop-color="#ffffff" stop-opacity="0"/>
    </linearGradient>
    <linearGradient id="spark" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#fff3c4" stop-opacity="0"/>
      <stop offset="0.7" stop-color="#fff3c4" stop-opacity="1"/>
      <stop offset="1" stop-color="#fff3c4" stop-opacity="0"/>
    </linearGradient>
    <linearGradient id="gold" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#f7d170"/>
      <stop offset="1" stop-color="#d8912a"/>
    </linearGradient>
    <linearGradient id="shackle" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#c9d3dc"/>
      <stop offset="0.5" stop-color="#f4f7fa"/>
      <stop offset="1" stop-color="#aab6c2"/>
    </linearGradient>
  </defs>
  <rect x="0" y="0" width="{WIDTH}" height="{HEIGHT}" fill="url(#night)"/>
  <path d="M {sheen:.1f} 24 L {sheen + 40:.1f} 0 L {sheen + 100:.1f} 0 L {sheen + 60:.1f} 24 Z"
        fill="url(#sheen)"/>
  <rect x="0" y="22.5" width="{WIDTH}" height="1.5" fill="#e3a93e"/>
  <rect x="{spark:.1f}" y="22" width="48" height="2" fill="url(#spark)"/>
  <path d="M 335.5 9 L 335.5 6.5 A 4.5 4.5 0 0 1 344.5 6.5 L 344.5 9" fill="none"
        stroke="url(#shackle)" stroke-width="2"/>
  <rect x="332" y="9" width="16" height="9" rx="1.5" fill="url(#gold)"/>
  <circle cx="340" cy="12.6" r="1.5" fill="#1d3f63"/>
  <rect x="339.4" y="13" width="1.2" height="3" fill="#1d3f63"/>
  {ticks}
</svg>
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for index in range(FRAMES):
        with open(os.path.join(here, f"progress{index}.svg"), "w") as out:
            out.write(frame(index))


if __name__ == "__main__":
    main()
