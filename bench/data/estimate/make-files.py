# Makes the estimate bench's G-code files: python3 make-files.py DIR
import math, random, sys
out = sys.argv[1]
random.seed(7)
def w(name, lines):
    open(f"{out}/{name}", "w").write("\n".join(lines) + "\n")

# Arc-dense router: pockets of concentric circles and rounded slots, cut in passes.
L = ["G21 G90 G17", "G0 Z5", "M3 S12000"]
for part in range(4):
    cx, cy = 20 + (part % 3) * 45, 20 + (part // 3) * 45
    for depth in (-1, -2, -3):
        L.append(f"G0 X{cx+1:.3f} Y{cy:.3f}")
        L.append(f"G1 Z{depth:.3f} F300")
        for ring in range(1, 16):
            r = ring * 0.12
            L.append(f"G1 X{cx+r:.3f} Y{cy:.3f} F1500")
            # a circle as four quarter arcs, then small fillets across the ring
            for q in range(4):
                a1 = math.pi / 2 * (q + 1)
                L.append(f"G3 X{cx+r*math.cos(a1):.3f} Y{cy+r*math.sin(a1):.3f} I{-r*math.cos(a1-math.pi/2):.3f} J{-r*math.sin(a1-math.pi/2):.3f}")
        # a wavy outline of many small arcs
        n = 24
        R = 3.5
        L.append(f"G1 X{cx+R:.3f} Y{cy:.3f}")
        for k in range(1, n + 1):
            a = 2 * math.pi * k / n
            x, y = cx + R * math.cos(a), cy + R * math.sin(a)
            L.append(f"G2 X{x:.3f} Y{y:.3f} R{R*0.3:.3f}" if k % 2 else f"G3 X{x:.3f} Y{y:.3f} R{R*0.3:.3f}")
        L.append("G0 Z5")
L += ["M5", "G0 X0 Y0"]
w("router-arcs.nc", L)

# Short-move laser raster: rows of short burns with power changes, bidirectional.
L = ["G21 G90", "M4 S0", "G0 X0 Y0", "F3000"]
for row in range(12):
    y = row * 0.1
    xs = [i * 0.4 for i in range(0, 101)]
    if row % 2: xs = xs[::-1]
    L.append(f"G0 X{xs[0]:.2f} Y{y:.2f} S0")
    prev = None
    for x in xs[1:]:
        s = int(500 + 500 * math.sin(x * 0.7 + row * 0.3))
        L.append(f"G1 X{x:.2f} S{s}")
L += ["M5", "G0 X0 Y0"]
w("laser-raster.nc", L)

# Laser vector outlines: polylines of short segments traced from curves (text-like).
L = ["G21 G90", "M4 S800", "F3000"]
for glyph in range(40):
    ox, oy = (glyph % 10) * 12, (glyph // 10) * 14
    L.append(f"G0 X{ox+2.5:.3f} Y{oy:.3f} S0")
    n = 30
    for k in range(1, n + 1):
        a = 2 * math.pi * k / n
        r = 2.5 + 0.7 * math.sin(3 * a + glyph)
        L.append(f"G1 X{ox+r*math.cos(a)+0*1:.3f} Y{oy+r*math.sin(a):.3f} S800")
L += ["M5", "G0 X0 Y0"]
w("laser-vector.nc", L)
