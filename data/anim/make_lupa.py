#!/usr/bin/env python3
"""Writes Lupa's text sources: the humanoid skeleton (lupa.skb.txt), the
skinned model (lupa.bfm.txt) and every animation (lupa_*.ani.txt) that
skbtool, bfmtool and anitool build into the demo disc.

usage: make_lupa.py [--help] [OUTDIR]   (default: the folder of this script;
the colour texture goes to OUTDIR/../textures)

The figure is about 1.9 units tall and faces -z, the audience. Boxes on
single bones make it: a head with hair, eyes and a mouth, a neck, a chest
and a belly, upper and lower arms, hands, upper and lower legs and feet,
coloured through one texture of colour cells (lupa_colours.png).

The bone "d_root" is a leaf at the hips: the dancers read it for their
centre and flip it every frame after posing, and since the engine's home
pose has no rest rotations, a flipped ancestor of the body would stand the
figure on its head. The dances are authored facing the player instead:
a move to the player's left goes to the screen's left.

Animations run at 30 frames a second and are made for 120 beats a minute
(15 frames a beat). A measure's move starts on the last beat of the
measure before, so its frame 0 is that beat and its own four beats fall on
frames 15, 30, 45 and 60; it holds its last frame until the next move
blends in.
"""
import math
import os
import sys

# The engine's view space is left-handed: with the audience camera looking
# up +z the screen's left is -x, where the figure's right hand is; a "left"
# move of the chart goes that way.
LEFT = -1.0
BEAT = 15  # frames a beat at 120 bpm and 30 frames a second

# name, parent, origin relative to the parent (the rest pose has no
# rotations). The figure faces -z, so its right ("R") side is on -x.
BONES = [
    ("d_hips", None, (0, 0.95, 0)),
    ("d_root", "d_hips", (0, 0, 0)),
    ("d_spine", "d_hips", (0, 0.08, 0)),
    ("d_chest", "d_spine", (0, 0.25, 0)),
    ("d_neck", "d_chest", (0, 0.22, 0)),
    ("d_head", "d_neck", (0, 0.08, 0)),
    ("d_eyeR", "d_head", (-0.045, 0.13, -0.11)),
    ("d_eyeL", "d_head", (0.045, 0.13, -0.11)),
    ("d_mouth", "d_head", (0, 0.06, -0.11)),
    ("d_upperArmR", "d_chest", (-0.22, 0.17, 0)),
    ("d_lowerArmR", "d_upperArmR", (0, -0.29, 0)),
    ("d_handR", "d_lowerArmR", (0, -0.26, 0)),
    ("d_upperArmL", "d_chest", (0.22, 0.17, 0)),
    ("d_lowerArmL", "d_upperArmL", (0, -0.29, 0)),
    ("d_handL", "d_lowerArmL", (0, -0.26, 0)),
    ("d_upperLegR", "d_hips", (-0.10, -0.03, 0)),
    ("d_lowerLegR", "d_upperLegR", (0, -0.43, 0)),
    ("d_footR", "d_lowerLegR", (0, -0.42, 0)),
    ("d_upperLegL", "d_hips", (0.10, -0.03, 0)),
    ("d_lowerLegL", "d_upperLegL", (0, -0.43, 0)),
    ("d_footL", "d_lowerLegL", (0, -0.42, 0)),
]
INDEX = {b[0]: i for i, b in enumerate(BONES)}


def body_origin(name):
    x = y = z = 0.0
    while name:
        _, parent, o = BONES[INDEX[name]]
        x, y, z = x + o[0], y + o[1], z + o[2]
        name = parent
    return (x, y, z)


# Colour cells of lupa_colours.png: a 4 x 4 grid of 4 x 4 texels.
COLOURS = {
    "skin": 0, "hair": 1, "shirt": 2, "sleeve": 3, "trousers": 4, "shoes": 5, "eyes": 6, "mouth": 7,
    "belt": 8,
}
COLOUR_RGB = [
    (222, 170, 130), (60, 34, 24), (232, 56, 120), (250, 196, 40), (40, 70, 160), (245, 245, 245),
    (20, 20, 28), (150, 20, 40), (30, 30, 30), (255, 255, 255), (255, 255, 255), (255, 255, 255),
    (255, 255, 255), (255, 255, 255), (255, 255, 255), (255, 255, 255),
]


