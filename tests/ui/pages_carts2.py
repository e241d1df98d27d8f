#!/usr/bin/python3
# Steps on the cartridge pages beyond those of settings_driver.py, at a
# person's pace:
#
#   pages_carts2.py PID down N           clicks the selected tree row, then presses
#                                        Down N times; prints the title at every row
#   pages_carts2.py PID radio LABEL      clicks the radio button
#   pages_carts2.py PID chosen LABEL     1 when the radio button is on, else 0
#   pages_carts2.py PID sensitive LABEL  1 when the shown control of that name can
#                                        be used, else 0
#   pages_carts2.py PID dialog TITLE     waits for the message dialog whose window has
#                                        that title, prints its text and closes it
#                                        with "Close"
#   pages_carts2.py PID nodialog         0 when no message dialog is open
#   pages_carts2.py PID save TITLE NAME  waits for the file chooser whose window has
#                                        that title, types NAME as its file name
#                                        and Return
#
# Any other command goes to settings_driver.py. Exit status 0 on success, 1
# when the program, window or widget was not found.
import os
import re
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_driver as sd  # noqa: E402

CONTROLS = (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PUSH_BUTTON,
            pyatspi.ROLE_LABEL, pyatspi.ROLE_TOGGLE_BUTTON)


def dialogs(app):
    return [w for w in sd.children(app) if w.getRole() == pyatspi.ROLE_ALERT and sd.showing(w)]


def titled(pid, title):
    return subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(pid),
                           '--name', '^%s$' % re.escape(title)],
                          capture_output=True, text=True).stdout.split()


# The one message dialog, once a window of the program has that title.
def find_dialog(app, pid, title, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        shown = dialogs(app)
        if len(shown) == 1 and titled(pid, title):
            return shown[0]
        time.sleep(0.25)
    return None


def main(argv):
    pid = int(argv[1])
    command, args = argv[2], argv[3:]
    if command not in ('down', 'radio', 'chosen', 'sensitive', 'dialog', 'nodialog', 'save'):
        return sd.main(argv)
    app = sd.find_app(pid)
    if app is None:
        print('no program with pid %d' % pid)
        return 1
    if command == 'nodialog':
        names = [d.name for d in dialogs(app)]
        print(' '.join(names))
        return 1 if names else 0
    if command == 'save':
        end = time.time() + 10
        while not titled(pid, args[0]):
            if time.time() > end:
                print('no file chooser %s' % args[0])
                return 1
            time.sleep(0.25)
        time.sleep(sd.PACE)
        subprocess.run(['xdotool', 'type', '--delay', '120', args[1]])
        time.sleep(sd.PACE)
        sd.key('Return')
        return 0
    if command == 'dialog':
        d = find_dialog(app, pid, args[0])
        if d is None:
            print('no dialog %s among %s' % (args[0], [w.name for w in sd.children(app)]))
            for a in dialogs(app):
                print([n.name for n in sd.find_all(a, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                                   and n.name, [])])
            return 1
        labels = sd.find_all(d, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name, [])
        print('\n'.join(n.name for n in labels))
        close = sd.by_name(d, (pyatspi.ROLE_PUSH_BUTTON,), 'Close')
        if close is None:
            print('no Close button')
            return 1
        sd.click(close)
        return 0
    w = sd.settings_window(app)
    if w is None:
        print('no settings window')
        return 1
    if command == 'down':
        cells = [c for c in sd.tree_cells(w)
                 if c.name and c.getState().contains(pyatspi.STATE_SELECTED)]
        if not cells:
            print('no selected row')
            return 1
        sd.click(cells[0])
        titles = [w.name]
        for _ in range(int(args[0])):
            sd.key('Down')
            titles.append(w.name)
        print('\n'.join(titles))
        return 0
    roles = (pyatspi.ROLE_RADIO_BUTTON,) if command in ('radio', 'chosen') else CONTROLS
    node = sd.by_name(w, roles, args[0])
    if node is None:
        print('no control %s' % args[0])
        return 1
    if command == 'radio':
        sd.click(node)
    elif command == 'chosen':
        print('1' if node.getState().contains(pyatspi.STATE_CHECKED) else '0')
    else:
        print('1' if node.getState().contains(pyatspi.STATE_SENSITIVE) else '0')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
