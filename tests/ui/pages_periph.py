#!/usr/bin/python3
# Driver steps for the ROM, printer, RS232, tape port and user-port pages, at
# a person's pace; every other step is the settings window driver's.
#
#   pages_periph.py PID expand LABEL            clicks the expander
#   pages_periph.py PID branch LABEL            clicks the tree's branch row and opens it (Right)
#   pages_periph.py PID entries                 the text of every shown entry, one a line
#   pages_periph.py PID shows TEXT              1 when a shown entry or spin button shows TEXT, else 0
#   pages_periph.py PID hidden                  the number of shown entries whose text is hidden
#   pages_periph.py PID rowbutton LABEL TIP     clicks the button with the tooltip TIP in the
#                                               row of the label
#   pages_periph.py PID choose CURRENT ITEM     opens the combo box showing CURRENT, clicks ITEM
#   pages_periph.py PID radio LABEL             clicks the radio button
#   pages_periph.py PID tab LABEL               clicks the stack switcher's button
#   pages_periph.py PID sensitive KIND NAME     1 or 0: the check box, radio button, push
#                                               button or combo box named NAME, or (KIND
#                                               entry) the entry showing NAME
#   pages_periph.py PID message TITLE           the text of the message titled TITLE, then
#                                               clicks its Close button
#   pages_periph.py PID reveal LABEL            clicks the icon at the start of the entry
#                                               beside the label
#   pages_periph.py PID file TITLE PATH         pastes PATH into the file dialog titled TITLE
#                                               and accepts it
#   pages_periph.py PID side LABEL              "left" or "right": where the label whose text
#                                               starts with LABEL stands beside the widget it
#                                               names
#
# Exit status 0 on success, 1 when the program, window or widget was not found.
import subprocess
import sys
import time

import pyatspi

import settings_driver as sd

ROLES = {
    'check': (pyatspi.ROLE_CHECK_BOX,),
    'radio': (pyatspi.ROLE_RADIO_BUTTON,),
    'button': (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON),
    'combo': (pyatspi.ROLE_COMBO_BOX,),
}
ENTRY_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT)


def entries(w):
    return sd.find_all(w, lambda n: n.getRole() in ENTRY_ROLES and sd.showing(n)
                       and n.getState().contains(pyatspi.STATE_EDITABLE), [])


def text_of(node):
    return node.queryText().getText(0, -1)


def wait_for(find, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        hit = find()
        if hit is not None:
            return hit
        time.sleep(0.25)
    return None


def window_titled(app, title):
    return next((c for c in sd.children(app) if c.name == title), None)


def choose(app, w, current, item):
    combo = sd.by_name(w, ROLES['combo'], current)
    if combo is None:
        print('no combo box showing %s' % current)
        return 1
    sd.click(combo)

    def shown_item():
        hits = sd.find_all(combo, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                           and n.name == item and sd.showing(n), [])
        return hits[0] if hits else None
    hit = wait_for(shown_item)
    if hit is None:
        sd.key('Escape')
        print('no item %s in the combo box' % item)
        return 1
    sd.click(hit)
    return 0


def row_button(w, label, tip):
    labels = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == label
                         and sd.showing(n), [])
    for node in labels:
        row = node.parent
        for c in sd.children(row):
            if c.getRole() == pyatspi.ROLE_PUSH_BUTTON and tip in (c.description, c.name):
                sd.click(c)
                return 0
    print('no button %s beside %s' % (tip, label))
    return 1