def cell_uv(colour):
    c = COLOURS[colour]
    return ((c % 4) * 0.25 + 0.125, (c // 4) * 0.25 + 0.125)


# Boxes: bone, colour, centre x, min y, max y, half width x and z at the
# bottom and at the top, and an optional z offset. Tapered boxes keep
# straight faces; their side normals stay on the axes.
def box(bone, colour, cx, y0, y1, hx0, hz0, hx1=None, hz1=None, cz=0.0):
    return (bone, colour, cx, y0, y1, hx0, hz0, hx0 if hx1 is None else hx1, hz0 if hz1 is None else hz1, cz)


def mirrored(boxes):
    out = []
    for b in boxes:
        out.append(b)
        out.append((b[0][:-1] + "L",) + b[1:2] + (-b[2],) + b[3:])
    return out


BOXES = [
    box("d_hips", "trousers", 0, 0.86, 1.03, 0.17, 0.11, 0.16, 0.10),
    box("d_hips", "belt", 0, 1.00, 1.05, 0.165, 0.108),
    box("d_spine", "shirt", 0, 1.04, 1.28, 0.155, 0.10, 0.18, 0.11),
    box("d_chest", "shirt", 0, 1.28, 1.50, 0.18, 0.11, 0.22, 0.12),
    box("d_neck", "skin", 0, 1.48, 1.60, 0.05, 0.05),
    box("d_head", "skin", 0, 1.57, 1.82, 0.10, 0.11, 0.105, 0.11),
    box("d_head", "hair", 0, 1.78, 1.88, 0.115, 0.125, 0.10, 0.11),
    box("d_head", "hair", 0, 1.60, 1.80, 0.115, 0.03, cz=0.10),
    box("d_mouth", "mouth", 0, 1.625, 1.645, 0.035, 0.006, cz=-0.112),
] + mirrored([
    box("d_eyeR", "eyes", -0.045, 1.70, 1.73, 0.018, 0.006, cz=-0.112),
    box("d_upperArmR", "sleeve", -0.22, 1.21, 1.50, 0.055, 0.055, 0.06, 0.06),
    box("d_lowerArmR", "skin", -0.22, 0.95, 1.22, 0.04, 0.04, 0.045, 0.045),
    box("d_handR", "skin", -0.22, 0.84, 0.96, 0.035, 0.045),
    box("d_upperLegR", "trousers", -0.10, 0.50, 0.93, 0.07, 0.075, 0.085, 0.09),
    box("d_lowerLegR", "trousers", -0.10, 0.08, 0.51, 0.06, 0.065, 0.07, 0.07),
    box("d_footR", "shoes", -0.10, 0.0, 0.09, 0.06, 0.13, cz=-0.05),
])


def fmt(v):
    s = "%.4f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def box_faces(b):
    bone, colour, cx, y0, y1, hx0, hz0, hx1, hz1, cz = b
    u, v = cell_uv(colour)

    def corner(ix, iy, iz):
        hx, hz, y = (hx1, hz1, y1) if iy else (hx0, hz0, y0)
        return (cx + (hx if ix else -hx), y, cz + (hz if iz else -hz))

    faces = []
    # Each face: its normal and four corners counter-clockwise seen from
    # outside.
    faces.append(((1, 0, 0), [corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1)]))
    faces.append(((-1, 0, 0), [corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0)]))
    faces.append(((0, 1, 0), [corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0)]))
    faces.append(((0, -1, 0), [corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1)]))
    faces.append(((0, 0, 1), [corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)]))
    faces.append(((0, 0, -1), [corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0)]))
    return INDEX[bone], (u, v), faces


