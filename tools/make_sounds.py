#!/usr/bin/env python3
"""Writes the game's own sound set, data/audio: the bank, the mix settings, every sound file and the
announcer's lines with their clips.

Every effect is synthesised here from oscillators and noise with fixed seeds; the announcer's clips
are spoken by espeak-ng. The samples are written as WAV to a scratch folder and encoded by oggenc
(vorbis-tools) with a serial number taken from the sound's name, and one sound by flac, so that
running the tool again writes the same bytes with the same program versions. Run it after changing a
sound here and commit both:

  make_sounds.py --output data/audio

Each file is written to a temporary sibling and renamed over its name.
"""

import argparse
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import wave
import zlib
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from array import array

RATE = 22050
TAU = 2.0 * math.pi

# The programs the tool runs, with the Debian package that brings each.
PROGRAMS = (("oggenc", "vorbis-tools"), ("flac", "flac"), ("espeak-ng", "espeak-ng"))

# The shipped maps, each with a bed of its own; the arena's is also the one played where a map
# names none.
MAP_BEDS = ("arena", "duel", "event_horizon", "gorge", "green_drum", "moon_gap", "nebula_veil", "palisade",
            "shoal", "spindle", "the_seam_rift")


# ---- signal helpers: a signal is a list of floats at RATE ----

def n_of(seconds):
    return max(1, int(round(seconds * RATE)))


def silence(seconds):
    return [0.0] * n_of(seconds)


def mix(*signals):
    """The sum of the signals, as long as the longest."""
    out = [0.0] * max(len(s) for s in signals)
    for s in signals:
        for i, v in enumerate(s):
            out[i] += v
    return out


def gain(signal, g):
    return [v * g for v in signal]


def concat(*signals):
    out = []
    for s in signals:
        out.extend(s)
    return out


def delayed(signal, seconds):
    return [0.0] * n_of(seconds) + signal


def sweep(shape, f0, f1, seconds, curve=1.0):
    """An oscillator whose frequency moves from f0 to f1 (exponentially when both are above 0)."""
    n = n_of(seconds)
    out = [0.0] * n
    phase = 0.0
    ratio = f1 / f0
    for i in range(n):
        t = (i / n) ** curve
        f = f0 * ratio ** t
        phase += f / RATE
        phase -= math.floor(phase)
        if shape == "sine":
            out[i] = math.sin(TAU * phase)
        elif shape == "square":
            out[i] = 1.0 if phase < 0.5 else -1.0
        elif shape == "saw":
            out[i] = 2.0 * phase - 1.0
        else:  # triangle
            out[i] = 4.0 * abs(phase - 0.5) - 1.0
    return out


def tone(shape, freq, seconds):
    return sweep(shape, freq, freq, seconds)


def noise(seconds, seed):
    rng = random.Random(seed)
    return [rng.uniform(-1.0, 1.0) for _ in range(n_of(seconds))]


def lowpass(signal, cutoff, cutoff_end=None):
    """A one-pole low-pass filter; the cutoff may glide to `cutoff_end` over the signal."""
    out = [0.0] * len(signal)
    y = 0.0
    n = len(signal)
    if cutoff_end is None:
        a = 1.0 - math.exp(-TAU * cutoff / RATE)
        for i, x in enumerate(signal):
            y += a * (x - y)
            out[i] = y
        return out
    for i, x in enumerate(signal):
        c = cutoff * (cutoff_end / cutoff) ** (i / n)
        a = 1.0 - math.exp(-TAU * c / RATE)
        y += a * (x - y)
        out[i] = y
    return out


def highpass(signal, cutoff):
    low = lowpass(signal, cutoff)
    return [x - y for x, y in zip(signal, low)]


def bandpass(signal, low_cut, high_cut):
    return highpass(lowpass(signal, high_cut), low_cut)


def envelope(signal, attack, decay_tau, hold=0.0):
    """Linear attack, an optional hold, then an exponential decay with time constant decay_tau."""
    a = n_of(attack)
    h = int(hold * RATE)
    out = [0.0] * len(signal)
    for i, v in enumerate(signal):
        if i < a:
            e = i / a
        elif i < a + h:
            e = 1.0
        else:
            e = math.exp(-(i - a - h) / (decay_tau * RATE))
        out[i] = v * e
    return out