def type_path(app, title, path):
    dialog = wait_for(lambda: window_titled(app, title))
    if dialog is None:
        print('no dialog %s among %s' % (title, [c.name for c in sd.children(app)]))
        return 1
    time.sleep(sd.PACE)
    # Pasted as a person pastes a path: typed, the location's completion
    # would take keys that come while it looks for matches.
    clip = subprocess.Popen(['xclip', '-selection', 'clipboard', '-i', '-loops', '1'],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    clip.stdin.write(path.encode())
    clip.stdin.close()
    time.sleep(sd.PACE)
    for keys in ('ctrl+l', 'ctrl+a', 'ctrl+v'):
        subprocess.run(['xdotool', 'key', '--delay', '150', keys])
        time.sleep(sd.PACE)
    sd.key('Return')
    gone = wait_for(lambda: None if window_titled(app, title) is not None else True)
    if clip.poll() is None:
        clip.terminate()
    clip.wait()
    if gone is None:
        print('the dialog %s is still open' % title)
        for c in sd.children(app):
            print(c.name, [n.name for n in sd.find_all(c, lambda n: n.getRole() in (
                pyatspi.ROLE_LABEL, pyatspi.ROLE_TEXT) and sd.showing(n), [])][:8])
        return 1
    return 0


def entry_beside(w, label):
    labels = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == label
                         and sd.showing(n), [])
    if not labels:
        return None
    e = labels[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    middle = e.y + e.height // 2

    def distance(n):
        f = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return abs(f.y + f.height // 2 - middle)
    near = sorted(entries(w), key=distance)
    return near[0] if near else None


def message(app, pid, title):
    # The title is the X window's; the accessibility bus names a message by its kind.
    def x_titled():
        ids = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(pid),
                              '--name', '^%s$' % title], capture_output=True, text=True).stdout
        return ids.split()[0] if ids.split() else None
    if wait_for(x_titled) is None:
        print('no window titled %s' % title)
        return 1
    dialog = wait_for(lambda: next((c for c in sd.children(app)
                                    if c.getRole() == pyatspi.ROLE_ALERT), None))
    if dialog is None:
        print('no message among %s' % [c.name for c in sd.children(app)])
        return 1
    time.sleep(sd.PACE)
    print('\n'.join(n.name for n in sd.find_all(dialog, lambda n: n.getRole() ==
                                                 pyatspi.ROLE_LABEL and n.name, [])))
    button = sd.by_name(dialog, (pyatspi.ROLE_PUSH_BUTTON,), 'Close')
    if button is None:
        print('no Close button')
        return 1
    sd.click(button)
    return 0


def main(argv):
    if len(argv) < 3 or argv[2] not in ('expand', 'entries', 'hidden', 'rowbutton', 'choose',
                                         'radio', 'tab', 'sensitive', 'file', 'branch', 'shows',
                                         'message', 'reveal', 'side'):
        return sd.main(argv)
    app = sd.find_app(int(argv[1]))
    if app is None:
        print('no program with pid %s' % argv[1])
        return 1
    command, args = argv[2], argv[3:]
    if command == 'file':
        return type_path(app, args[0], args[1])
    if command == 'message':
        return message(app, int(argv[1]), args[0])
    w = sd.settings_window(app)
    if w is None:
        print('no settings window')
        return 1
    if command == 'branch':
        cell = sd.by_name(w, (pyatspi.ROLE_TABLE_CELL,), args[0])
        if cell is None:
            print('no row %s' % args[0])
            return 1
        sd.click(cell)
        sd.key('Right')
        return 0
    if command == 'reveal':
        node = entry_beside(w, args[0])
        if node is None:
            print('no entry beside %s' % args[0])
            return 1
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(['xdotool', 'mousemove', '--sync', str(e.x + 14), str(e.y + e.height // 2)])
        time.sleep(0.15)
        subprocess.run(['xdotool', 'click', '1'])
        time.sleep(sd.PACE)
        return 0
    if command == 'entries':
        print('\n'.join(text_of(e) for e in entries(w)))
        return 0
    if command == 'shows':
        spins = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_SPIN_BUTTON
                            and sd.showing(n), [])
        print('1' if args[0] in [text_of(e) for e in entries(w) + spins] else '0')
        return 0
    if command == 'side':
        labels = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name
                             and n.name.startswith(args[0]) and sd.showing(n), [])
        label = labels[0] if labels else None
        named = None
        for r in label.getRelationSet() if label is not None else []:
            if r.getRelationType() == pyatspi.RELATION_LABEL_FOR and r.getNTargets() > 0:
                named = r.getTarget(0)
        if named is None:
            print('no label %s naming a widget' % args[0])
            return 1
        a = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        b = named.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print('left' if a.x + a.width <= b.x else 'right')
        return 0
    if command == 'hidden':
        print(len([e for e in entries(w) if e.getRole() == pyatspi.ROLE_PASSWORD_TEXT]))
        return 0
    if command == 'rowbutton':
        return row_button(w, args[0], args[1])
    if command == 'choose':
        return choose(app, w, args[0], args[1])
    if command == 'sensitive':
        if args[0] == 'entry':
            hits = [e for e in entries(w) if text_of(e) == args[1]]
            node = hits[0] if hits else None
        else:
            node = sd.by_name(w, ROLES[args[0]], args[1])
        if node is None:
            print('no %s %s' % (args[0], args[1]))
            return 1
        print('1' if node.getState().contains(pyatspi.STATE_SENSITIVE) else '0')
        return 0
    roles = {'expand': ROLES['button'], 'radio': ROLES['radio'], 'tab': ROLES['radio']
             + ROLES['button']}[command]
    node = sd.by_name(w, roles, args[0])
    if node is None:
        print('no %s %s' % (command, args[0]))
        return 1
    sd.click(node)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