def write_model(out):
    lines = [
        "# Lupa's skinned model on the lupa skeleton, written by make_lupa.py:",
        "# boxes on single bones, one face a quad with its own normal, coloured",
        "# through the colour cells of lupa_colours. Bones are listed in the",
        "# skeleton's order with their rest positions relative to the parent.",
        "skeleton lupa.skb",
    ]
    children = {}
    for i, (name, parent, _) in enumerate(BONES):
        if parent is not None:
            children.setdefault(parent, i)
    for name, parent, o in BONES:
        child = " child %d" % children[name] if name in children else ""
        lines.append("bone %s %s %s%s  # %s" % (fmt(o[0]), fmt(o[1]), fmt(o[2]), child, name))
    lines.append("")
    lines.append("part body %d -0.25 -0.95 -0.2 0.25 0.6 0.2" % INDEX["d_hips"])
    lines.append("part head %d -0.13 -0.05 -0.13 0.13 0.3 0.13" % INDEX["d_head"])
    # A part on every limb bone, around its boxes: the posed parts bound the
    # figure, so a raised arm or a kick stays inside the model's box.
    for name, _, _ in BONES:
        limb = [b for b in BOXES if b[0] == name]
        if not limb or not any(k in name for k in ("Arm", "hand", "Leg", "foot")):
            continue
        ox, oy, oz = body_origin(name)
        lo = [min(b[2] - max(b[5], b[7]) for b in limb) - ox, min(b[3] for b in limb) - oy,
              min(b[9] - max(b[6], b[8]) for b in limb) - oz]
        hi = [max(b[2] + max(b[5], b[7]) for b in limb) - ox, max(b[4] for b in limb) - oy,
              max(b[9] + max(b[6], b[8]) for b in limb) - oz]
        lines.append("part %s %d %s" % (name[2:], INDEX[name], " ".join(fmt(v) for v in lo + hi)))
    lines.append("tag handR %d" % INDEX["d_handR"])
    lines.append("tag handL %d" % INDEX["d_handL"])
    lines.append("")
    lines.append("material diffuse lupa_colours")
    lines.append("palette " + " ".join(str(i) for i in range(len(BONES))))
    head = ("d_head", "d_eyeR", "d_eyeL", "d_mouth")
    for part, chosen in (("body", [b for b in BOXES if b[0] not in head]),
                         ("head", [b for b in BOXES if b[0] in head])):
        lines.append("")
        lines.append("packet 0 0 show %s" % part)
        count = 0
        tris = []
        for b in chosen:
            bone, (u, v), faces = box_faces(b)
            lines.append("# %s, %s" % (BONES[bone][0], b[1]))
            for n, corners in faces:
                for c in corners:
                    lines.append("vertex %s %s %s %d normal %d %d %d uv %s %s" % (
                        fmt(c[0]), fmt(c[1]), fmt(c[2]), bone, n[0], n[1], n[2], fmt(u), fmt(v)))
                tris.append((count, count + 1, count + 2))
                tris.append((count, count + 2, count + 3))
                count += 4
        for t in tris:
            lines.append("triangle %d %d %d" % t)
    write(out, "lupa.bfm.txt", lines)


# Rotations: a pose maps a bone to a list of (axis, degrees) turns, applied
# in order, and "hips" to a translation of d_hips.
def quat(axis, deg):
    a = math.radians(deg) / 2
    s = math.sin(a)
    return (math.cos(a), s if axis == "x" else 0.0, s if axis == "y" else 0.0, s if axis == "z" else 0.0)


def qmul(a, b):
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return (aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw)


def rotation(turns):
    q = (1.0, 0.0, 0.0, 0.0)
    for axis, deg in turns:
        q = qmul(q, quat(axis, deg))
    return q


def side(name, s):
    """The bone on the screen's left (s = +1), the figure's right, or on the
    screen's right (s = -1)."""
    return name + ("R" if s > 0 else "L")


def arm(pose, s, up_out=0, forward=0, elbow=0, elbow_out=0):
    """Turns of the arm on side s: up_out lifts it sideways (90 straight
    out, 180 straight up), forward lifts it towards the audience, elbow bends
    the forearm forwards and elbow_out sideways."""
    k = LEFT * s  # the side's x direction: a turn about z by k lifts outwards
    pose[side("d_upperArm", s)] = [("z", k * up_out), ("x", forward)]
    pose[side("d_lowerArm", s)] = [("z", k * elbow_out), ("x", elbow)]


