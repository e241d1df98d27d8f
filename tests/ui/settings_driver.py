#!/usr/bin/python3
# One step of a settings window test through the accessibility bus and
# xdotool, at a person's pace. The program is found by its process id; the
# settings window is its window whose title starts with "C64 settings" or
# "C64 Settings".
#
#   settings_driver.py PID title               waits for the settings window, prints its title
#   settings_driver.py PID gone                waits until the settings window is closed
#   settings_driver.py PID selected            the selected row of the tree ("" for none)
#   settings_driver.py PID labels              the window's labels, one a line
#   settings_driver.py PID row LABEL           clicks the tree row
#   settings_driver.py PID walk N [labels]     clicks the first row, then N times Down,
#                                              with Right first on a branch row (one
#                                              that left the title as it was) to open
#                                              it; prints the title at every row (and
#                                              with "labels" the page's labels after it,
#                                              with "geometry" the window's geometry and
#                                              the Close button's extents)
#   settings_driver.py PID check LABEL         clicks the check box
#   settings_driver.py PID checked LABEL       1 or 0
#   settings_driver.py PID entry OLD TEXT      clicks the text entry that shows OLD,
#                                              selects its text, types TEXT and Return
#   settings_driver.py PID button LABEL        clicks the button
#   settings_driver.py PID position            the window's position "X Y"
#   settings_driver.py PID geometry            the window's place and size "X Y W H"
#   settings_driver.py PID extents LABEL       the place and size "X Y W H" of the button on
#                                              the screen
#   settings_driver.py PID move X Y            moves the window
#   settings_driver.py PID menu PATH           opens the main window's menus and clicks
#                                              the item ("Preferences/Settings...")
#   settings_driver.py PID menu-keys PATH      opens the menus down to the item, prints its
#                                              key binding and closes them with Escape
#   settings_driver.py PID first-cell HEADER   clicks the first shown cell of the table with
#                                              that column header
#   settings_driver.py PID press KEYS          holds the xdotool key combination ("ctrl+F12")
#                                              for a tenth of a second
#   settings_driver.py PID window-button TITLE LABEL
#                                              clicks the button of the program's window TITLE
#
# Exit status 0 on success, 1 when the program, window or widget was not found.
import re
import subprocess
import sys
import time

import pyatspi
from atspi_common import find_app, children, find_all, showing

PACE = 0.3  # seconds between a person's inputs
TITLE = re.compile(r'^C64 [Ss]ettings')


def settings_window(app, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for w in children(app):
            if w.name and TITLE.match(w.name):
                return w
        time.sleep(0.25)
    return None


def x_window(pid):
    ids = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(pid),
                          '--name', TITLE.pattern], capture_output=True, text=True).stdout.split()
    return ids[0] if ids else None


def click(node, button=1, repeat=1):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = e.x + e.width // 2, e.y + e.height // 2
    if e.width > 60:
        x = e.x + 20  # the text of a row or entry, not its far end
    subprocess.run(['xdotool', 'mousemove', '--sync', str(x), str(y)])
    time.sleep(0.15)
    subprocess.run(['xdotool', 'click', '--repeat', str(repeat), '--delay', '150', str(button)])
    time.sleep(PACE)


def key(name):
    subprocess.run(['xdotool', 'keydown', name, 'sleep', '0.08', 'keyup', name])
    time.sleep(PACE)


def tree_cells(w):
    trees = find_all(w, lambda n: n.getRole() == pyatspi.ROLE_TREE_TABLE, [])
    if not trees:
        return []
    return find_all(trees[0], lambda n: n.getRole() == pyatspi.ROLE_TABLE_CELL, [])


def selected(w):
    names = [c.name for c in tree_cells(w)
             if c.name and c.getState().contains(pyatspi.STATE_SELECTED)]
    return names[0] if names else ''


def by_name(w, roles, name):
    hits = find_all(w, lambda n: n.getRole() in roles and n.name == name and showing(n), [])
    return hits[0] if hits else None


def window_geometry(xid):
    out = subprocess.run(['xdotool', 'getwindowgeometry', xid], capture_output=True,
                         text=True).stdout
    place = re.search(r'Position: (-?\d+),(-?\d+)', out)
    size = re.search(r'Geometry: (\d+)x(\d+)', out)
    if not place or not size:
        return None
    return '%s %s %s %s' % (place.group(1), place.group(2), size.group(1), size.group(2))


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return '%d %d %d %d' % (e.x, e.y, e.width, e.height)


