#!/usr/bin/python3
# Steps on the host, RAM, network play and snapshot pages, through the
# accessibility bus and xdotool at a person's pace (see settings_driver.py for
# the steps every page test shares; those are passed on to it).
#
#   pages_host.py PID widgets             one line per control shown in the settings
#                                         window: ROLE|NAME|TEXT|sensitive|checked
#   pages_host.py PID radio LABEL         clicks the radio button
#   pages_host.py PID combo SHOWN ITEM    opens the combo box that shows SHOWN and
#                                         clicks ITEM in its list
#   pages_host.py PID items SHOWN         opens the combo box that shows SHOWN, prints the
#                                         names of its list, one a line, and closes it
#   pages_host.py PID switch              clicks the page's switch
#   pages_host.py PID type OLD TEXT       clicks the text entry or spin button showing
#                                         OLD, selects its text and types TEXT (no Return)
#   pages_host.py PID key NAME            presses and releases a key
#   pages_host.py PID reddish SHOWN       the number of crimson pixels in the text entry
#                                         showing SHOWN (its error underline)
#   pages_host.py PID bold TEXT           1 when the label TEXT is bold, else 0
#   pages_host.py PID wait-label TEXT     waits (at most 20 s) until the label TEXT shows
#   pages_host.py PID preview FROM TO     the lines of the read-only text view from the
#                                         one starting with FROM to the one starting
#                                         with TO
#
# Exit status 0 on success, 1 when the program, window or widget was not found.
import subprocess
import sys
import time

import pyatspi
from Xlib import X, display

import settings_driver as sd

ROLES = {pyatspi.ROLE_CHECK_BOX: 'check', pyatspi.ROLE_RADIO_BUTTON: 'radio',
         pyatspi.ROLE_COMBO_BOX: 'combo', pyatspi.ROLE_TOGGLE_BUTTON: 'toggle',
         pyatspi.ROLE_TEXT: 'text', pyatspi.ROLE_SPIN_BUTTON: 'spin',
         pyatspi.ROLE_PUSH_BUTTON: 'button', pyatspi.ROLE_LABEL: 'label'}


def text_of(node):
    try:
        return node.queryText().getText(0, 200).split('\n')[0]
    except Exception:
        return ''


def click(node):
    # as settings_driver's click, without waiting for a pointer motion that
    # never comes when the pointer stands there already
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = e.x + e.width // 2, e.y + e.height // 2
    if e.width > 60:
        x = e.x + 20
    subprocess.run(['xdotool', 'mousemove', str(x), str(y)])
    time.sleep(0.15)
    subprocess.run(['xdotool', 'click', '--delay', '150', '1'])
    time.sleep(sd.PACE)


def controls(w):
    return sd.find_all(w, lambda n: n.getRole() in ROLES and sd.showing(n), [])


def line(node):
    states = node.getState()
    return '|'.join([ROLES[node.getRole()], node.name or '', text_of(node),
                     '1' if states.contains(pyatspi.STATE_SENSITIVE) else '0',
                     '1' if states.contains(pyatspi.STATE_CHECKED) else '0'])


def editable(w, shown):
    hits = [n for n in controls(w) if n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_SPIN_BUTTON)
            and n.getState().contains(pyatspi.STATE_EDITABLE) and text_of(n) == shown]
    return hits[0] if hits else None


def menu_item(app, name, timeout=5):
    end = time.time() + timeout
    while time.time() < end:
        hits = sd.find_all(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                           and n.name == name and sd.showing(n), [])
        if hits:
            return hits[0]
        time.sleep(0.25)
    return None


def preview(w, first, last):
    views = [n for n in controls(w) if n.getRole() == pyatspi.ROLE_TEXT
             and not n.getState().contains(pyatspi.STATE_EDITABLE)]
    for v in views:
        text = v.queryText()
        lines = text.getText(0, text.characterCount).split('\n')
        starts = [i for i, s in enumerate(lines) if s.startswith(first)]
        ends = [i for i, s in enumerate(lines) if s.startswith(last)]
        if starts and ends:
            return '\n'.join(lines[starts[0]:ends[0] + 1])
    return None