def fade_ends(signal, seconds=0.004):
    """Short fades at both ends so that no sound starts or stops with a click."""
    n = min(n_of(seconds), len(signal) // 2)
    out = list(signal)
    for i in range(n):
        g = i / n
        out[i] *= g
        out[-1 - i] *= g
    return out


def normalise(signal, peak):
    top = max(abs(v) for v in signal) or 1.0
    return [v * peak / top for v in signal]


def seamless(signal, loop_seconds, cross_seconds):
    """A loop of loop_seconds from a longer signal: its tail past the loop crosses into its head."""
    n = n_of(loop_seconds)
    x = n_of(cross_seconds)
    assert len(signal) >= n + x
    out = signal[:n]
    for i in range(x):
        g = i / x
        out[i] = signal[i] * math.sin(0.5 * math.pi * g) + signal[n + i] * math.cos(0.5 * math.pi * g)
    return out


def tremolo(signal, rate, depth):
    return [v * (1.0 - depth * 0.5 * (1.0 - math.cos(TAU * rate * i / RATE))) for i, v in enumerate(signal)]


def beep(freq, seconds, shape="sine"):
    return fade_ends(envelope(tone(shape, freq, seconds), 0.003, seconds * 0.6, hold=seconds * 0.3))


def thump(f0, f1, seconds, tau):
    return envelope(sweep("sine", f0, f1, seconds, curve=0.4), 0.002, tau)


def noise_burst(seconds, seed, cutoff, tau, cutoff_end=None):
    return envelope(lowpass(noise(seconds, seed), cutoff, cutoff_end), 0.002, tau)


# ---- the effects ----

def chirp(shape, f0, f1, seconds, tau, seed, grit=0.0):
    body = envelope(sweep(shape, f0, f1, seconds, curve=0.5), 0.002, tau)
    if grit > 0.0:
        body = mix(body, gain(noise_burst(seconds, seed, 3000.0, tau * 0.5), grit))
    return fade_ends(lowpass(body, 6000.0))


def explosion(seconds, seed, cutoff, boom_hz):
    rumble = noise_burst(seconds, seed, cutoff, seconds * 0.3, cutoff_end=cutoff * 0.15)
    crack = noise_burst(0.12, seed + 1, 5000.0, 0.03)
    low = thump(boom_hz * 2.0, boom_hz * 0.6, seconds * 0.6, seconds * 0.18)
    return fade_ends(mix(gain(rumble, 1.0), gain(crack, 0.5), gain(low, 0.8)))


def clank(freq, seed):
    partials = [envelope(tone("sine", freq * k, 0.35), 0.001, 0.09 / k ** 0.5) for k in (1.0, 2.76, 5.4)]
    return fade_ends(mix(*partials, gain(noise_burst(0.05, seed, 4000.0, 0.01), 0.6)))


def alarm(f_high, f_low, step, count):
    parts = []
    for k in range(count):
        f = f_high if k % 2 == 0 else f_low
        parts.append(fade_ends(tone("square", f, step)))
    return lowpass(concat(*parts), 3500.0)


def arpeggio(freqs, step, tail, shape="triangle"):
    notes = []
    for k, f in enumerate(freqs):
        length = step * (len(freqs) - k) + tail
        notes.append(delayed(envelope(tone(shape, f, length), 0.01, tail * 0.5, hold=step), step * k))
    return fade_ends(lowpass(mix(*notes), 5000.0))


def whoosh(seconds, seed, f0, f1):
    body = lowpass(noise(seconds, seed), f0, f1)
    n = len(body)
    return fade_ends([v * math.sin(math.pi * i / n) for i, v in enumerate(body)])


def crackle(seconds, seed, pops):
    rng = random.Random(seed)
    out = silence(seconds)
    for _ in range(pops):
        at = rng.randrange(0, len(out) - n_of(0.03))
        pop = noise_burst(0.03, rng.randrange(1 << 30), 6000.0, 0.006)
        for i, v in enumerate(pop):
            out[at + i] += v * rng.uniform(0.4, 1.0)
    return out


def note_hz(semitones_from_a4):
    return 440.0 * 2.0 ** (semitones_from_a4 / 12.0)


def effects():
    """name -> samples of every one-shot effect file."""
    f = {}
    f["laser_fire_own"] = chirp("square", 1500.0, 420.0, 0.18, 0.07, 11)
    f["laser_fire_enemy"] = chirp("saw", 1150.0, 330.0, 0.2, 0.08, 12)
    f["laser_fire_ion"] = chirp("saw", 760.0, 190.0, 0.26, 0.1, 13, grit=0.2)
    f["laser_fire_burst"] = chirp("square", 1900.0, 880.0, 0.1, 0.04, 14)
    f["laser_fire_breaker"] = chirp("saw", 520.0, 110.0, 0.32, 0.12, 15, grit=0.5)
    f["laser_fire_piercer"] = chirp("square", 2500.0, 1150.0, 0.22, 0.08, 16)
    f["gatling_fire"] = fade_ends(mix(noise_burst(0.07, 17, 2500.0, 0.015), gain(chirp("square", 220.0, 120.0, 0.07, 0.02, 17), 0.6)))
    # The kinetic guns: a cracking shot over a low knock, heavier and longer as the gun grows, from the
    # fighter's autocannon through the scatter gun's blast to the corvette's broadside.
    f["autocannon_fire"] = fade_ends(mix(noise_burst(0.1, 25, 1800.0, 0.025), gain(thump(190.0, 75.0, 0.1, 0.03), 0.9),
                                         gain(noise_burst(0.015, 26, 6000.0, 0.004), 0.5)))
    f["scatter_fire"] = fade_ends(mix(noise_burst(0.22, 27, 3500.0, 0.05, cutoff_end=900.0),
                                      gain(thump(130.0, 55.0, 0.2, 0.05), 0.8), gain(delayed(crackle(0.12, 28, 4), 0.02), 0.3)))
    f["broadside_fire"] = fade_ends(mix(gain(thump(95.0, 38.0, 0.5, 0.14), 1.0),
                                        gain(noise_burst(0.45, 29, 1200.0, 0.1, cutoff_end=300.0), 0.8),
                                        gain(noise_burst(0.05, 30, 5000.0, 0.01), 0.5)))
    f["turret_fire"] = chirp("saw", 320.0, 85.0, 0.28, 0.09, 18, grit=0.6)
    f["ion_charge"] = fade_ends(envelope(sweep("saw", 180.0, 950.0, 0.6, curve=1.5), 0.4, 0.1))
    f["ion_fire"] = chirp("saw", 950.0, 140.0, 0.36, 0.12, 19, grit=0.3)
    f["lance_charge"] = fade_ends(lowpass(envelope(sweep("saw", 70.0, 420.0, 1.2, curve=1.2), 1.0, 0.15), 2500.0))
    f["lance_fire_beam"] = chirp("saw", 300.0, 60.0, 0.9, 0.35, 20, grit=0.4)
    f["lance_fire_boom"] = explosion(1.4, 21, 900.0, 45.0)
    f["lance_warning"] = alarm(880.0, 660.0, 0.2, 6)
    f["missile_launch"] = fade_ends(mix(whoosh(0.7, 22, 400.0, 3500.0), gain(thump(120.0, 50.0, 0.2, 0.06), 0.7)))
    f["missile_hit"] = explosion(0.8, 23, 2400.0, 70.0)
    f["chaff_pop"] = fade_ends(crackle(0.18, 24, 5))
    for k, seed in enumerate((31, 32, 33)):
        f["hull_hit_" + "abc"[k]] = fade_ends(mix(noise_burst(0.3, seed, 1400.0 + 300.0 * k, 0.06),
                                                  gain(thump(160.0 - 20.0 * k, 60.0, 0.25, 0.07), 0.9)))
    for k, seed in enumerate((34, 35)):
        ring = envelope(sweep("sine", 1900.0 - 300.0 * k, 1300.0 - 200.0 * k, 0.35), 0.002, 0.09)
        f["shield_hit_" + "ab"[k]] = fade_ends(mix(ring, gain(highpass(noise_burst(0.2, seed, 8000.0, 0.04), 1500.0), 0.7)))
    f["shield_break"] = fade_ends(mix(envelope(sweep("saw", 1400.0, 90.0, 0.7), 0.003, 0.25),
                                      gain(noise_burst(0.7, 36, 5000.0, 0.2, cutoff_end=600.0), 0.6)))
    f["shield_facing_hit"] = fade_ends(envelope(sweep("triangle", 2300.0, 1700.0, 0.2), 0.002, 0.05))
    f["explosion_a"] = explosion(1.6, 41, 1800.0, 55.0)
    f["explosion_b"] = explosion(1.8, 42, 1500.0, 48.0)
    f["explosion_small"] = explosion(0.9, 43, 2200.0, 65.0)
    f["debris_rattle"] = fade_ends(crackle(0.9, 44, 14))
    f["subsystem_hit"] = clank(410.0, 45)
    f["capital_vent"] = fade_ends(envelope(bandpass(noise(1.5, 46), 600.0, 4000.0), 0.15, 0.5, hold=0.4))
    f["eject_canopy"] = fade_ends(mix(noise_burst(0.1, 47, 6000.0, 0.02), whoosh(0.5, 48, 2000.0, 500.0)))
    f["eject_seat_fire"] = fade_ends(mix(thump(140.0, 50.0, 0.25, 0.08), noise_burst(0.25, 49, 3000.0, 0.06)))
    f["eject_seat_whoosh"] = whoosh(0.8, 50, 800.0, 3000.0)
    f["eject_tumble"] = fade_ends(tremolo(whoosh(1.6, 51, 500.0, 1500.0), 3.0, 0.8))
    f["eject_pickup"] = arpeggio([note_hz(3), note_hz(7), note_hz(10)], 0.09, 0.25, shape="sine")
    f["boost_on"] = fade_ends(mix(whoosh(0.6, 52, 300.0, 2500.0), gain(thump(90.0, 40.0, 0.3, 0.1), 0.8)))
    # cockpit tones
    f["countdown_tick"] = beep(1000.0, 0.08)
    f["edge_beep"] = fade_ends(concat(beep(740.0, 0.1, "square"), beep(520.0, 0.1, "square")))
    f["edge_tick"] = beep(1500.0, 0.03)
    f["radar_contact"] = fade_ends(envelope(tone("sine", 1250.0, 0.4), 0.002, 0.09))
    f["lock_beep_a"] = beep(1320.0, 0.06)
    f["lock_beep_b"] = beep(1760.0, 0.08)
    f["missile_lock_tone"] = beep(1600.0, 0.06)
    f["missile_locked"] = fade_ends(tone("sine", 1600.0, 0.5))
    f["missile_warning"] = alarm(1200.0, 900.0, 0.08, 4)
    f["weapon_dry"] = fade_ends(mix(noise_burst(0.04, 53, 5000.0, 0.006), gain(beep(320.0, 0.04, "square"), 0.4)))
    f["lcd_lock"] = beep(2000.0, 0.07, "square")
    f["lcd_blip"] = lowpass(beep(180.0, 0.08, "saw"), 2000.0)
    f["gatling_overheat"] = fade_ends(mix(envelope(bandpass(noise(0.9, 54), 1500.0, 7000.0), 0.01, 0.3),
                                          gain(envelope(sweep("sine", 900.0, 300.0, 0.9), 0.01, 0.3), 0.5)))
    f["gatling_ready"] = fade_ends(concat(beep(880.0, 0.07), silence(0.05), beep(1320.0, 0.09)))
    # stings
    c4, e4, g4, c5, a3 = note_hz(-9), note_hz(-5), note_hz(-2), note_hz(3), note_hz(-12)
    f["match_start"] = arpeggio([c4, e4, g4, c5], 0.12, 0.9)
    f["result_win"] = arpeggio([c4, e4, g4, c5, note_hz(7)], 0.14, 1.4)
    f["result_lose"] = arpeggio([a3 * 2, note_hz(-9), note_hz(-13), a3], 0.2, 1.4)
    f["phase_horn_low"] = fade_ends(lowpass(envelope(tone("saw", 110.0, 0.7), 0.05, 0.3, hold=0.3), 1500.0))
    f["phase_horn_high"] = fade_ends(lowpass(envelope(tone("saw", 165.0, 0.7), 0.05, 0.3, hold=0.3), 1500.0))
    f["fleet_phase_defend"] = arpeggio([note_hz(-14), note_hz(-17), note_hz(-21)], 0.25, 0.8, shape="saw")
    f["capital_lost_enemy"] = arpeggio([note_hz(-21), note_hz(-17), note_hz(-14), note_hz(-9)], 0.15, 1.2)
    f["capital_lost_ours"] = arpeggio([note_hz(-9), note_hz(-12), note_hz(-16), note_hz(-21)], 0.18, 1.4, shape="saw")
    # ambience one-shots
    f["hull_thud_a"] = fade_ends(thump(90.0, 40.0, 0.5, 0.12))
    f["hull_thud_b"] = fade_ends(mix(thump(75.0, 35.0, 0.5, 0.14), gain(noise_burst(0.4, 55, 500.0, 0.08), 0.5)))
    for k, seed in enumerate((56, 57)):
        groan = envelope(lowpass(tremolo(sweep("saw", 70.0 + 15.0 * k, 55.0 + 10.0 * k, 1.4), 9.0 + 3.0 * k, 0.7), 700.0),
                         0.3, 0.4, hold=0.4)
        f["hull_creak_" + "ab"[k]] = fade_ends(mix(groan, gain(crackle(1.4, seed, 6), 0.15)))
    for k, seed in enumerate((58, 59)):
        f["battle_boom_" + "ab"[k]] = fade_ends(lowpass(explosion(2.4, seed, 600.0, 35.0 + 5.0 * k), 500.0))
    # the menu's own sounds
    f["ui_click"] = fade_ends(envelope(tone("square", 1800.0, 0.03), 0.001, 0.008))
    f["ui_hover"] = fade_ends(envelope(tone("sine", 2400.0, 0.03), 0.001, 0.01))
    f["ui_back"] = fade_ends(envelope(sweep("sine", 900.0, 600.0, 0.08), 0.002, 0.03))
    f["ui_error"] = fade_ends(concat(beep(300.0, 0.09, "square"), beep(220.0, 0.12, "square")))
    return f


# ---- loops ----

def drone(freqs, seconds, seed, noise_cut, noise_level, wobble):
    n = n_of(seconds)
    voices = []
    for k, base in enumerate(freqs):
        phase = 0.0
        out = [0.0] * n
        rate = 0.1 + 0.07 * k
        for i in range(n):
            phase += base * (1.0 + wobble * math.sin(TAU * rate * i / RATE)) / RATE
            phase -= math.floor(phase)
            out[i] = 2.0 * phase - 1.0
        voices.append(lowpass(out, base * 4.0))
    air = gain(lowpass(noise(seconds, seed), noise_cut), noise_level)
    return mix(*voices, air)


# The loops play as voice groups, whose level the director alone sets (a sound's volume in the bank
# does not reach them): their level in the mix is the level of the file.
def loop_peak(name):
    return {"engine_loop": 0.25, "capital_drone": 0.3, "cockpit_bed": 0.06}.get(name, 0.1)


LOOPS = ("engine_loop", "capital_drone", "cockpit_bed") + tuple("space_bed_" + m for m in MAP_BEDS)


def loop(name):
    """The samples of one seamless loop."""
    if name == "engine_loop":
        return seamless(tremolo(drone([55.0, 110.5, 165.0], 2.25, 71, 1200.0, 0.6, 0.004), 12.0, 0.25), 2.0, 0.25)
    if name == "capital_drone":
        return seamless(drone([36.7, 55.0, 73.6], 3.5, 72, 300.0, 0.5, 0.01), 3.0, 0.5)
    if name == "cockpit_bed":
        return seamless(drone([60.0, 120.0], 4.5, 73, 2500.0, 0.25, 0.002), 4.0, 0.5)
    k = MAP_BEDS.index(name[len("space_bed_"):])
    root = 40.0 * 2.0 ** ((k * 5 % 12) / 12.0)
    bed = drone([root, root * 1.5, root * 2.01], 6.75, 80 + k, 200.0 + 90.0 * k, 0.8, 0.006 + 0.002 * (k % 3))
    return seamless(bed, 6.0, 0.75)


# ---- music ----

def pad_chord(freqs, seconds, cutoff):
    n = n_of(seconds)
    out = [0.0] * n
    for f in freqs:
        for detune in (0.997, 1.003):
            phase = 0.0
            step = f * detune / RATE
            for i in range(n):
                phase += step
                phase -= math.floor(phase)
                out[i] += 2.0 * phase - 1.0
    out = lowpass(out, cutoff)
    a = n_of(0.3)
    for i in range(n):
        e = min(1.0, i / a, (n - i) / a)
        out[i] *= e
    return out


def kick():
    return thump(130.0, 45.0, 0.3, 0.09)


def snare(seed):
    return fade_ends(mix(noise_burst(0.2, seed, 5000.0, 0.05), gain(thump(200.0, 160.0, 0.1, 0.03), 0.5)))


def hat(seed):
    return fade_ends(envelope(highpass(noise(0.05, seed), 6000.0), 0.001, 0.012))


def place(target, signal, at_seconds, g=1.0):
    at = n_of(at_seconds) if at_seconds > 0 else 0
    for i, v in enumerate(signal):
        if at + i < len(target):
            target[at + i] += v * g


def track(seed, bpm, chords, bars, drums, cutoff, bass_shape):
    """A track of `bars` bars of 4/4: pads on the chords (one per bar, in turn), a bass on each root,
    noise percussion after the first round of chords when `drums`, and a soft end. Mono: the bank
    decodes every file whole at start, and one channel halves what the music costs there."""
    beat = 60.0 / bpm
    bar = 4.0 * beat
    total = bar * bars + 1.5
    out = [0.0] * n_of(total)
    pads = {}
    for b in range(bars):
        chord = chords[b % len(chords)]
        key = tuple(chord)
        if key not in pads:
            pads[key] = pad_chord([note_hz(s) for s in chord], bar + 0.3, cutoff)
        place(out, pads[key], b * bar, 0.3)
        root = note_hz(chord[0] - 24)
        for half in range(2):
            line = envelope(tone(bass_shape, root, beat * 1.8), 0.01, beat * 0.8)
            line = fade_ends(lowpass(line, 400.0))
            place(out, line, b * bar + half * 2 * beat, 0.35)
    if drums:
        k, s, h = kick(), snare(seed), hat(seed + 1)
        rng = random.Random(seed)
        for b in range(len(chords), bars):
            for q in range(4):
                t = b * bar + q * beat
                place(out, k if q % 2 == 0 else s, t, 0.6 if q % 2 == 0 else 0.3)
                for e in range(2):
                    place(out, h, t + e * beat / 2, 0.15 * rng.uniform(0.6, 1.0))
    fade = n_of(1.5)
    for i in range(fade):
        out[-1 - i] *= i / fade
    # Music sits under the game: about 20 dB below full scale in loudness.
    return normalise(out, 0.35)


# Chords as semitones from A4.
MUSIC = {
    "menu_theme": dict(seed=101, bpm=84, chords=[[-9, -5, -2], [-4, 0, 3], [-7, -3, 0], [-2, 2, 5]], bars=8,
                       drums=False, cutoff=1400.0, bass_shape="sine"),
    "hold_the_line_theme": dict(seed=102, bpm=104, chords=[[-12, -8, -5], [-7, -3, 0], [-10, -7, -3], [-5, -1, 2]],
                                bars=9, drums=True, cutoff=2200.0, bass_shape="saw"),
    "nightfall_run_theme": dict(seed=103, bpm=120, chords=[[-10, -7, -3], [-14, -10, -7], [-9, -5, -2], [-12, -8, -5]],
                                bars=11, drums=True, cutoff=2600.0, bass_shape="square"),
    "left_turn_theme": dict(seed=104, bpm=112, chords=[[-11, -7, -4], [-6, -2, 1], [-9, -6, -2], [-4, 0, 3]],
                            bars=10, drums=True, cutoff=2000.0, bass_shape="saw"),
    "battle_theme": dict(seed=105, bpm=128, chords=[[-12, -9, -5], [-14, -10, -7], [-16, -12, -9], [-10, -7, -3]],
                         bars=11, drums=True, cutoff=3000.0, bass_shape="square"),
    "idle_theme": dict(seed=106, bpm=72, chords=[[-7, -3, 0], [-12, -8, -5], [-10, -7, -3], [-5, -2, 2]], bars=6,
                       drums=False, cutoff=1000.0, bass_shape="sine"),
}


# ---- the announcer ----

# (event, priority, lines): the first line's priority is the event's.
ANNOUNCER = (
    ("warmup_open", 3, ["Warm-up. Get a feel for your ship."]),
    ("match_start", 5, ["Match start. Good hunting.", "Weapons free."]),
    ("match_end_win", 5, ["Victory."]),
    ("match_end_lose", 5, ["Defeat."]),
    ("match_end_draw", 5, ["A draw."]),
    ("first_blood_you", 4, ["First blood, and it is yours."]),
    ("first_blood_ally", 4, ["First blood to your side."]),
    ("first_blood_enemy", 4, ["First blood to the enemy."]),
    ("player_death", 3, ["You are down.", "Ship lost."]),
    ("teammate_down", 2, ["Wingman down."]),
    ("kill_streak_3", 4, ["Three in a row."]),
    ("kill_streak_5", 5, ["Five in a row. Unstoppable."]),
    ("hull_critical", 4, ["Hull critical."]),
    ("map_edge", 3, ["You are leaving the area."]),
    ("missile_incoming", 5, ["Missile incoming."]),
    ("missile_lock_on_you", 4, ["You are locked."]),
    ("missile_evaded", 3, ["Missile evaded."]),
    ("idle_afk", 2, ["Are you still with us?"]),
    ("react_lead", 2, ["Your side leads."]),
    ("react_behind", 2, ["Your side is behind."]),
    ("react_no_kills", 2, ["No kills yet. Stay sharp."]),
    ("react_death_streak", 2, ["Rough going. Keep your head."]),
    ("react_uneven", 2, ["The teams are uneven."]),
    ("react_quiet", 2, ["Quiet out there."]),
    ("react_close", 2, ["This one is close."]),
    ("react_comeback", 2, ["What a comeback."]),
    ("react_black_hole", 2, ["Another one lost to the well."]),
    ("speech_ahead", 1, ["You are ahead. Hold the line and do not get careless."]),
    ("speech_behind", 1, ["You are behind, but there is time. Pick your fights."]),
    ("speech_no_kills", 1, ["Nobody has scored yet. Someone has to make the first move."]),
    ("speech_uneven", 1, ["The sides are uneven. The smaller team will have to fly smarter."]),
    ("speech_close", 1, ["Scores are level. Every kill counts from here."]),
    ("speech_black_hole", 1, ["The well has claimed more pilots than the guns. Mind the pull."]),
    ("fleet_phase_defend", 5, ["Defend the fleet."]),
    ("fleet_phase_attack", 5, ["Attack the enemy fleet."]),
    ("capital_lost_ours", 4, ["We have lost a capital ship."]),
    ("capital_lost_enemy", 4, ["Enemy capital ship destroyed."]),
    ("lance_warning", 5, ["Lance charging. Clear the line of fire."]),
)


def announcer_lines():
    out = []
    for event, priority, texts in ANNOUNCER:
        for k, text in enumerate(texts):
            out.append({"id": f"{event}_{k + 1}", "event": event, "priority": priority, "text": text})
    return out


# ---- the bank ----

def sound(name, bus, **keys):
    d = {"name": name}
    if "file" not in keys and not any(k in keys for k in ("variants", "sequence", "layer")):
        d["file"] = name + ".ogg"
    d["bus"] = bus
    d.update(keys)
    return d


def per_shot(name, volume, fade_ms=30):
    return sound(name, "effects", volume=volume, pitch=[0.96, 1.04], per_shot={"fade_ms": fade_ms})


def bank():
    fx = "effects"
    return [
        per_shot("laser_fire_own", 0.6),
        per_shot("laser_fire_enemy", 0.45),
        per_shot("laser_fire_ion", 0.7),
        per_shot("laser_fire_burst", 0.6),
        per_shot("laser_fire_breaker", 0.75),
        per_shot("laser_fire_piercer", 0.65),
        per_shot("gatling_fire", 0.6, fade_ms=10),
        per_shot("autocannon_fire", 0.6, fade_ms=15),
        per_shot("scatter_fire", 0.65),
        per_shot("broadside_fire", 0.75, fade_ms=60),
        sound("turret_fire", fx, volume=0.7, pitch=[0.92, 1.06]),
        sound("ion_charge", fx, volume=0.6),
        sound("ion_fire", fx, volume=0.75),
        sound("lance_charge", fx, volume=0.8),
        sound("lance_fire", fx, layer=["lance_fire_beam.ogg", "lance_fire_boom.ogg"],
              duck={"db": -8.0, "hold_s": 0.6, "attack_s": 0.05, "release_s": 1.2, "range_m": 2000.0}),
        sound("lance_warning", fx, volume=0.8),
        sound("missile_launch", fx, volume=0.7, pitch=[0.95, 1.05]),
        sound("missile_hit", fx, volume=0.9, pitch=[0.9, 1.1]),
        sound("chaff_burst", fx, file="chaff_pop.ogg", volume=0.7, repeat={"count": 3, "gap_ms": 60}),
        sound("hull_hit", fx, variants=["hull_hit_a.ogg", "hull_hit_b.ogg", "hull_hit_c.ogg"], volume=0.8,
              pitch=[0.95, 1.05]),
        sound("shield_hit", fx, variants=["shield_hit_a.ogg", "shield_hit_b.ogg"], volume=0.6, pitch=[0.95, 1.05]),
        sound("shield_break", fx, volume=0.8),
        sound("shield_facing_hit", fx, volume=0.5, pitch=[0.95, 1.05]),
        sound("explosion_craft", fx, variants=["explosion_a.ogg", "explosion_b.ogg"], volume=0.8, pitch=[0.9, 1.1],
              duck={"db": -6.0, "hold_s": 0.4, "attack_s": 0.05, "release_s": 1.0, "range_m": 800.0}),
        sound("subsystem_hit", fx, volume=0.7, pitch=[0.9, 1.1]),
        sound("subsystem_destroyed", fx, layer=["explosion_small.ogg", "debris_rattle.ogg"], volume=0.9),
        sound("capital_vent", fx, volume=0.6),
        sound("eject_canopy", fx, volume=0.8),
        sound("eject_seat", fx, sequence={"files": ["eject_seat_fire.ogg", "eject_seat_whoosh.ogg"], "gap_ms": 40}),
        sound("eject_tumble", fx, volume=0.6),
        sound("eject_pickup", fx, volume=0.7),
        sound("boost_on", fx, volume=0.7),
        sound("countdown_tick", fx, volume=0.6),
        sound("edge_warning", fx, file="edge_beep.ogg", volume=0.6, repeat={"count": 2, "gap_ms": 120}),
        sound("edge_tick", fx, volume=0.5),
        sound("radar_contact", fx, volume=0.5),
        sound("target_lock", fx, sequence={"files": ["lock_beep_a.ogg", "lock_beep_b.ogg"], "gap_ms": 50},
              volume=0.6),
        sound("missile_lock_tone", fx, volume=0.5),
        sound("missile_locked", fx, volume=0.5),
        sound("missile_warning", fx, volume=0.7),
        sound("weapon_dry", fx, volume=0.6),
        sound("lcd_lock", fx, volume=0.5),
        sound("lcd_nosignal", fx, file="lcd_blip.ogg", volume=0.5, repeat={"count": 3, "gap_ms": 90}),
        sound("gatling_overheat", fx, volume=0.7),
        sound("gatling_ready", fx, volume=0.6),
        sound("match_start", fx, volume=0.8, duck={"db": -6.0, "hold_s": 1.0}),
        sound("result_win", fx, volume=0.8, duck={"db": -9.0, "hold_s": 2.0, "release_s": 1.5}),
        sound("result_lose", fx, volume=0.8, duck={"db": -9.0, "hold_s": 2.0, "release_s": 1.5}),
        sound("fleet_phase_attack", fx, sequence={"files": ["phase_horn_low.ogg", "phase_horn_high.ogg"], "gap_ms": 120},
              volume=0.8),
        sound("fleet_phase_defend", fx, volume=0.8),
        sound("capital_lost_enemy", fx, volume=0.8),
        sound("capital_lost_ours", fx, volume=0.8),
        sound("hull_thud_a", "ambience", volume=0.8),
        sound("hull_thud_b", "ambience", volume=0.8),
        sound("hull_creak_a", "ambience", volume=0.6),
        sound("hull_creak_b", "ambience", volume=0.6),
        sound("battle_boom_a", "ambience", volume=0.35, pitch=[0.85, 1.1]),
        sound("battle_boom_b", "ambience", volume=0.35, pitch=[0.85, 1.1]),
        sound("battle_chatter_a", "voice", volume=0.35, pitch=[0.95, 1.05]),
        sound("battle_chatter_b", "voice", volume=0.35, pitch=[0.95, 1.05]),
        sound("engine_loop", fx, looped=True),
        sound("capital_drone", fx, looped=True),
        sound("cockpit_bed", "ambience", looped=True),
        *[sound("space_bed_" + m, "ambience", looped=True) for m in MAP_BEDS],
        sound("ui_click", "ui", file="ui_click.flac", volume=0.6),
        sound("ui_hover", "ui", volume=0.4),
        sound("ui_back", "ui", volume=0.6),
        sound("ui_error", "ui", volume=0.6),
        *[sound(name, "music") for name in MUSIC],
    ]


MIX = {
    "_comment": "Alerts and the announcer come before weapons, weapons before other effects, the beds last.",
    "limiter": {"ceiling_dbtp": -1.0, "release_ms": 80.0},
    "retrigger_ms": 30.0,
    "priority": ["critical", "high", "normal", "low"],
    "priority_of": {"alert": "critical", "voice": "critical", "ui": "high", "music": "high", "weapons": "high",
                    "effects": "normal", "ambience": "low", "chatter": "low"},
    "bus_class": {"effects": "effects", "music": "music", "ambience": "ambience", "ui": "ui", "voice": "voice"},
    "max_voices": {
        "per_name": {"critical": 2, "high": 6, "normal": 8, "low": 4},
        "name": {"laser_fire_enemy": 10, "hull_hit": 4, "explosion_craft": 6, "battle_chatter_a": 1,
                 "battle_chatter_b": 1},
        "bus": {"effects": 48, "music": 4, "ambience": 12, "ui": 4, "voice": 3},
    },
}

ALERTS = ("missile_warning", "missile_lock_tone", "missile_locked", "lance_warning", "edge_warning", "target_lock",
          "lcd_nosignal")
WEAPONS = ("laser_fire_own", "laser_fire_enemy", "laser_fire_ion", "laser_fire_burst", "laser_fire_breaker",
           "laser_fire_piercer", "gatling_fire", "autocannon_fire", "scatter_fire", "broadside_fire", "turret_fire",
           "ion_fire", "lance_fire", "missile_launch")


def mix_targets():
    out = {"_comment": "Warnings rank with the announcer, guns above the other effects; radio chatter gives way to both."}
    for name in ALERTS:
        out[name] = {"class": "alert"}
    for name in WEAPONS:
        out[name] = {"class": "weapons"}
    for name in CHATTER:
        out[name] = {"class": "chatter"}
    return out


# ---- files ----

def write_bytes(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def write_json(path, text):
    write_bytes(path, (text + "\n").encode("utf-8"))


def bank_text(sounds):
    return "[\n" + ",\n".join("  " + json.dumps(s) for s in sounds) + "\n]"


def write_wav(path, channels):
    """Writes 16-bit PCM; `channels` is a list of one or two signals of equal length."""
    interleaved = channels[0] if len(channels) == 1 else [v for frame in zip(*channels) for v in frame]
    frames = array("h", [max(-32767, min(32767, round(v * 32767.0))) for v in interleaved])
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise SystemExit(f"make_sounds: {path}: expected 16-bit mono from espeak-ng")
        rate = w.getframerate()
        data = array("h", w.readframes(w.getnframes()))
    return rate, [v / 32768.0 for v in data]


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise SystemExit(f"make_sounds: {args[0]} failed: {result.stderr.decode(errors='replace').strip()}")


def serial_of(name):
    return zlib.crc32(name.encode("utf-8")) & 0x7FFFFFFF


def encode_ogg(scratch, out_path, name, channels, quality):
    wav = os.path.join(scratch, name + ".wav")
    write_wav(wav, channels)
    tmp = out_path + ".tmp"
    run(["oggenc", "-Q", "-q", str(quality), "-s", str(serial_of(name)), "-o", tmp, wav])
    os.replace(tmp, out_path)


def encode_flac(scratch, out_path, name, channels):
    wav = os.path.join(scratch, name + ".wav")
    write_wav(wav, channels)
    tmp = out_path + ".tmp"
    run(["flac", "-s", "-f", "-8", "--no-padding", "-o", tmp, wav])
    os.replace(tmp, out_path)


def spoken(scratch, line):
    """The line spoken, trimmed of its leading and trailing silence, at RATE."""
    wav = os.path.join(scratch, line["id"] + ".speech.wav")
    run(["espeak-ng", "-v", "en-gb", "-s", "150", "-p", "38", "-a", "150", "-w", wav, line["text"]])
    rate, samples = read_wav(wav)
    if rate != RATE:
        raise SystemExit(f"make_sounds: espeak-ng spoke at {rate} Hz, expected {RATE}")
    loud = [i for i, v in enumerate(samples) if abs(v) > 0.01]
    if not loud:
        raise SystemExit(f"make_sounds: espeak-ng said nothing for {line['id']}")
    start = max(0, loud[0] - n_of(0.02))
    end = min(len(samples), loud[-1] + n_of(0.08))
    # a cockpit radio: the voice's low end and highest air cut away
    voice = bandpass(samples[start:end], 180.0, 5000.0)
    return fade_ends(normalise(voice, 0.7), 0.01)


# Other pilots heard over the radio now and then while ships are near: spoken, then squeezed into a
# narrow band between two squelch clicks under a bed of static.
CHATTER = {
    "battle_chatter_a": ("Two on my tail, breaking left.", 60),
    "battle_chatter_b": ("Splash one. Forming up on you.", 61),
}


def chatter(scratch, name):
    text, seed = CHATTER[name]
    voice = spoken(scratch, {"id": name, "text": text})
    radio = bandpass(voice, 500.0, 2600.0)
    click = gain(noise_burst(0.04, seed, 4000.0, 0.01), 0.5)
    body = concat(click, silence(0.05), radio, silence(0.05), click)
    static = gain(bandpass(noise(len(body) / RATE, seed + 1), 800.0, 4000.0), 0.08)
    return fade_ends(mix(body, static))


def missing_programs():
    return [f"{p} (Debian package {pkg})" for p, pkg in PROGRAMS if shutil.which(p) is None]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, help="the audio folder to write into")
    args = parser.parse_args()
    if not os.path.isdir(args.output):
        print(f"make_sounds: {args.output} is not a folder", file=sys.stderr)
        sys.exit(1)
    missing = missing_programs()
    if missing:
        print(f"make_sounds: needs {', '.join(missing)}; scripts/setup installs them", file=sys.stderr)
        sys.exit(1)
    announcer = os.path.join(args.output, "announcer")
    os.makedirs(announcer, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="make_sounds.") as scratch:
        # The long signals are made in worker processes and the encoders run side by side; every
        # result goes to its own file, so the order in which they finish changes nothing.
        with ProcessPoolExecutor() as makers, ThreadPoolExecutor() as encoders:
            loops = {name: makers.submit(loop, name) for name in LOOPS}
            music = {name: makers.submit(track, **params) for name, params in MUSIC.items()}
            jobs = []
            for name, samples in effects().items():
                if name == "ui_click":  # the one FLAC file, so that its decoder runs on shipped data
                    jobs.append(encoders.submit(encode_flac, scratch, os.path.join(args.output, name + ".flac"), name,
                                                [normalise(samples, 0.5)]))
                else:
                    jobs.append(encoders.submit(encode_ogg, scratch, os.path.join(args.output, name + ".ogg"), name,
                                                [normalise(samples, 0.5)], 3))
            for name in CHATTER:
                jobs.append(encoders.submit(lambda n=name: encode_ogg(
                    scratch, os.path.join(args.output, n + ".ogg"), n, [normalise(chatter(scratch, n), 0.7)], 1)))
            for name, made in loops.items():
                jobs.append(encoders.submit(lambda n=name, m=made: encode_ogg(
                    scratch, os.path.join(args.output, n + ".ogg"), n, [normalise(m.result(), loop_peak(n))], 1)))
            for name, made in music.items():
                jobs.append(encoders.submit(lambda n=name, m=made: encode_ogg(
                    scratch, os.path.join(args.output, n + ".ogg"), n, [m.result()], 0)))
            lines = announcer_lines()
            for line in lines:
                jobs.append(encoders.submit(lambda l=line: encode_ogg(
                    scratch, os.path.join(announcer, l["id"] + ".ogg"), "announcer_" + l["id"], [spoken(scratch, l)], 1)))
            for job in jobs:
                job.result()

    sounds = bank()
    named = [f for s in sounds for f in s.get("variants") or (s.get("sequence") or {}).get("files") or s.get("layer") or [s["file"]]]
    unwritten = sorted(f for f in set(named) if not os.path.isfile(os.path.join(args.output, f)))
    if unwritten:
        print(f"make_sounds: the bank names files this tool does not make: {', '.join(unwritten)}", file=sys.stderr)
        sys.exit(1)
    write_json(os.path.join(args.output, "sounds.json"), bank_text(sounds))
    write_json(os.path.join(args.output, "mix.json"), json.dumps(MIX, indent=2))
    write_json(os.path.join(args.output, "mix_targets.json"), json.dumps(mix_targets(), indent=2))
    write_json(os.path.join(announcer, "lines.json"),
               '{\n  "lines": [\n' + ",\n".join("    " + json.dumps(l) for l in lines) + "\n  ]\n}")


if __name__ == "__main__":
    main()