def lean(pose, s, deg, twist=0):
    """The upper body leans towards side s and turns a little."""
    pose["d_spine"] = [("z", -LEFT * s * deg), ("y", twist)]


def legs(pose, bend_r=0, bend_l=0, out_r=0, out_l=0):
    pose["d_upperLegR"] = [("x", bend_r), ("z", -LEFT * out_r)]
    pose["d_lowerLegR"] = [("x", -2 * bend_r)]
    pose["d_footR"] = [("x", bend_r)]
    pose["d_upperLegL"] = [("x", bend_l), ("z", LEFT * out_l)]
    pose["d_lowerLegL"] = [("x", -2 * bend_l)]
    pose["d_footL"] = [("x", bend_l)]


def ready(drop=0.0):
    p = {}
    arm(p, 1, up_out=12, elbow=25)
    arm(p, -1, up_out=12, elbow=25)
    legs(p, 8, 8, 4, 4)
    p["hips"] = (0, -drop, 0)
    return p


def wave(s):
    """A wave to side s: that arm high and out, the hand swinging, the body
    leaning after it, the other arm low."""
    p = {}
    arm(p, s, up_out=160, elbow_out=15)
    arm(p, -s, up_out=20, elbow=40)
    lean(p, s, 7, twist=0)
    p[side("d_hand", s)] = [("z", LEFT * s * 20)]
    p["d_head"] = [("z", -LEFT * s * 12)]
    bend = (18, 4) if side("", s) == "R" else (4, 18)
    legs(p, bend[0], bend[1], 6, 6)
    p["hips"] = (LEFT * s * 0.06, -0.03, 0)
    return p


def punch(direction):
    """F: both fists thrust towards the audience; B: elbows pulled back,
    fists at the chest."""
    p = {}
    if direction == "F":
        arm(p, 1, up_out=8, forward=85)
        arm(p, -1, up_out=8, forward=85)
        p["d_spine"] = [("x", 10)]
        p["d_head"] = [("x", 5)]
        legs(p, 20, 20, 6, 6)
        p["hips"] = (0, -0.05, -0.04)
    else:
        arm(p, 1, up_out=20, forward=-35, elbow=120)
        arm(p, -1, up_out=20, forward=-35, elbow=120)
        p["d_spine"] = [("x", -8)]
        p["d_head"] = [("x", -6)]
        legs(p, 4, 4, 4, 4)
        p["hips"] = (0, 0, 0.03)
    return p


def bounce(s, deep=0.05):
    """A groove step towards side s: knees dip, arms swing in turn."""
    p = {}
    arm(p, s, up_out=35, forward=30, elbow=70)
    arm(p, -s, up_out=10, forward=-20, elbow=30)
    lean(p, s, 5, twist=LEFT * s * 10)
    bend = (22, 6) if side("", s) == "R" else (6, 22)
    legs(p, bend[0], bend[1], 5, 5)
    p["hips"] = (LEFT * s * 0.04, -deep, 0)
    p["d_head"] = [("z", -LEFT * s * 6)]
    return p


def cheer(high):
    p = {}
    arm(p, 1, up_out=165 if high else 130, elbow_out=10)
    arm(p, -1, up_out=165 if high else 130, elbow_out=10)
    legs(p, 4 if high else 25, 4 if high else 25, 5, 5)
    p["hips"] = (0, 0.06 if high else -0.06, 0)
    p["d_head"] = [("x", -15 if high else 0)]
    return p


def animation(name, comment, frames, keys):
    """keys: (frame, pose) in rising frames; a bone missing from a key is at
    rest there."""
    bones = []
    for _, pose in keys:
        for b in pose:
            if b != "hips" and b not in bones:
                bones.append(b)
    bones.sort(key=lambda b: INDEX[b])
    lines = ["# " + line for line in comment.split("\n")]
    lines += ["# Written by make_lupa.py.", "version 7", "frames %d" % frames]
    if any("hips" in pose for _, pose in keys):
        lines.append("track d_hips 0")
        for f, pose in keys:
            t = pose.get("hips", (0, 0, 0))
            lines.append("key %d %s %s %s" % (f, fmt(t[0]), fmt(t[1]), fmt(t[2])))
    for b in bones:
        lines.append("track %s 9" % b)
        for f, pose in keys:
            q = rotation(pose.get(b, []))
            lines.append("key %d %s %s %s %s" % (f, fmt(q[0]), fmt(q[1]), fmt(q[2]), fmt(q[3])))
    return name, lines


