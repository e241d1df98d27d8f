#!/usr/bin/python3
# Steps of the sound and machine model page tests through the accessibility
# bus and xdotool, at a person's pace; the steps of settings_driver.py plus:
#
#   pages_sound.py PID open BRANCH PAGE     clicks the branch row, opens it with
#                                           Right, clicks the page row
#   pages_sound.py PID radio LABEL [N]      clicks the N-th (from 0) radio button, counted
#                                           left to right, then top to bottom
#   pages_sound.py PID radios LABEL         "checked/sensitive" of every radio button
#                                           with that label, e.g. "1/0 0/1"
#   pages_sound.py PID labels-state L...    per label: "-" not showing, else 1 or 0
#                                           for sensitive, space separated
#   pages_sound.py PID spin TEXT            clicks the first spin button, selects
#                                           its text, types TEXT and Return
#   pages_sound.py PID slider N KEY...      clicks the start of the N-th slider, presses keys
#   pages_sound.py PID main-check LABEL     clicks the main window's check button
#   pages_sound.py PID main-button LABEL    clicks the main window's button
#   pages_sound.py PID main-labels          the main window's showing labels
#   pages_sound.py PID fps                  the frame rate the status bar shows
#
# Exit status 0 on success, 1 when the program, window or widget was not found.
import os
import re
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_driver as sd  # noqa: E402

RADIO = (pyatspi.ROLE_RADIO_BUTTON,)


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y)


def showing_named(w, roles, name):
    """Left to right, then top to bottom."""
    hits = sd.find_all(w, lambda n: n.getRole() in roles and n.name == name and sd.showing(n),
                       [])
    return sorted(hits, key=extents)


def main_window(app):
    for w in sd.children(app):
        if w.name and not sd.TITLE.match(w.name) and w.getRole() == pyatspi.ROLE_FRAME:
            return w
    return None


def state_bit(node, state):
    return '1' if node.getState().contains(state) else '0'


def click_start(slider):
    # The start of the trough: the slider jumps there and takes the focus.
    e = slider.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(['xdotool', 'mousemove', '--sync', str(e.x + 4), str(e.y + e.height // 2)])
    time.sleep(0.15)
    subprocess.run(['xdotool', 'click', '1'])
    time.sleep(sd.PACE)


def page_step(app, command, args):
    w = sd.settings_window(app)
    if w is None:
        print('no settings window')
        return 1
    if command == 'open':
        branch = sd.by_name(w, (pyatspi.ROLE_TABLE_CELL,), args[0])
        if branch is None:
            print('no row %s' % args[0])
            return 1
        sd.click(branch)
        sd.key('Right')
        page = sd.by_name(w, (pyatspi.ROLE_TABLE_CELL,), args[1])
        if page is None:
            print('no row %s' % args[1])
            return 1
        sd.click(page)
        return 0
    if command in ('radio', 'radios'):
        hits = showing_named(w, RADIO, args[0])
        if command == 'radios':
            print(' '.join(state_bit(h, pyatspi.STATE_CHECKED) + '/'
                           + state_bit(h, pyatspi.STATE_SENSITIVE) for h in hits))
            return 0
        n = int(args[1]) if len(args) > 1 else 0
        if n >= len(hits):
            print('no radio button %s #%d' % (args[0], n))
            return 1
        sd.click(hits[n])
        return 0
    if command == 'labels-state':
        out = []
        for name in args:
            hits = showing_named(w, (pyatspi.ROLE_LABEL,), name)
            out.append(state_bit(hits[0], pyatspi.STATE_SENSITIVE) if hits else '-')
        print(' '.join(out))
        return 0
    if command == 'spin':
        spins = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_SPIN_BUTTON
                            and sd.showing(n), [])
        if not spins:
            print('no spin button')
            return 1
        sd.click(spins[0])
        subprocess.run(['xdotool', 'key', '--delay', '150', 'ctrl+a'])
        time.sleep(sd.PACE)
        subprocess.run(['xdotool', 'type', '--delay', '120', args[0]])
        time.sleep(sd.PACE)
        sd.key('Return')
        return 0
    if command == 'slider':
        sliders = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_SLIDER and sd.showing(n),
                              [])
        n = int(args[0])
        if n >= len(sliders):
            print('no slider #%d among %d' % (n, len(sliders)))
            return 1
        click_start(sliders[n])
        for k in args[1:]:
            sd.key(k)
        return 0
    return 1


def main_step(app, command, args):
    w = main_window(app)
    if w is None:
        print('no main window')
        return 1
    if command == 'main-labels':
        labels = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name
                             and sd.showing(n), [])
        print('\n'.join(n.name for n in labels))
        return 0
    if command == 'fps':
        end = time.time() + 10
        while time.time() < end:
            for n in sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name
                                 and n.name.endswith(' fps'), []):
                m = re.search(r'(\d+\.\d) fps$', n.name)
                if m:
                    print(m.group(1))
                    return 0
            time.sleep(0.25)
        print('no frame rate in the status bar')
        return 1
    roles = {'main-check': (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON),
             'main-button': (pyatspi.ROLE_PUSH_BUTTON,)}[command]
    hit = sd.by_name(w, roles, args[0])
    if hit is None:
        print('no %s %s' % (command, args[0]))
        return 1
    sd.click(hit)
    return 0


PAGE_COMMANDS = ('open', 'radio', 'radios', 'labels-state', 'spin', 'slider')
MAIN_COMMANDS = ('main-check', 'main-button', 'main-labels', 'fps')


def main(argv):
    command, args = argv[2], argv[3:]
    if command not in PAGE_COMMANDS + MAIN_COMMANDS:
        return sd.main(argv)
    app = sd.find_app(int(argv[1]))
    if app is None:
        print('no program with pid %s' % argv[1])
        return 1
    step = page_step if command in PAGE_COMMANDS else main_step
    return step(app, command, args)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