# The screen as the X server shows it, one GetImage of the root window (xwd
# puts its picture of the root together window by window and may leave a
# window black).
def reddish(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    d = display.Display()
    root = d.screen().root
    geometry = root.get_geometry()
    x0, y0 = max(e.x, 0), max(e.y, 0)
    x1, y1 = min(e.x + e.width, geometry.width), min(e.y + e.height, geometry.height)
    if x1 <= x0 or y1 <= y0:
        return 0
    image = root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xffffffff)
    pixels = image.data
    count = 0
    for i in range(0, len(pixels) - 3, 4):  # B, G, R, unused
        b, g, r = pixels[i], pixels[i + 1], pixels[i + 2]
        if r - g > 50 and r - b > 30:  # crimson, also where blended
            count += 1
    d.close()
    return count


def main(argv):
    pid, command, args = int(argv[1]), argv[2], argv[3:]
    if command not in ('widgets', 'radio', 'combo', 'switch', 'type', 'key', 'preview', 'reddish',
                       'bold', 'items', 'wait-label'):
        return sd.main(argv)
    if command == 'key':
        sd.key(args[0])
        return 0
    app = sd.find_app(pid)
    if app is None:
        print('no program with pid %d' % pid)
        return 1
    w = sd.settings_window(app)
    if w is None:
        print('no settings window')
        return 1
    if command == 'widgets':
        print('\n'.join(line(n) for n in controls(w)))
        return 0
    if command == 'radio':
        button = sd.by_name(w, (pyatspi.ROLE_RADIO_BUTTON,), args[0])
        if button is None:
            print('no radio button %s' % args[0])
            return 1
        click(button)
        return 0
    if command == 'items':
        combos = [n for n in controls(w) if n.getRole() == pyatspi.ROLE_COMBO_BOX
                  and n.name == args[0]]
        if not combos:
            print('no combo box showing %s' % args[0])
            return 1
        click(combos[0])
        end = time.time() + 5
        while not sd.find_all(combos[0], lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                              and sd.showing(n), []):
            if time.time() > end:
                print('the list did not open')
                return 1
            time.sleep(0.25)
        names = [n.name for n in sd.find_all(combos[0], lambda n: n.getRole()
                                             == pyatspi.ROLE_MENU_ITEM, [])]
        sd.key('Escape')
        print('\n'.join(names))
        return 0
    if command == 'combo':
        combos = [n for n in controls(w) if n.getRole() == pyatspi.ROLE_COMBO_BOX
                  and n.name == args[0]]
        if not combos:
            print('no combo box showing %s among %s' % (args[0], [line(n) for n in controls(w)]))
            return 1
        click(combos[0])
        item = menu_item(app, args[1])
        if item is None:
            print('no item %s' % args[1])
            return 1
        click(item)
        return 0
    if command == 'switch':
        toggles = [n for n in controls(w) if n.getRole() == pyatspi.ROLE_TOGGLE_BUTTON]
        if not toggles:
            print('no switch')
            return 1
        click(toggles[0])
        return 0
    if command == 'type':
        entry = editable(w, args[0])
        if entry is None:
            print('no entry showing %s' % args[0])
            return 1
        click(entry)
        subprocess.run(['xdotool', 'key', '--delay', '150', 'ctrl+a'])
        time.sleep(sd.PACE)
        subprocess.run(['xdotool', 'type', '--delay', '120', args[1]])
        time.sleep(sd.PACE)
        return 0
    if command == 'wait-label':
        end = time.time() + 20
        while not sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                              and n.name == args[0] and sd.showing(n), []):
            if time.time() > end:
                print('no label %s' % args[0])
                return 1
            time.sleep(0.25)
        return 0
    if command == 'bold':
        label = sd.by_name(w, (pyatspi.ROLE_LABEL,), args[0])
        if label is None:
            print('no label %s' % args[0])
            return 1
        run = label.queryText().getAttributeRun(0, True)[0]
        weights = [int(a.split(':')[1]) for a in run if a.startswith('weight:')]
        print('1' if weights and weights[0] >= 700 else '0')
        return 0
    if command == 'reddish':
        entry = editable(w, args[0])
        if entry is None:
            print('no entry showing %s' % args[0])
            return 1
        print(reddish(entry))
        return 0
    if command == 'preview':
        text = preview(w, args[0], args[1])
        if text is None:
            print('no preview from %s to %s' % (args[0], args[1]))
            return 1
        print(text)
        return 0
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
