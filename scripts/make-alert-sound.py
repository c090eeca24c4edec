#!/usr/bin/env python3
"""Writes the alarm tone zandrel_pro/sounds/alert_crit.wav.

The tone is our own: four short beeps alternating between two pitches,
0.8 s in all, 16-bit mono PCM at 22050 Hz. The same file serves as the
one-off warning chime and as the critical alarm that repeats every 2.5 s,
so it must stay well under 2.5 s. The output is the same on every run.

    scripts/make-alert-sound.py [output.wav]
"""
import math
import os
import struct
import sys
import wave

RATE = 22050
BEEP_S = 0.14
GAP_S = 0.06
PITCHES = (880.0, 660.0, 880.0, 660.0)
EDGE_S = 0.008  # fade in and out of each beep, so no clicks
LEVEL = 0.55    # of full scale


def beep(freq):
    n = int(BEEP_S * RATE)
    edge = int(EDGE_S * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, i / edge, (n - 1 - i) / edge)
        # A touch of the third harmonic makes it cut through game audio.
        s = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(2 * math.pi * 3 * freq * t)
        out.append(LEVEL * env * s / 1.25)
    return out


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "zandrel_pro", "sounds", "alert_crit.wav")
    samples = []
    for f in PITCHES:
        samples += beep(f)
        samples += [0.0] * int(GAP_S * RATE)
    frames = b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    print("wrote %s (%.2f s)" % (path, len(samples) / RATE))


if __name__ == "__main__":
    main()