def between(a, b):
    """A pose halfway, for the off-beats: the rest of a and b both at half."""
    p = {}
    for k in set(a) | set(b):
        if k == "hips":
            ta, tb = a.get(k, (0, 0, 0)), b.get(k, (0, 0, 0))
            p[k] = tuple((x + y) / 2 for x, y in zip(ta, tb))
        else:
            p[k] = [(ax, d / 2) for ax, d in a.get(k, [])] + [(ax, d / 2) for ax, d in b.get(k, [])]
    return p


def move(beats):
    """A measure's move: frame 0 is the last beat before it (ready), each of
    its beats hits its pose on the beat and eases back halfway between."""
    keys = [(0, ready(0.02))]
    for i, pose in enumerate(beats):
        f = (i + 1) * BEAT
        keys.append((f - 5, between(keys[-1][1], pose)))
        keys.append((f, pose))
    return keys


def looped(poses, beat):
    """A loop over the poses, one a beat, back to the first."""
    keys = [(i * beat, p) for i, p in enumerate(poses)]
    keys.append((len(poses) * beat, poses[0]))
    return keys


def animations():
    anims = []
    anims.append(animation(
        "lupa_wave", "The chart's \"Wave\" move, L R L R: a wave to each side on its beat.",
        4 * BEAT + 1, move([wave(1), wave(-1), wave(1), wave(-1)])))
    rest = ready(0.06)
    anims.append(animation(
        "lupa_punch", "The chart's \"Punch\" move, F B F -: fists out to the audience, back, out,\n"
        "and a dip on the last beat.",
        4 * BEAT + 1, move([punch("F"), punch("B"), punch("F"), rest])))
    anims.append(animation(
        "lupa_groove", "The step between moves: a bounce to each side a beat.",
        4 * BEAT + 1, move([bounce(1), bounce(-1), bounce(1), bounce(-1)])))
    calm = ready(0.0)
    dip = ready(0.03)
    dip["d_head"] = [("z", 4)]
    anims.append(animation(
        "lupa_idle", "Waiting for the music: a light dip of the knees on every beat.",
        4 * BEAT + 1, looped([calm, dip, calm, dip], BEAT)))
    hello = {}
    arm(hello, 1, up_out=150, elbow_out=30)
    arm(hello, -1, up_out=10, elbow=20)
    hello2 = dict(hello)
    arm(hello2, 1, up_out=150, elbow_out=-20)
    hello["hips"] = (0, -0.02, 0)
    anims.append(animation(
        "lupa_intro", "The greeting before the dance: a wave of the hand to the audience.",
        4 * BEAT + 1, [(0, calm), (BEAT, hello), (2 * BEAT, hello2), (3 * BEAT, hello), (4 * BEAT, ready(0.02))]))
    bow = {"d_spine": [("x", 35)], "d_head": [("x", 15)]}
    arm(bow, 1, up_out=5, forward=30)
    arm(bow, -1, up_out=5, forward=30)
    anims.append(animation(
        "lupa_outro", "The end of the song: arms up to the crowd, then a bow that holds.",
        4 * BEAT + 1, [(0, calm), (BEAT, cheer(True)), (2 * BEAT, cheer(True)), (3 * BEAT, bow), (4 * BEAT, bow)]))
    # The crowd: loops that start and end on the same pose.
    sway_r, sway_l = bounce(1, 0.02), bounce(-1, 0.02)
    for p in (sway_r, sway_l):
        arm(p, 1, up_out=10, elbow=15)
        arm(p, -1, up_out=10, elbow=15)
    anims.append(animation(
        "lupa_crowd_idle", "The crowd's idle: a sway from side to side, two beats a side.",
        4 * BEAT + 1, looped([sway_r, sway_l], 2 * BEAT)))
    nod = ready(0.0)
    nod["d_head"] = [("x", 12)]
    anims.append(animation(
        "lupa_crowd_nod", "The crowd's other idle: nodding on the beat, hands on the hips.",
        2 * BEAT + 1, looped([ready(0.0), nod], BEAT)))
    anims.append(animation(
        "lupa_crowd_slow", "The front-end idle at 90 beats a minute: a slow sway.",
        4 * 20 + 1, looped([sway_r, sway_l], 2 * 20)))
    # The house's walkers: a walk cycle in place (the game moves the
    # figure), a step a half second, legs and arms swinging in turn.
    stride = []
    for s in (1, -1):
        p = {}
        forward, back = (28, -18) if s > 0 else (-18, 28)
        p["d_upperLegR"] = [("x", forward)]
        p["d_lowerLegR"] = [("x", -12 if s > 0 else -30)]
        p["d_upperLegL"] = [("x", back)]
        p["d_lowerLegL"] = [("x", -30 if s > 0 else -12)]
        arm(p, 1, up_out=8, forward=-22 * s, elbow=15)
        arm(p, -1, up_out=8, forward=22 * s, elbow=15)
        p["d_spine"] = [("y", 6 * s)]
        p["hips"] = (0, -0.02, 0)
        stride.append(p)
    passing = ready(0.0)
    passing["hips"] = (0, 0.01, 0)
    anims.append(animation(
        "lupa_crowd_walk", "The house's walkers: a walk cycle in place, a step each half second.",
        2 * 16 + 1, looped([stride[0], passing, stride[1], passing], 8)))
    anims.append(animation(
        "lupa_cheer", "A cheer: jumping with both arms up, once a beat.",
        2 * BEAT + 1, looped([cheer(False), cheer(True)], BEAT)))
    clap_open, clap_shut = {}, {}
    arm(clap_open, 1, up_out=40, forward=70, elbow=20)
    arm(clap_open, -1, up_out=40, forward=70, elbow=20)
    arm(clap_shut, 1, up_out=-8, forward=85, elbow=10)
    arm(clap_shut, -1, up_out=-8, forward=85, elbow=10)
    anims.append(animation(
        "lupa_clap", "A cheer: clapping over the head's height, twice a beat.",
        2 * 8 + 1, looped([clap_open, clap_shut], 8)))
    boo, boo2 = ready(0.0), ready(0.0)
    for p, turn in ((boo, 20), (boo2, -20)):
        arm(p, 1, up_out=15, forward=60, elbow=100)
        arm(p, -1, up_out=15, forward=60, elbow=100)
        p["d_head"] = [("y", turn), ("x", 10)]
        p["d_spine"] = [("x", 8)]
    anims.append(animation(
        "lupa_jeer", "A jeer: arms folded, the head shaking no.",
        2 * BEAT + 1, looped([boo, boo2], BEAT)))
    # The face, played on top of the body: each starts at rest.
    anims.append(face_animation("lupa_smile", "A smile: the mouth widens and turns up.", 1.6, 1.0))
    anims.append(face_animation("lupa_grin", "A grin: the mouth widens more.", 2.0, 1.0))
    anims.append(face_animation("lupa_laugh", "A laugh: the mouth opens.", 1.4, 2.5))
    anims.append(wink_animation())
    return anims


