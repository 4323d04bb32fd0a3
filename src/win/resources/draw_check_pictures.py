#!/usr/bin/env python3
"""Draws the pictures of the About dialog's update check as SVG files beside
this script: the twelve frames of the animation shown while checking
(checking-01.svg ... checking-12.svg) and the three outcomes (up to date, new
version, failed, off). Run it again after changing a drawing here; the SVG files
are kept in the repository."""

import math
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZE = 32
CENTRE = SIZE / 2
NAVY = "#1d3f63"
GOLD = "#e3a93e"
FRAMES = 12

HEADER = ('<?xml version="1.0" encoding="UTF-8"?>\n'
          "<!-- {what}. Drawn for Quillvane Lite by draw_check_pictures.py. -->\n"
          '<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny"\n'
          f'     width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">\n')


def spoke(index, opacity):
    """One of the twelve spokes, index 0 at the top, clockwise."""
    angle = math.radians(index * 360 / FRAMES)
    dx, dy = math.sin(angle), -math.cos(angle)
    inner, outer = 7.0, 13.5
    return (f'  <line x1="{CENTRE + inner * dx:.2f}" y1="{CENTRE + inner * dy:.2f}" '
            f'x2="{CENTRE + outer * dx:.2f}" y2="{CENTRE + outer * dy:.2f}" '
            f'stroke="{NAVY}" stroke-width="3.2" stroke-linecap="round" '
            f'stroke-opacity="{opacity:.2f}"/>\n')


def frame(lead):
    """The spinner with its brightest spoke at lead and a fading tail behind it."""
    body = ""
    for index in range(FRAMES):
        behind = (lead - index) % FRAMES
        body += spoke(index, max(0.15, 1.0 - behind * 0.12))
    return HEADER.format(what=f"Update check in progress, frame {lead + 1} of {FRAMES}") + body + "</svg>\n"


def badge(what, fill, mark):
    return (HEADER.format(what=what) +
            f'  <circle cx="{CENTRE}" cy="{CENTRE}" r="14.5" fill="{fill}"/>\n' +
            mark + "</svg>\n")


OUTCOMES = {
    "check-uptodate.svg": badge(
        "Update check: up to date", "#2e8b57",
        '  <path d="M 9 16.5 L 14 21.5 L 23.5 11" stroke="#ffffff" stroke-width="3.6" '
        'stroke-linecap="round" stroke-linejoin="round" fill="none"/>\n'),
    "check-newversion.svg": badge(
        "Update check: a new version is available", GOLD,
        f'  <path d="M 16 7.5 V 19.5 M 10.5 14.5 L 16 20 L 21.5 14.5 M 9.5 24.5 H 22.5" '
        f'stroke="{NAVY}" stroke-width="3.4" stroke-linecap="round" stroke-linejoin="round" '
        'fill="none"/>\n'),
    "check-off.svg": badge(
        "Update check: off, no update server is set", "#8c959d",
        '  <path d="M 10 16 H 22" stroke="#ffffff" stroke-width="3.6" '
        'stroke-linecap="round" fill="none"/>\n'),
    "check-failed.svg": badge(
        "Update check: failed", "#c0392b",
        '  <path d="M 11 11 L 21 21 M 21 11 L 11 21" stroke="#ffffff" stroke-width="3.6" '
        'stroke-linecap="round" fill="none"/>\n'),
}


def main():
    for lead in range(FRAMES):
        (HERE / f"checking-{lead + 1:02d}.svg").write_text(frame(lead))
    for name, text in OUTCOMES.items():
        (HERE / name).write_text(text)


if __name__ == "__main__":
    main()
