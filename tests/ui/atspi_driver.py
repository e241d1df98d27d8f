#!/usr/bin/python3
# One step of a window test through the accessibility bus: finds the program
# by its process id and reads or drives its menus and dialogs.
#
#   atspi_driver.py PID tree                  the menu bar, one row per line:
#                                             depth|role|name|key binding
#   atspi_driver.py PID click PATH            clicks the menu item File/Reset/...
#   atspi_driver.py PID checked PATH          1 or 0
#   atspi_driver.py PID binding PATH          the item's key binding (";;<Alt>w")
#   atspi_driver.py PID dialog TITLE          waits for the window; prints its labels
#   atspi_driver.py PID gone TITLE            waits until no window has the title
#   atspi_driver.py PID entry TITLE TEXT      sets the dialog's first text entry
#   atspi_driver.py PID button TITLE LABEL    clicks the dialog's button
#   atspi_driver.py PID location TITLE PATH   types Control+L into a file chooser, then
#                                             sets the location entry
#
# Exit status 0 on success, 1 when the program, item or window was not found.
import re
import subprocess
import sys
import time

import pyatspi
from atspi_common import find_app, children, find

MENU_ROLES = {
    pyatspi.ROLE_MENU: 'submenu',
    pyatspi.ROLE_MENU_ITEM: 'item',
    pyatspi.ROLE_CHECK_MENU_ITEM: 'check',
    pyatspi.ROLE_RADIO_MENU_ITEM: 'radio',
    pyatspi.ROLE_SEPARATOR: 'separator',
}


def menu_bar(app):
    return find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR)


def key_binding(node):
    try:
        action = node.queryAction()
        return action.getKeyBinding(0) if action.nActions > 0 else ''
    except NotImplementedError:
        return ''


def tree(node, depth, out):
    for c in children(node):
        role = MENU_ROLES.get(c.getRole())
        if role is None:
            continue
        out.append('%d|%s|%s|%s' % (depth, role, c.name or '', key_binding(c)))
        if role == 'submenu':
            tree(c, depth + 1, out)


def item(app, path, open_menus=False):
    node = menu_bar(app)
    for part in path.split('/'):
        if node is None:
            return None
        if open_menus and node.getRole() == pyatspi.ROLE_MENU:
            # As a person does: the menu opens before its item is chosen.
            node.queryAction().doAction(0)
            time.sleep(0.4)
        node = next((c for c in children(node) if c.name == part), None)
    return node


def x_sizes(pid, title):
    """Sizes of the program's shown X windows with that title."""
    pattern = '^' + re.escape(title) + '$'
    ids = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(pid),
                          '--name', pattern], capture_output=True, text=True).stdout.split()
    sizes = []
    for i in ids:
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', i], capture_output=True,
                                  text=True).stdout
        m = re.search(r'Geometry: (\d+)x(\d+)', geometry)
        if m:
            sizes.append((int(m.group(1)), int(m.group(2))))
    return sizes


def has_x_title(pid, title):
    return len(x_sizes(pid, title)) > 0


def window(app, pid, title, timeout=20):
    # Message dialogs are named after their kind ("Question") on the bus:
    # their title is read from the X window, and the alert is theirs.
    end = time.time() + timeout
    while time.time() < end:
        windows = children(app)
        for w in windows:
            if w.name == title:
                return w
        alerts = [w for w in windows if w.getRole() == pyatspi.ROLE_ALERT]
        sizes = x_sizes(pid, title) if alerts else []
        for w in alerts:
            extents = w.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if (extents.width, extents.height) in sizes or (len(alerts) == 1 and sizes):
                return w
        time.sleep(0.25)
    return None


def window_gone(app, pid, title):
    return all(w.name != title for w in children(app)) and not has_x_title(pid, title)


def labels(node, out):
    for c in children(node):
        if c.getRole() == pyatspi.ROLE_LABEL and c.name:
            out.append(c.name)
        labels(c, out)


def main(argv):
    app = find_app(int(argv[1]))
    if app is None:
        print('no program with pid %s' % argv[1])
        return 1
    command, args = argv[2], argv[3:]
    if command == 'tree':
        bar = menu_bar(app)
        if bar is None:
            print('no menu bar')
            return 1
        out = []
        tree(bar, 0, out)
        print('\n'.join(out))
        return 0
    if command in ('click', 'checked', 'binding'):
        node = item(app, args[0], command == 'click')
        if node is None:
            print('no menu item %s' % args[0])
            return 1
        if command == 'click':
            node.queryAction().doAction(0)
        elif command == 'binding':
            print(key_binding(node))
        else:
            print('1' if node.getState().contains(pyatspi.STATE_CHECKED) else '0')
        return 0
    if command == 'gone':
        end = time.time() + 20
        while time.time() < end:
            if window_gone(app, int(argv[1]), args[0]):
                return 0
            time.sleep(0.25)
        print('window %s still there' % args[0])
        return 1
    w = window(app, int(argv[1]), args[0])
    if w is None:
        titles = subprocess.run('for w in $(xdotool search --all --onlyvisible --pid %s --name .); '
                                'do xdotool getwindowname $w; done' % argv[1], shell=True,
                                capture_output=True, text=True).stdout.split('\n')
        print('no window %s among %s, X titles %s' % (
            args[0], [(x.name, x.getRoleName()) for x in children(app)], titles))
        return 1
    if command == 'dialog':
        out = []
        labels(w, out)
        print('\n'.join(out))
        return 0
    if command == 'location':
        ids = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', argv[1],
                              '--name', '^' + re.escape(args[0]) + '$'],
                             capture_output=True, text=True).stdout.split()
        if not ids:
            print('no X window %s' % args[0])
            return 1
        # Held for a few frames, as a person presses keys.
        subprocess.run(['xdotool', 'windowfocus', '--sync', ids[0], 'keydown', 'ctrl', 'keydown',
                        'l', 'sleep', '0.1', 'keyup', 'l', 'keyup', 'ctrl'])
        time.sleep(0.5)
        command = 'entry'
    if command == 'entry':
        entry = find(w, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                     and n.getState().contains(pyatspi.STATE_EDITABLE)
                     and n.getState().contains(pyatspi.STATE_SHOWING))
        if entry is None:
            print('no entry in %s' % args[0])
            return 1
        entry.queryEditableText().setTextContents(args[1])
        return 0
    if command == 'button':
        button = find(w, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                      and n.name == args[1])
        if button is None:
            print('no button %s in %s' % (args[1], args[0]))
            return 1
        button.queryAction().doAction(0)
        return 0
    print('unknown command %s' % command)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