def face_animation(name, comment, wide, tall):
    lines = ["# " + comment, "# Written by make_lupa.py.", "version 7", "frames 31", "track d_mouth 1"]
    lines += ["key 0 1 1 1", "key 10 %s %s 1" % (fmt(wide), fmt(tall)), "key 30 %s %s 1" % (fmt(wide), fmt(tall))]
    return name, lines


def wink_animation():
    lines = ["# A wink: one eye closes and opens again.", "# Written by make_lupa.py.", "version 7",
             "frames 21", "track d_eyeR 1", "key 0 1 1 1", "key 6 1 0.15 1", "key 14 1 0.15 1", "key 20 1 1 1"]
    return "lupa_wink", lines


# The skeleton's playable trees: name, animation file, entry blend (s).
TREES = [
    ("none", "lupa_idle", None, "Output 0 stands for \"no animation\" on a channel, so it is never played."),
    ("Lupa_Idle", "lupa_idle", 0.2, "The chart's moves by their names: idle, the greeting, the two moves,\n"
                                    "the step between them and the end."),
    ("Lupa_Intro", "lupa_intro", 0.25, None),
    ("Lupa_Wave", "lupa_wave", 0.2, None),
    ("Lupa_Punch", "lupa_punch", 0.2, None),
    ("Lupa_Groove", "lupa_groove", 0.2, None),
    ("Lupa_Outro", "lupa_outro", 0.25, None),
    ("Smile1", "lupa_smile", None, "The chart's facial asset \"Smile\" in three variants, and a one-shot wink."),
    ("Smile2", "lupa_grin", None, None),
    ("Smile3", "lupa_laugh", None, None),
    ("Wink", "lupa_wink", None, None),
    ("FE_90bpm_Idle_A1", "lupa_crowd_slow", 0.3, "The crowd's idles and the reactions the crowd manager hands out."),
    ("Crwd_Idle_A1", "lupa_crowd_idle", 0.3, None),
    ("Crwd_Idle_B1", "lupa_crowd_nod", 0.3, None),
    ("Crwd_Idle_C1", "lupa_idle", 0.3, None),
    ("Cheer_A1", "lupa_cheer", 0.2, None),
    ("Cheer_B1", "lupa_clap", 0.2, None),
    ("Cheer_C1", "lupa_cheer", 0.2, None),
    ("Cheer_D1", "lupa_clap", 0.2, None),
    ("Cheer_E1", "lupa_cheer", 0.2, None),
    ("Cheer_F1", "lupa_clap", 0.2, None),
    ("Jeer_A1", "lupa_jeer", 0.3, None),
    ("Jeer_B1", "lupa_jeer", 0.3, None),
    ("Jeer_C1", "lupa_crowd_nod", 0.3, None),
    ("Crwd_Walk_A1", "lupa_crowd_walk", 0.2, "The walk of the house's crowd."),
]


