#!/usr/bin/python3
# One step of a dialog test through the accessibility bus and xdotool, at a
# person's pace. The program is found by its process id.
#
#   dialog_driver.py PID menu PATH             opens File, then .../..., clicks the item
#                                              ("|" separates when a label holds a "/")
#   dialog_driver.py PID wait TITLE            waits for the window
#   dialog_driver.py PID gone TITLE            waits until no window has the title
#   dialog_driver.py PID labels TITLE          the window's labels, one a line
#   dialog_driver.py PID type TITLE TEXT       Control+L and Control+A in the window, then
#                                              types TEXT over the location
#   dialog_driver.py PID file TITLE NAME       clicks (N clicks: file-dbl) the file in the
#                                              chooser's list
#   dialog_driver.py PID rows TITLE            the image contents preview, one row a
#                                              line, Commodore font text read back as ASCII
#   dialog_driver.py PID wait-rows TITLE N     waits until the preview holds N rows or more
#   dialog_driver.py PID select-row TITLE N    clicks row N (from 0) of the preview
#   dialog_driver.py PID dblclick-row TITLE N  double-clicks row N of the preview
#   dialog_driver.py PID button TITLE LABEL    clicks the window's button
#   dialog_driver.py PID check TITLE LABEL     clicks the window's check box
#   dialog_driver.py PID sensitive TITLE LABEL 1 when the labelled widget is sensitive
#   dialog_driver.py PID combo TITLE FROM ITEM chooses ITEM in the combo box showing FROM
#   dialog_driver.py PID entry TITLE NAME TEXT clicks the window's text entry labelled
#                                              NAME and types TEXT
#   dialog_driver.py PID table TITLE HEADER    the rows of the table with that column,
#                                              cells joined by "|"
#   dialog_driver.py PID grid TITLE LABEL      the widgets beside the label, in the order
#                                              they were added
#   dialog_driver.py PID combos TITLE          the shown combo boxes: chosen|item|item...
#   dialog_driver.py PID text TITLE NAME       the text of the widget named NAME
#   dialog_driver.py PID key TITLE KEY         presses KEY (an xdotool key name) in it
#
#   dialog_driver.py PID shown TITLE           the window's labels that are showing
#   dialog_driver.py PID extents TITLE NAME    x y width height of the widget showing as NAME
#   dialog_driver.py PID press TITLE TEXT N    clicks the label showing TEXT with mouse
#                                              button N
#   dialog_driver.py PID popup                 the items of the popup menus shown, one a
#                                              line, Commodore font text read back as ASCII
#   dialog_driver.py PID popup-item TEXT       clicks the popup menu's item showing TEXT
#
#   dialog_driver.py PID alerts                waits for message dialogs; prints their labels
#   dialog_driver.py PID close-alerts          presses "Close" in every message dialog
#
# TITLE "ALERT" is the message dialog shown (message dialogs are named after
# their kind on the bus).
#
# Exit status 0 on success, 1 when the program, window or widget was not found.
import re
import subprocess
import sys
import time

import pyatspi
from atspi_common import find_app, children, find_all, find, showing
from gi.repository import GLib


# The program may not answer the bus for a while (the bus gives up on a call
# after 25 s): lookups wait for an answer, they do not repeat any input.
def patient(lookup, timeout=60):
    end = time.time() + timeout
    while True:
        try:
            return lookup()
        except GLib.Error:
            if time.time() > end:
                raise
            time.sleep(0.5)


def window(app, title, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        for w in children(app):
            if w.name == title or title == 'ALERT' and w.getRole() == pyatspi.ROLE_ALERT:
                return w
        time.sleep(0.25)
    return None


def x_window(pid, title):
    ids = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(pid),
                          '--name', '^' + re.escape(title) + '$'],
                         capture_output=True, text=True).stdout.split()
    return ids[0] if ids else None


def key(xid, *names):
    for name in names:
        parts = name.split('+')
        args = ['xdotool', 'windowfocus', '--sync', xid]
        for p in parts:
            args += ['keydown', p]
        args += ['sleep', '0.1']
        for p in reversed(parts):
            args += ['keyup', p]
        subprocess.run(args)
        time.sleep(0.2)


def click_at(node, count=1):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = e.x + min(e.width // 2, 40), e.y + e.height // 2
    subprocess.run(['xdotool', 'mousemove', '--sync', str(x), str(y)])
    time.sleep(0.3)
    args = ['xdotool', 'click']
    if count > 1:
        args += ['--repeat', str(count), '--delay', '120']
    subprocess.run(args + ['1'])
    time.sleep(0.3)


# The Commodore font's code points (upper case set) back to ASCII: U+E000 +
# PETSCII, 0x200 added for reversed text, 0x100 for the lower case set.
def from_font(text):
    out = ''
    for ch in text:
        cp = ord(ch)
        if not 0xe000 <= cp <= 0xe3ff:
            out += ch
            continue
        p = (cp - 0xe000) & 0xff
        if 0x20 <= p <= 0x5f:
            out += chr(p)
        elif p == 0xa0:
            out += ' '
        else:
            out += '?'
    return out


def preview(w):
    label = find(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == 'Image contents')
    if label is None:
        return None
    return find(label.parent, lambda n: n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE))


