#!/usr/bin/env python3
"""Synthesises the pet's two sounds into <folder>/pop.wav and <folder>/thump.wav.

16-bit PCM, mono, 44 100 Hz. Each starts and ends at zero with a fade and peaks
at 60 % of full scale (about -4.4 dBFS). The noise comes from a fixed seed, so
every run writes the same bytes. Standard library only.
"""
import math
import struct
import sys
import wave

RATE = 44100
PEAK = 0.6


class Noise:
    """A small linear congruential generator: the same numbers on every Python."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x3FFFFFFF - 1.0  # -1 .. 1


def fade(i, n, fade_in, fade_out):
    """Linear fade in over fade_in samples and out over fade_out samples."""
    return min(1.0, i / fade_in, (n - 1 - i) / fade_out)


def pop():
    """A bright rising pop: a chirp from 420 to 1500 Hz that rings briefly."""
    n = int(RATE * 0.120)
    noise = Noise(40)
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        rise = min(1.0, t / 0.035)
        freq = 420 + (1500 - 420) * (1 - (1 - rise) ** 2)
        phase += 2 * math.pi * freq / RATE
        tone = math.sin(phase) + 0.25 * math.sin(2 * phase)
        click = noise.next() * math.exp(-t / 0.002) * 0.5
        envelope = math.exp(-t / 0.030) * fade(i, n, RATE * 0.002, RATE * 0.015)
        out.append((tone + click) * envelope)
    return out


def thump():
    """A soft low thud: a sine falling from 150 to 50 Hz over muffled noise."""
    n = int(RATE * 0.200)
    noise = Noise(41)
    out, phase, muffled = [], 0.0, 0.0
    for i in range(n):
        t = i / RATE
        freq = 50 + 100 * math.exp(-t / 0.040)
        phase += 2 * math.pi * freq / RATE
        muffled += 0.08 * (noise.next() - muffled)  # one-pole low pass
        body = math.sin(phase) * math.exp(-t / 0.060)
        dust = muffled * 3.0 * math.exp(-t / 0.025)
        out.append((body + dust) * fade(i, n, RATE * 0.004, RATE * 0.030))
    return out


def write(path, samples):
    loudest = max(abs(s) for s in samples)
    scale = PEAK * 32767 / loudest
    frames = b"".join(struct.pack("<h", int(round(s * scale))) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sounds.py <folder>")
    write(sys.argv[1] + "/pop.wav", pop())
    write(sys.argv[1] + "/thump.wav", thump())


if __name__ == "__main__":
    main()