def write_skeleton(out):
    lines = [
        "# Lupa, the demo's dancers: a humanoid rig written by make_lupa.py. The",
        "# dance code finds the figure by \"d_root\" (a leaf at the hips) and",
        "# \"d_head\" (its centre and its shadow) and the stars' companion heads by",
        "# \"d_head\".",
    ]
    for name, parent, _ in BONES:
        line = "bone %s" % name
        if parent:
            line += " " + parent
        if name[-1] in "RL" and (name[:-1] + ("L" if name[-1] == "R" else "R")) in INDEX:
            line += " mirror " + name[:-1] + ("L" if name[-1] == "R" else "R")
        lines.append(line)
    lines.append("head d_head")
    lines.append("eyes d_eyeL d_eyeR")
    for tree, file, entry, comment in TREES:
        lines.append("")
        if comment:
            lines += ["# " + c for c in comment.split("\n")]
        lines.append("tree %s%s" % (tree, " entry=%s" % fmt(entry) if entry is not None else ""))
        lines.append("node move Raw file=%s.ani" % file)
        lines.append("node out Output inputs=move")
        lines.append("output out")
    write(out, "lupa.skb.txt", lines)


def write_texture(out):
    import struct
    import zlib
    size = 16
    rows = b""
    for y in range(size):
        row = b"\0"
        for x in range(size):
            r, g, b = COLOUR_RGB[(y // 4) * 4 + x // 4]
            row += bytes((r, g, b, 255))
        rows += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    path = os.path.join(out, "..", "textures", "lupa_colours.png")
    with open(path, "wb") as f:
        f.write(png)


def write(out, name, lines):
    with open(os.path.join(out, name), "w") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0
    out = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_skeleton(out)
    write_model(out)
    names = []
    for name, lines in animations():
        write(out, name + ".ani.txt", lines)
        names.append(name)
    write_texture(out)
    print("wrote lupa.skb.txt, lupa.bfm.txt, lupa_colours.png and " + " ".join(n + ".ani.txt" for n in names))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