def cells(table):
    return [c for c in children(table) if c.getRole() in (pyatspi.ROLE_TABLE_CELL,)]


def rows(w):
    t = preview(w)
    if t is None:
        return None
    return [from_font(c.name or '') for c in cells(t)]


# A chooser rebuilds its widgets for a while after a name is typed: the
# lookup waits up to ten seconds for the widget to show (no input repeated).
def widget(w, label, roles, timeout=10):
    end = time.time() + timeout
    while True:
        node = patient(lambda: find(w, lambda n: n.getRole() in roles and n.name == label
                                    and showing(n)))
        if node is not None or time.time() > end:
            return node
        time.sleep(0.25)


def main(argv):
    pid = int(argv[1])
    app = find_app(pid)
    if app is None:
        print('no program with pid %d' % pid)
        return 1
    command, args = argv[2], argv[3:]
    if command == 'menu':
        # Only read until the menu bar shows its menus (a program just
        # started may not have them on the bus yet); the walk below opens
        # each menu once.
        first = args[0].split('|' if '|' in args[0] else '/')[0]
        end = time.time() + 20
        node = None
        while time.time() < end:
            node = find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR)
            if node is not None and any(c.name == first for c in children(node)):
                break
            time.sleep(0.25)
        for part in args[0].split('|' if '|' in args[0] else '/'):
            if node is None:
                break
            if node.getRole() == pyatspi.ROLE_MENU:
                node.queryAction().doAction(0)
                time.sleep(0.4)
            node = next((c for c in children(node) if c.name == part), None)
        if node is None:
            print('no menu item %s' % args[0])
            return 1
        node.queryAction().doAction(0)
        return 0
    if command == 'gone':
        end = time.time() + 20
        while time.time() < end:
            if all(w.name != args[0] for w in children(app)) and x_window(pid, args[0]) is None:
                return 0
            time.sleep(0.25)
        print('window %s still there' % args[0])
        return 1
    if command in ('popup', 'popup-item'):
        end = time.time() + 10
        items = []
        while not items and time.time() < end:
            time.sleep(0.5)
            items = patient(lambda: [n for w in children(app) if w.getRole() == pyatspi.ROLE_WINDOW
                                     for n in find_all(w, lambda n: n.getRole()
                                                       in (pyatspi.ROLE_MENU_ITEM,
                                                           pyatspi.ROLE_CHECK_MENU_ITEM)
                                                       and showing(n), [])])
        if command == 'popup':
            print('\n'.join(from_font(n.name or '') for n in items))
            return 0 if items else 1
        item = next((n for n in items if from_font(n.name or '') == args[0]), None)
        if item is None:
            print('no item %s among %s' % (args[0], [from_font(n.name or '') for n in items]))
            return 1
        click_at(item)
        return 0
    if command in ('alerts', 'close-alerts'):
        end = time.time() + 10
        alerts = []
        while not alerts and time.time() < end:
            time.sleep(0.5)
            alerts = [a for a in children(app) if a.getRole() == pyatspi.ROLE_ALERT]
        found = bool(alerts)
        if command == 'alerts':
            for a in alerts:
                print('\n'.join(n.name for n in find_all(a, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                                          and n.name, [])))
        # One dialog at a time, the one on top first, as a person closes them.
        while command == 'close-alerts' and alerts:
            alerts[-1].queryComponent().grabFocus()
            click_at(widget(alerts[-1], 'Close', (pyatspi.ROLE_PUSH_BUTTON,)))
            time.sleep(0.5)
            alerts = [a for a in children(app) if a.getRole() == pyatspi.ROLE_ALERT]
        return 0 if found else 1
    w = window(app, args[0])
    if w is None:
        print('no window %s among %s' % (args[0], [x.name for x in children(app)]))
        return 1
    if command == 'wait':
        return 0
    if command == 'shown':
        print('\n'.join(n.name for n in patient(lambda: find_all(
            w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name and showing(n), []))))
        return 0
    if command == 'extents':
        node = patient(lambda: find(w, lambda n: n.name == args[1] and showing(n)))
        if node is None:
            print('no widget %s' % args[1])
            return 1
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print('%d %d %d %d' % (e.x, e.y, e.width, e.height))
        return 0
    if command == 'labels':
        print('\n'.join(n.name for n in find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                                  and n.name, [])))
        return 0
    if command == 'type':
        xid = x_window(pid, args[0])
        if xid is None:
            print('no X window %s' % args[0])
            return 1
        key(xid, 'ctrl+l', 'ctrl+a')
        time.sleep(0.3)
        subprocess.run(['xdotool', 'type', '--delay', '90', args[1]])
        # The chooser completes and filters its list after the last key.
        time.sleep(2)
        return 0
    if command == 'table':
        t = find(w, lambda n: n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)
                 and any(c.getRole() == pyatspi.ROLE_TABLE_COLUMN_HEADER and c.name == args[1]
                         for c in children(n)))
        if t is None:
            print('no table with column %s' % args[1])
            return 1
        heads = [c for c in children(t) if c.getRole() == pyatspi.ROLE_TABLE_COLUMN_HEADER]
        body = [c.name or '' for c in children(t) if c.getRole() == pyatspi.ROLE_TABLE_CELL]
        for i in range(0, len(body), len(heads)):
            print('|'.join(body[i:i + len(heads)]))
        return 0
    if command == 'grid':
        node = find(w, lambda n: n.name == args[1])
        if node is None:
            print('no widget %s' % args[1])
            return 1
        print('\n'.join(reversed([c.name or '' for c in children(node.parent)])))
        return 0
    if command == 'combos':
        for c in find_all(w, lambda n: n.getRole() == pyatspi.ROLE_COMBO_BOX and showing(n), []):
            items = find_all(c, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM, [])
            print('|'.join([c.name or ''] + [i.name or '' for i in items]))
        return 0
    if command == 'text':
        # A label's name is its text: the status bar's message line is found
        # by its description.
        node = find(w, lambda n: n.name == args[1] or n.description == args[1])
        if node is None:
            print('no widget %s' % args[1])
            return 1
        print(node.queryText().getText(0, -1))
        return 0
    if command == 'press':
        node = patient(lambda: find(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                    and n.name == args[1] and showing(n)))
        if node is None:
            print('no label %s' % args[1])
            return 1
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(['xdotool', 'mousemove', '--sync', str(e.x + e.width // 2),
                        str(e.y + e.height // 2)])
        time.sleep(0.3)
        subprocess.run(['xdotool', 'click', args[2]])
        time.sleep(0.5)
        return 0
    if command == 'key':
        xid = x_window(pid, args[0])
        key(xid, args[1])
        return 0
    if command in ('file', 'file-dbl'):
        files = patient(lambda: find(w, lambda n: n.getRole() == pyatspi.ROLE_TABLE
                                     and n.name == 'Files'))
        end = time.time() + 10
        cell = None
        while cell is None and time.time() < end:
            cell = patient(lambda: find(files, lambda n: n.getRole() == pyatspi.ROLE_TABLE_CELL
                                        and any(c.name == args[1] for c in children(n))))
            time.sleep(0.25)
        if cell is None:
            print('no file %s in the list' % args[1])
            return 1
        click_at(cell, 2 if command == 'file-dbl' else 1)
        return 0
    if command in ('rows', 'wait-rows'):
        want = int(args[1]) if command == 'wait-rows' else 0
        end = time.time() + 10
        while True:
            r = patient(lambda: rows(w))
            if r is not None and len(r) >= want or time.time() > end:
                break
            time.sleep(0.25)
        if r is None:
            print('no preview')
            return 1
        print('\n'.join(r))
        return 0 if len(r) >= want else 1
    if command in ('select-row', 'dblclick-row'):
        t = preview(w)
        c = cells(t) if t is not None else []
        n = int(args[1])
        if n >= len(c):
            print('no row %d among %d' % (n, len(c)))
            return 1
        click_at(c[n], 2 if command == 'dblclick-row' else 1)
        return 0
    if command in ('button', 'check', 'sensitive'):
        roles = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
                 pyatspi.ROLE_TOGGLE_BUTTON)
        b = widget(w, args[1], roles)
        if b is None:
            print('no button %s in %s' % (args[1], args[0]))
            return 1
        if command == 'sensitive':
            print('1' if b.getState().contains(pyatspi.STATE_SENSITIVE) else '0')
            return 0
        click_at(b)
        return 0
    if command == 'combo':
        combo = patient(lambda: find(w, lambda n: n.getRole() == pyatspi.ROLE_COMBO_BOX
                                     and showing(n) and n.name == args[1]))
        if combo is None:
            print('no combo box showing %s' % args[1])
            return 1
        click_at(combo)
        time.sleep(0.5)
        item = find(combo, lambda c: c.getRole() == pyatspi.ROLE_MENU_ITEM and c.name == args[2])
        if item is None:
            print('no item %s' % args[2])
            return 1
        item.queryAction().doAction(0)
        time.sleep(0.4)
        return 0
    if command == 'entry':
        entries = patient(lambda: find_all(w, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                                           and showing(n)
                                           and n.getState().contains(pyatspi.STATE_EDITABLE), []))
        entry = next((e for e in entries if e.name == args[1]), None)
        if entry is None:
            print('no entry %s among %s' % (args[1], [e.name for e in entries]))
            return 1
        click_at(entry)
        subprocess.run(['xdotool', 'type', '--delay', '90', args[2]])
        time.sleep(0.5)
        return 0
    print('unknown command %s' % command)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