def main(argv):
    pid = int(argv[1])
    app = find_app(pid)
    if app is None:
        print('no program with pid %d' % pid)
        return 1
    command, args = argv[2], argv[3:]
    if command == 'menu':
        parts = args[0].split('/')
        bar = find_all(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR, [])
        node = bar[0] if bar else None
        for part in parts:
            hit = None
            if node is not None:
                hit = next((c for c in children(node) if c.name == part), None)
            if hit is None:
                print('no menu item %s' % part)
                return 1
            click(hit)
            node = hit
        return 0
    if command == 'menu-keys':
        parts = args[0].split('/')
        bar = find_all(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR, [])
        node = bar[0] if bar else None
        for i, part in enumerate(parts):
            hit = next((c for c in children(node) if c.name == part), None) if node else None
            if hit is None:
                print('no menu item %s' % part)
                return 1
            if i + 1 < len(parts):
                click(hit)
            node = hit
        action = node.queryAction()
        print(action.getKeyBinding(0) if action.nActions > 0 else '')
        for _ in parts[:-1]:
            key('Escape')
        return 0
    if command == 'press':
        keys = args[0].split('+')
        subprocess.run(['xdotool', 'keydown', args[0], 'sleep', '0.1', 'keyup',
                        '+'.join(reversed(keys))])
        time.sleep(PACE)
        return 0
    if command == 'window-button':
        end = time.time() + 20
        button = None
        while button is None and time.time() < end:
            for win in children(app):
                if win.name == args[0]:
                    button = by_name(win, (pyatspi.ROLE_PUSH_BUTTON,), args[1])
            time.sleep(0.25)
        if button is None:
            print('no button %s in a window %s' % (args[1], args[0]))
            return 1
        click(button)
        return 0
    if command == 'gone':
        end = time.time() + 20
        while time.time() < end:
            if settings_window(app, 0) is None and x_window(pid) is None:
                return 0
            time.sleep(0.25)
        print('the settings window is still there')
        return 1
    w = settings_window(app)
    if w is None:
        print('no settings window among %s' % [x.name for x in children(app)])
        return 1
    if command == 'title':
        print(w.name)
        return 0
    if command == 'selected':
        print(selected(w))
        return 0
    if command == 'labels':
        labels = find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name, [])
        print('\n'.join(n.name for n in labels))
        return 0
    if command == 'geometry':
        xid = x_window(pid)
        shown = window_geometry(xid) if xid else None
        print(shown if shown else 'no X window')
        return 0 if shown else 1
    if command == 'extents':
        button = by_name(w, (pyatspi.ROLE_PUSH_BUTTON,), args[0])
        if button is None:
            print('no button %s' % args[0])
            return 1
        print(extents(button))
        return 0
    if command in ('position', 'move'):
        xid = x_window(pid)
        if xid is None:
            print('no X window')
            return 1
        if command == 'move':
            subprocess.run(['xdotool', 'windowmove', '--sync', xid, args[0], args[1]])
            time.sleep(PACE)
            return 0
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', xid], capture_output=True,
                                  text=True).stdout
        m = re.search(r'Position: (-?\d+),(-?\d+)', geometry)
        print('%s %s' % (m.group(1), m.group(2)) if m else geometry)
        return 0 if m else 1
    if command == 'walk':
        cells = [c for c in tree_cells(w) if c.name and showing(c)]
        if not cells:
            print('no tree rows')
            return 1
        click(cells[0])
        titles = [w.name]
        out = [w.name]
        branch = True
        for _ in range(int(args[0])):
            if branch:
                key('Right')
            key('Down')
            titles.append(w.name)
            out.append(w.name)
            branch = titles[-1] == titles[-2]
            if len(args) > 1 and args[1] == 'geometry':
                close = by_name(w, (pyatspi.ROLE_PUSH_BUTTON,), 'Close')
                out.append('  %s | %s' % (window_geometry(x_window(pid)),
                                          extents(close) if close else 'no Close button'))
            if len(args) > 1 and args[1] == 'labels' and not branch:
                out += ['  ' + n.name.replace('\n', ' ')
                        for n in find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                          and n.name and showing(n), [])]
        print('\n'.join(out))
        return 0
    if command == 'first-cell':
        tables = find_all(w, lambda n: n.getRole() in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE)
                          and any(c.getRole() == pyatspi.ROLE_TABLE_COLUMN_HEADER
                                  and c.name == args[0] for c in children(n)), [])
        cells = [c for c in children(tables[0]) if c.getRole() == pyatspi.ROLE_TABLE_CELL
                 and showing(c)] if tables else []
        if not cells:
            print('no table with column %s' % args[0])
            return 1
        click(cells[0])
        return 0
    if command == 'row':
        cell = by_name(w, (pyatspi.ROLE_TABLE_CELL,), args[0])
        if cell is None:
            print('no row %s' % args[0])
            return 1
        click(cell)
        return 0
    if command in ('check', 'checked'):
        box = by_name(w, (pyatspi.ROLE_CHECK_BOX,), args[0])
        if box is None:
            print('no check box %s' % args[0])
            return 1
        if command == 'check':
            click(box)
        else:
            print('1' if box.getState().contains(pyatspi.STATE_CHECKED) else '0')
        return 0
    if command == 'button':
        button = by_name(w, (pyatspi.ROLE_PUSH_BUTTON,), args[0])
        if button is None:
            print('no button %s' % args[0])
            return 1
        click(button)
        return 0
    if command == 'entry':
        entries = find_all(w, lambda n: n.getRole() == pyatspi.ROLE_TEXT and showing(n)
                           and n.getState().contains(pyatspi.STATE_EDITABLE), [])
        shown = [e.queryText().getText(0, -1) for e in entries]
        if args[0] not in shown:
            print('no text entry showing %s among %s' % (args[0], shown))
            return 1
        click(entries[shown.index(args[0])])
        subprocess.run(['xdotool', 'key', '--delay', '150', 'ctrl+a'])
        time.sleep(PACE)
        subprocess.run(['xdotool', 'type', '--delay', '120', args[1]])
        time.sleep(PACE)
        key('Return')
        return 0
    print('unknown command %s' % command)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
