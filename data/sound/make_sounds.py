#!/usr/bin/env python3
"""Makes the demo disc's music, interface sounds and voice lines.

Every WAV this script writes into data/sound/ is made here: the music and
the effects are synthesised (sine, saw and square tones with envelopes,
noise bursts from a fixed-seed generator, simple one-pole filters), the
voice lines are spoken by espeak-ng (Debian's package, voice en-us+f3) and
resampled to 16 kHz. The output is 16-bit mono at 16 kHz; bnktool stores
the voice lines as DSP-ADPCM. Run it from anywhere after changing a sound:

    python3 data/sound/make_sounds.py [--no-voice]

--no-voice keeps the voice WAVs as they are (no espeak-ng needed). The
script is deterministic: the same run writes the same bytes.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 16000
HERE = os.path.dirname(os.path.abspath(__file__))

# The demo song: 120 bpm in 4/4, a bar of 2 s.
BPM = 120
BEAT = RATE * 60 // BPM          # 8000 samples
BAR = 4 * BEAT                   # 32000 samples


# ---- generators ---------------------------------------------------------------------------


class Noise:
    """A fixed-seed LCG: the same noise on every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def note_hz(name):
    """'C4' -> Hz (A4 = 440)."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    n = steps[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        n += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        n -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2.0 ** ((n + 12 * (octave - 4)) / 12.0)


def blank(samples):
    return [0.0] * samples


def mix_into(buf, at, sound, gain=1.0):
    for i, v in enumerate(sound):
        j = at + i
        if 0 <= j < len(buf):
            buf[j] += v * gain


def env_ad(n, attack, decay_s):
    """Linear attack of `attack` samples, then exponential decay."""
    out = []
    k = 1.0 / max(1.0, decay_s * RATE)
    for i in range(n):
        a = min(1.0, (i + 1) / attack) if attack > 0 else 1.0
        out.append(a * math.exp(-(i * k)))
    return out


def tone(hz, seconds, shape="sine", decay=0.3, attack=16, harmonics=6, vibrato=0.0):
    n = int(seconds * RATE)
    env = env_ad(n, attack, decay)
    out = []
    phase = 0.0
    for i in range(n):
        f = hz * (1.0 + vibrato * math.sin(2 * math.pi * 5.5 * i / RATE))
        phase += 2 * math.pi * f / RATE
        if shape == "sine":
            v = math.sin(phase)
        elif shape == "saw":
            v = sum(math.sin(phase * h) / h for h in range(1, harmonics + 1)) * 0.6
        elif shape == "square":
            v = sum(math.sin(phase * h) / h for h in range(1, 2 * harmonics, 2)) * 0.8
        else:  # triangle
            v = sum(((-1) ** (h // 2)) * math.sin(phase * h) / (h * h) for h in range(1, 2 * harmonics, 2)) * 0.8
        out.append(v * env[i])
    return out


def lowpass(sound, amount):
    """One-pole low-pass; amount 0..1 (1 passes everything)."""
    out = []
    y = 0.0
    for v in sound:
        y += amount * (v - y)
        out.append(y)
    return out


def highpass(sound, amount):
    low = lowpass(sound, amount)
    return [v - l for v, l in zip(sound, low)]


def kick():
    n = int(0.3 * RATE)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = 45.0 + 90.0 * math.exp(-t * 30.0)
        phase += 2 * math.pi * f / RATE
        # Full level from the first sample: the downbeat starts on its sample.
        out.append(math.sin(phase + 0.5 * math.pi) * math.exp(-t * 9.0))
    return out


def snare(seed):
    noise = Noise(seed)
    n = int(0.2 * RATE)
    body = tone(190.0, 0.2, "sine", decay=0.06, attack=4)
    hiss = highpass([noise.next() for _ in range(n)], 0.3)
    env = env_ad(n, 4, 0.08)
    return [0.5 * b + 0.8 * h * e for b, h, e in zip(body, hiss, env)]


def hat(seed, length=0.05):
    noise = Noise(seed)
    n = int(length * RATE)
    hiss = highpass([noise.next() for _ in range(n)], 0.6)
    env = env_ad(n, 2, length / 3)
    return [h * e * 0.5 for h, e in zip(hiss, env)]


def clap(seed):
    noise = Noise(seed)
    n = int(0.18 * RATE)
    raw = highpass([noise.next() for _ in range(n)], 0.2)
    out = []
    for i in range(n):
        t = i / RATE
        # Three quick bursts and a tail, as hands do.
        burst = max(math.exp(-((t - d) * 120.0)) if t >= d else 0.0 for d in (0.0, 0.012, 0.024))
        out.append(raw[i] * (0.7 * burst + 0.3 * math.exp(-t * 25.0)))
    return out


def chord(notes, seconds, shape="triangle", decay=0.5, attack=64, gain=0.33):
    n = int(seconds * RATE)
    out = blank(n)
    for name in notes:
        mix_into(out, 0, tone(note_hz(name), seconds, shape, decay=decay, attack=attack), gain)
    return out


def normalise(sound, peak):
    top = max(1e-9, max(abs(v) for v in sound))
    return [v * peak / top for v in sound]


def fade_tail(sound, samples):
    n = len(sound)
    for i in range(max(0, n - samples), n):
        sound[i] *= (n - i) / float(samples)
    return sound


def write_wav(name, sound, peak=None):
    if peak is not None:
        sound = normalise(sound, peak)
    path = os.path.join(HERE, name)
    data = bytearray()
    for v in sound:
        s = int(round(v * 32767.0))
        data += struct.pack("<h", max(-32768, min(32767, s)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))
    print("wrote %s (%d samples)" % (name, len(sound)))


# ---- the demo song -------------------------------------------------------------------------

# C - Am - F - G, one chord a bar.
PROGRESSION = [("C3", ["C4", "E4", "G4"]), ("A2", ["A3", "C4", "E4"]), ("F2", ["F3", "A3", "C4"]),
               ("G2", ["G3", "B3", "D4"])]


def demo_drums():
    """One bar: kick on 1 and 3, snare on 2 and 4, hats on the eighths."""
    bar = blank(BAR)
    for beat in (0, 2):
        mix_into(bar, beat * BEAT, kick(), 1.0)
    for beat in (1, 3):
        mix_into(bar, beat * BEAT, snare(11 + beat), 0.6)
    for eighth in range(8):
        mix_into(bar, eighth * BEAT // 2, hat(31 + eighth), 0.5 if eighth % 2 else 0.3)
    return bar


def demo_bass():
    """Four bars of eighth-note roots and octaves."""
    out = blank(4 * BAR)
    for b, (root, _) in enumerate(PROGRESSION):
        hz = note_hz(root)
        for e in range(8):
            f = hz * (2.0 if e in (3, 7) else 1.0)
            note = lowpass(tone(f, 0.24, "saw", decay=0.12, attack=24, harmonics=8), 0.35)
            mix_into(out, b * BAR + e * BEAT // 2, note, 0.9)
    return out


def demo_chords():
    """Four bars of chord stabs on the off-beats."""
    out = blank(4 * BAR)
    for b, (_, notes) in enumerate(PROGRESSION):
        for beat in range(4):
            mix_into(out, b * BAR + beat * BEAT + BEAT // 2, chord(notes, 0.35, "square", decay=0.1, attack=32), 0.7)
    return out


def demo_lead():
    """Four bars of melody over the progression."""
    melody = [
        ("E5", 0, 1), ("G5", 1, 1), ("E5", 2, 0.5), ("D5", 2.5, 0.5), ("C5", 3, 1),
        ("C5", 4, 1), ("E5", 5, 1), ("A5", 6, 1.5), ("G5", 7.5, 0.5),
        ("F5", 8, 1), ("A5", 9, 1), ("C6", 10, 1), ("A5", 11, 1),
        ("G5", 12, 1.5), ("F5", 13.5, 0.5), ("D5", 14, 1), ("B4", 15, 1),
    ]
    out = blank(4 * BAR)
    for name, at, beats in melody:
        note = tone(note_hz(name), beats * BEAT / RATE, "triangle", decay=0.6, attack=80, vibrato=0.004)
        mix_into(out, int(at * BEAT), fade_tail(note, 400), 0.8)
    return out


def demo_end():
    """The closing C major chord with a kick, 500 ms."""
    out = blank(BEAT)
    mix_into(out, 0, kick(), 1.0)
    mix_into(out, 0, chord(["C3", "G3", "C4", "E4", "G4"], BEAT / RATE, "triangle", decay=0.25, attack=8), 1.0)
    return fade_tail(out, 1200)


def demo_sting():
    """The hot streak's stinger: a beat-long rising arpeggio."""
    out = blank(BEAT)
    for i, name in enumerate(["C5", "E5", "G5", "C6"]):
        mix_into(out, i * BEAT // 4, tone(note_hz(name), 0.25, "square", decay=0.12, attack=8, harmonics=4), 0.6)
    return fade_tail(out, 800)


def song_preview(drums, bass, chords, lead):
    """The song select's preview: four bars of the whole arrangement."""
    out = blank(4 * BAR)
    for b in range(4):
        mix_into(out, b * BAR, drums, 0.8)
    mix_into(out, 0, bass, 0.6)
    mix_into(out, 0, chords, 0.35)
    mix_into(out, 0, lead, 0.45)
    return out


# ---- the menu music ------------------------------------------------------------------------

MENU_A = [["C4", "E4", "G4", "B4"], ["A3", "C4", "E4", "G4"], ["F3", "A3", "C4", "E4"], ["G3", "B3", "D4", "F4"]]
MENU_B = [["F3", "A3", "C4", "E4"], ["G3", "B3", "D4", "G4"], ["E3", "G3", "B3", "D4"], ["A3", "C4", "E4", "G4"]]


def menu_part(chords, seed, arpeggio):
    """Four bars of soft pad chords with hats and, for B, an arpeggio."""
    out = blank(4 * BAR)
    for b, notes in enumerate(chords):
        pad = chord(notes, 2.0, "sine", decay=1.6, attack=1600, gain=0.3)
        mix_into(out, b * BAR, fade_tail(pad, 800), 0.8)
        mix_into(out, b * BAR, tone(note_hz(notes[0]) / 2.0, 1.9, "sine", decay=0.9, attack=40), 0.35)
        for e in range(8):
            mix_into(out, b * BAR + e * BEAT // 2, hat(seed + 8 * b + e, 0.03), 0.25)
        if arpeggio:
            for s in range(8):
                name = notes[s % len(notes)]
                hz = note_hz(name) * 2.0
                mix_into(out, b * BAR + s * BEAT // 2, tone(hz, 0.22, "triangle", decay=0.1, attack=16), 0.25)
    return out


# ---- interface and game sounds -------------------------------------------------------------


def click(hz):
    return fade_tail(tone(hz, 0.05, "square", decay=0.015, attack=4, harmonics=3), 100)


def two_notes(first, second, shape="triangle"):
    out = blank(int(0.3 * RATE))
    mix_into(out, 0, tone(note_hz(first), 0.12, shape, decay=0.06, attack=16), 1.0)
    mix_into(out, int(0.09 * RATE), tone(note_hz(second), 0.2, shape, decay=0.09, attack=16), 1.0)
    return fade_tail(out, 300)


def bell(hz, seconds=0.9):
    out = blank(int(seconds * RATE))
    for ratio, gain, decay in ((1.0, 1.0, 0.35), (2.76, 0.4, 0.15), (5.4, 0.2, 0.07)):
        mix_into(out, 0, tone(hz * ratio, seconds, "sine", decay=decay, attack=8), gain)
    return out


def sweep(f0, f1, seconds, shape="triangle"):
    n = int(seconds * RATE)
    out = []
    phase = 0.0
    for i in range(n):
        f = f0 * (f1 / f0) ** (i / n)
        phase += 2 * math.pi * f / RATE
        v = math.sin(phase) if shape == "sine" else sum(
            ((-1) ** (h // 2)) * math.sin(phase * h) / (h * h) for h in (1, 3, 5))
        out.append(v * min(1.0, i / 400.0))
    return fade_tail(out, 600)


def sparkle(seed):
    out = blank(int(0.6 * RATE))
    for i, name in enumerate(["G5", "C6", "E6", "G6"]):
        mix_into(out, i * 800, bell(note_hz(name), 0.4), 0.5)
    noise = Noise(seed)
    shimmer = highpass([noise.next() for _ in range(len(out))], 0.7)
    env = env_ad(len(out), 200, 0.2)
    return [v + 0.1 * s * e for v, s, e in zip(out, shimmer, env)]


def whoosh(seed, seconds=0.5):
    noise = Noise(seed)
    n = int(seconds * RATE)
    raw = [noise.next() for _ in range(n)]
    out = []
    y = 0.0
    for i in range(n):
        amount = 0.05 + 0.4 * math.sin(math.pi * i / n)
        y += amount * (raw[i] - y)
        out.append(y * math.sin(math.pi * i / n))
    return out


def shutter(seed):
    out = blank(int(0.15 * RATE))
    mix_into(out, 0, hat(seed, 0.03), 1.0)
    mix_into(out, int(0.06 * RATE), hat(seed + 1, 0.05), 1.2)
    return out


def claps(seed, count, gap):
    out = blank(int((count - 1) * gap * RATE + 0.2 * RATE))
    for i in range(count):
        mix_into(out, int(i * gap * RATE), clap(seed + i), 1.0)
    return out


def cheer(seed, seconds=2.0):
    """A crowd's cheer: band-passed noise swelling and falling, with claps."""
    noise = Noise(seed)
    n = int(seconds * RATE)
    band = highpass(lowpass([noise.next() for _ in range(n)], 0.25), 0.05)
    out = [b * math.sin(math.pi * min(1.0, i / (0.4 * n))) * math.exp(-max(0, i - 0.4 * n) / (0.5 * RATE))
           for i, b in enumerate(band)]
    for i in range(int(seconds * 6)):
        mix_into(out, int(i * RATE / 6.3) + (i * 37) % 400, clap(seed + 100 + i), 0.25)
    return out


def crowd_murmur(seed, seconds=2.1):
    """The house's murmur: a seamless loop of low, slowly moving noise. The
    loop (what the cross-fade leaves) lasts one bar of the demo song, so
    that the stage's ambience repeats with the song's bars."""
    noise = Noise(seed)
    n = int(seconds * RATE)
    raw = lowpass(lowpass([noise.next() for _ in range(n + 2000)], 0.08), 0.2)[2000:]
    out = [v * (0.7 + 0.3 * math.sin(2 * math.pi * 3 * i / n)) for i, v in enumerate(raw)]
    # Cross-fade the ends so the loop has no click.
    fade = 1600
    for i in range(fade):
        w = i / float(fade)
        out[i] = out[i] * w + out[n - fade + i] * (1.0 - w)
    return out[: n - fade]


def stage_hum(seconds=2.0):
    """The stage lights' hum: 100 Hz and its harmonics, a whole number of periods."""
    n = int(seconds * RATE)
    return [0.6 * math.sin(2 * math.pi * 100 * i / RATE) + 0.25 * math.sin(2 * math.pi * 200 * i / RATE) +
            0.1 * math.sin(2 * math.pi * 300 * i / RATE) for i in range(n)]


def stage_fan(seed, seconds=2.1):
    """A cooling fan's air: low-passed noise pulsed by its blades at 12.5 Hz
    over a faint 50 Hz motor tone. The loop lasts one bar, a whole number of
    turns."""
    noise = Noise(seed)
    n = int(seconds * RATE)
    air = highpass(lowpass([noise.next() for _ in range(n + 2000)], 0.3), 0.02)[2000:]
    out = [a * (0.75 + 0.25 * math.sin(2 * math.pi * 12.5 * i / RATE)) +
           0.15 * math.sin(2 * math.pi * 50 * i / RATE) for i, a in enumerate(air)]
    # Cross-fade the ends so the loop has no click.
    fade = 1600
    for i in range(fade):
        w = i / float(fade)
        out[i] = out[i] * w + out[n - fade + i] * (1.0 - w)
    return out[: n - fade]


# ---- voice lines ---------------------------------------------------------------------------

# Lines the game speaks whose words are not in the demo's ui.txt: the score
# comments of the other difficulties and of exercise, the badge remarks and
# the chart's encouragements.
EXTRA_LINES = {
    "Play_Summary_Lupa_134": "A few stars. Medium is tough!",
    "Play_Summary_Lupa_135": "A few stars each. Medium is tough!",
    "Play_Summary_Lupa_136": "Two stars on medium, well done!",
    "Play_Summary_Lupa_137": "Two stars each on medium!",
    "Play_Summary_Lupa_138": "Three stars on medium, brilliant!",
    "Play_Summary_Lupa_139": "Three stars each on medium, brilliant!",
    "Play_Summary_Lupa_142": "A few stars. Hard is hard!",
    "Play_Summary_Lupa_143": "A few stars each. Hard is hard!",
    "Play_Summary_Lupa_144": "Two stars on hard, impressive!",
    "Play_Summary_Lupa_145": "Two stars each on hard, impressive!",
    "Play_Summary_Lupa_146": "Three stars on hard, you're a star!",
    "Play_Summary_Lupa_147": "Three stars each on hard, you're stars!",
    "Play_Summary_Lupa_152": "Good workout!",
    "Play_Summary_Lupa_153": "Good workout, you two!",
    "Play_Summary_Lupa_154": "Great workout!",
    "Play_Summary_Lupa_155": "Great workout, you two!",
    "Play_Summary_Lupa_156": "What a workout!",
    "Play_Summary_Lupa_157": "What a workout, you two!",
    "Play_MenuAchievement_Lupa_1": "You earned this badge!",
    "Play_MenuAchievement_Lupa_2": "Keep dancing to earn this one.",
}


def read_lines(path):
    lines = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            raw = raw.strip()
            if not raw or raw.startswith("//") or "," not in raw:
                continue
            key, text = raw.split(",", 1)
            lines[key.strip()] = text.strip()
    return lines


def voice_lines():
    """Every spoken line: event stem -> words."""
    world = os.path.join(HERE, "..", "demo", "world", "en")
    ui = read_lines(os.path.join(world, "ui.txt"))
    # The results title shares the lines' naming but is never spoken.
    lines = {k: v for k, v in ui.items() if k.startswith("Play_") and "_Lupa_" in k and k != "Play_Summary_Lupa_161"}
    lines.update(EXTRA_LINES)
    lines.update(read_lines(os.path.join(world, "Encouragement_Lupa.txt")))
    return lines


def speak(text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "line.wav")
        subprocess.run(["espeak-ng", "-v", "en-us+f3", "-s", "155", "-p", "60", "-w", path, text], check=True)
        with wave.open(path, "rb") as w:
            rate = w.getframerate()
            frames = w.readframes(w.getnframes())
    src = [s / 32768.0 for s in struct.unpack("<%dh" % (len(frames) // 2), frames)]
    # Linear resampling after a gentle low-pass against aliasing.
    src = lowpass(src, 0.7)
    n = int(len(src) * RATE / rate)
    out = []
    for i in range(n):
        x = i * rate / float(RATE)
        j = int(x)
        f = x - j
        a = src[j] if j < len(src) else 0.0
        b = src[j + 1] if j + 1 < len(src) else 0.0
        out.append(a + (b - a) * f)
    return out


def voice_file(stem):
    """Play_Summary_Lupa_110 -> vo_summary_lupa_110.wav, VO_LetsDance -> vo_letsdance.wav."""
    for prefix in ("Play_", "VO_"):
        if stem.startswith(prefix):
            stem = stem[len(prefix):]
    return "vo_" + stem.lower() + ".wav"


def main():
    with_voice = "--no-voice" not in sys.argv[1:]

    drums, bass, chords, lead = demo_drums(), demo_bass(), demo_chords(), demo_lead()
    # The four tracks sum in the mixer: their peaks leave room for each other.
    write_wav("demo_drums.wav", drums, 0.45)
    write_wav("demo_bass.wav", bass, 0.3)
    write_wav("demo_chords.wav", chords, 0.2)
    write_wav("demo_lead.wav", lead, 0.25)
    write_wav("demo_end.wav", demo_end(), 0.6)
    write_wav("demo_sting.wav", demo_sting(), 0.35)
    write_wav("demo_preview.wav", song_preview(drums, bass, chords, lead), 0.6)
    write_wav("menu_a.wav", menu_part(MENU_A, 500, False), 0.45)
    write_wav("menu_b.wav", menu_part(MENU_B, 600, True), 0.45)

    write_wav("ui_click.wav", click(1800.0), 0.35)
    write_wav("ui_select.wav", two_notes("C6", "G6"), 0.4)
    write_wav("ui_cancel.wav", two_notes("G5", "C5"), 0.4)
    write_wav("ui_change.wav", fade_tail(tone(note_hz("E6"), 0.08, "sine", decay=0.03, attack=8), 200), 0.35)
    write_wav("ui_ding.wav", bell(note_hz("A5")), 0.45)
    write_wav("ui_camera.wav", shutter(71), 0.5)
    write_wav("ui_whoosh.wav", whoosh(81), 0.4)
    write_wav("silence.wav", blank(RATE // 2))
    write_wav("star.wav", sparkle(91), 0.5)
    write_wav("star_fill.wav", sweep(300.0, 1200.0, 1.0), 0.3)
    write_wav("star_filled.wav", chord(["C6", "E6", "G6"], 0.8, "sine", decay=0.3, attack=16), 0.45)
    write_wav("hot_streak.wav", sweep(400.0, 1600.0, 0.4, "sine"), 0.4)
    write_wav("clap.wav", claps(101, 1, 0.0), 0.5)
    write_wav("claps_long.wav", claps(111, 8, 0.25), 0.5)
    write_wav("cheer.wav", cheer(121), 0.5)
    write_wav("crowd_murmur.wav", crowd_murmur(131), 0.5)
    write_wav("stage_hum.wav", stage_hum(), 0.4)
    write_wav("stage_fan.wav", stage_fan(141), 0.4)

    if with_voice:
        for stem, text in sorted(voice_lines().items()):
            write_wav(voice_file(stem), speak(text), 0.6)


if __name__ == "__main__":
    main()
