#!/usr/bin/env python3
"""Independent model of the scene's rules, used to derive the expected cat
timeline that scene_test.cpp checks. Run: python3 scene_reference.py W H OBJ FRAMES
Prints the frames at which the cat's phase changes and the generator state."""
import sys

state = 1
def R():
    global state
    state = (state * 214013 + 2531011) % (1 << 32)
    return (state >> 16) & 0x7FFF

def mod(n):
    r = R()
    return r % n if n > 0 else 0

def trunc(v):
    return int(v)  # Python int() truncates toward zero

def run(W, H, obj, frames):
    S = W / 640.0
    BW, BH = W, H
    items = [dict(x=0.0, y=0.0, pose=0, state=0) for _ in range(100)]
    flakes = []
    for _ in range(100):
        f = dict(x=0.0, y=0.0, pose=0, state=0)
        if R() % 100 < 50:
            f['state'] = 1
            f['x'] = W // 4 + mod(W // 2)
            f['y'] = mod(H)
            f['pose'] = R() % 3
        flakes.append(f)
    def cat_init():
        return dict(x=float(W + 100), y=float((H // 4) * 3), pose=2, tick=0, phase=0)
    cat = cat_init()
    out = []
    for frame in range(1, frames + 1):
        for f in flakes:
            if f['state'] == 1:
                f['x'] -= (R() % 2) * S
                f['y'] += (R() % 2 + 1) * S
                if trunc(f['x']) < -2 or trunc(f['x']) > BW + 2 or trunc(f['y']) > BH:
                    f['state'] = 0
            else:
                r = R() % 100
                if r == 1:
                    f.update(state=1, x=float(mod(BW)), y=-2.0, pose=R() % 3)
                elif r == 2:
                    f['state'] = 1; f['x'] = float(BW); f['y'] = float(mod((BH // 3) * 2)); f['pose'] = R() % 3
        before = cat['phase']
        p = cat['phase']
        if p in (0, 4):
            cat['x'] -= 2.0 * S; cat['tick'] += 1
            if cat['tick'] > 10:
                cat['pose'] = 3 if cat['pose'] == 2 else 2; cat['tick'] = 0
            if p == 0 and R() % 100 == 1 and BW // 4 < trunc(cat['x']) < (BW // 4) * 3:
                cat.update(phase=1, pose=1, tick=0)
        elif p == 1:
            cat['y'] -= 3.0 * S; cat['tick'] += 1
            if cat['tick'] > 10:
                cat.update(pose=0, tick=0, phase=2)
        elif p == 2:
            cat['y'] += 3.0 * S; cat['tick'] += 1
            if cat['tick'] > 10:
                cat.update(pose=1, tick=0, phase=1)
                if R() % 8 == 3:
                    cat.update(phase=3, pose=4, tick=0)
                    for i in range(obj):
                        items[i]['state'] = 3
        elif p == 3:
            cat['tick'] += 1
            if cat['tick'] >= 90:
                cat.update(phase=4, pose=2, tick=0)
                for it in items:
                    it.update(x=0.0, y=0.0, pose=0, state=0)
        if trunc(cat['x']) < -400:
            cat = cat_init()
        for it in items[:obj]:
            if it['state'] == 3 and R() % 10 == 1:
                it.update(state=1, x=float(W // 4 + mod(W // 2)), y=-50.0, pose=R() % 4)
            if it['state'] == 1:
                if it['y'] <= float((H // 5) * 3):
                    it['y'] += 10.0 * S
                elif it['y'] >= float((H // 5) * 4):
                    it['state'] = 2
                elif R() % 20 == 2:
                    it['state'] = 2
                else:
                    it['y'] += 10.0 * S
        if cat['phase'] != before:
            out.append((frame, cat['phase'], trunc(cat['x']), trunc(cat['y'])))
    return out

if __name__ == '__main__':
    print('first R values:', [R() for _ in range(10)])
    state = 1
    W, H, obj, frames = map(int, sys.argv[1:5])
    for t in run(W, H, obj, frames):
        print('{%d, %d, %d, %d},' % t)
    print('state after: 0x%08X' % state)
