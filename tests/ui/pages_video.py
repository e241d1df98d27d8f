#!/usr/bin/python3
# Steps of the video and machine page tests through the accessibility bus and
# xdotool, at a person's pace. SCOPE is "settings" (the settings window) or
# "main" (the main window, "OKRA (C64)").
#
#   pages_video.py PID SCOPE click ROLE NAME [BUTTON]   clicks the widget (ROLE: radio,
#                                                       check, button, tip: a button
#                                                       found by its tooltip)
#   pages_video.py PID SCOPE state ROLE NAME            "sensitive checked" as 1/0
#   pages_video.py PID settings open BRANCH PAGE        closes the other open branches,
#                                                       clicks the branch row, opens it
#                                                       with Right, clicks the page row
#   pages_video.py PID SCOPE names ROLE                 the showing widgets' names,
#                                                       one a line
#   pages_video.py PID SCOPE count ROLE                 how many are showing (ROLE
#                                                       also slider, combo, label)
#   pages_video.py PID SCOPE sensitive ROLE             1 or 0 for each showing one
#   pages_video.py PID SCOPE texts                      the showing text entries' texts,
#                                                       one a line
#
#   pages_video.py bus                                  starts the accessibility bus
#
# Exit status 0 on success, 1 when the program, window or widget was not found.
import sys
import time

import pyatspi

import settings_driver as sd

ROLES = {
    'radio': pyatspi.ROLE_RADIO_BUTTON,
    'check': pyatspi.ROLE_CHECK_BOX,
    'button': pyatspi.ROLE_PUSH_BUTTON,
    'tip': pyatspi.ROLE_PUSH_BUTTON,
    'slider': pyatspi.ROLE_SLIDER,
    'combo': pyatspi.ROLE_COMBO_BOX,
    'label': pyatspi.ROLE_LABEL,
    'text': pyatspi.ROLE_TEXT,
}

BRANCHES = ('Host', 'Machine', 'Display', 'Audio', 'Input devices', 'Peripheral devices',
            'Cartridges')


def fresh(node):
    # The bus's answers, not what this client cached before the program
    # registered (a client may otherwise never see it).
    try:
        node.clear_cache()
    except Exception:
        pass
    return node


def find_app(pid, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        for app in sd.children(fresh(pyatspi.Registry.getDesktop(0))):
            try:
                if app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.25)
    return None


def scope_window(app, scope, timeout=20):
    if scope == 'settings':
        return sd.settings_window(app, timeout)
    # The largest window of that title (the toolkit keeps a small unmapped
    # one of the same title).
    end = time.time() + timeout
    while time.time() < end:
        best, area = None, 100 * 100
        for w in sd.children(app):
            if w.name != 'OKRA (C64)':
                continue
            try:
                e = w.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except Exception:
                continue
            if e.width * e.height > area:
                best, area = w, e.width * e.height
        if best is not None:
            return best
        time.sleep(0.25)
    return None


def find(w, role, name):
    def match(n):
        if n.getRole() != ROLES[role] or not sd.showing(n):
            return False
        return (n.description if role == 'tip' else n.name) == name
    hits = sd.find_all(w, match, [])
    return hits[0] if hits else None


def main(argv):
    if argv[1] == 'bus':
        # Starts the accessibility bus and its registry before the program
        # asks for them, which a loaded machine may answer too late for it.
        print(pyatspi.Registry.getDesktop(0).childCount)
        return 0
    pid, scope, command, args = int(argv[1]), argv[2], argv[3], argv[4:]
    app = find_app(pid)
    if app is None:
        print('no program with pid %d' % pid)
        return 1
    w = scope_window(app, scope)
    if w is None:
        print('no %s window among %s' % (scope, [c.name for c in sd.children(app)]))
        return 1
    if command == 'open':
        # Other branches closed first, so that the page row is in view.
        for branch in BRANCHES:
            cell = sd.by_name(w, (pyatspi.ROLE_TABLE_CELL,), branch)
            if (branch != args[0] and cell is not None
                    and cell.getState().contains(pyatspi.STATE_EXPANDED)):
                sd.click(cell)
                sd.key('Left')
        for i, label in enumerate(args):
            cell = sd.by_name(w, (pyatspi.ROLE_TABLE_CELL,), label)
            if cell is None:
                print('no row %s' % label)
                return 1
            sd.click(cell)
            if i == 0:
                sd.key('Right')
        return 0
    if command == 'texts':
        hits = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_TEXT and sd.showing(n)
                           and n.getState().contains(pyatspi.STATE_EDITABLE), [])
        print('\n'.join(n.queryText().getText(0, -1) for n in hits))
        return 0
    if command in ('names', 'count', 'sensitive'):
        hits = sd.find_all(w, lambda n: n.getRole() == ROLES[args[0]] and sd.showing(n), [])
        if command == 'names':
            print('\n'.join(n.name for n in hits))
        elif command == 'count':
            print(len(hits))
        else:
            print(' '.join('1' if n.getState().contains(pyatspi.STATE_SENSITIVE) else '0'
                           for n in hits))
        return 0
    node = find(w, args[0], args[1])
    if node is None:
        print('no %s %s' % (args[0], args[1]))
        return 1
    if command == 'click':
        button = int(args[2]) if len(args) > 2 else 1
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = e.x + e.width // 2, e.y + e.height // 2
        if e.width > 60:
            x = e.x + 12  # a radio or check box's indicator
        sd.subprocess.run(['xdotool', 'mousemove', '--sync', str(x), str(y)])
        time.sleep(0.15)
        sd.subprocess.run(['xdotool', 'click', str(button)])
        time.sleep(sd.PACE)
        return 0
    if command == 'state':
        s = node.getState()
        print('%d %d' % (s.contains(pyatspi.STATE_SENSITIVE), s.contains(pyatspi.STATE_CHECKED)))
        return 0
    print('unknown command %s' % command)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
