#!/usr/bin/python3
# Steps of the drive and input device page tests, through the accessibility
# bus and xdotool at a person's pace. Every command of dialog_driver.py is
# understood too; these are added (TITLE is the window's title):
#
# A NAME "HEADER/NAME" is looked for in the autofire widget headed HEADER
# only; NAME "switch" is that widget's switch.
#
#   pages_drive.py PID state TITLE NAME...     "SENSITIVE CHECKED SHOWN" of each control
#                                              named NAME (a button) or labelled NAME
#                                              (a combo box: SHOWN is its choice), one
#                                              a line
#   pages_drive.py PID items TITLE LABEL       the items of the combo box labelled LABEL,
#                                              joined by "|"
#   pages_drive.py PID choose TITLE LABEL ITEM opens the combo box labelled LABEL and
#                                              chooses ITEM
#   pages_drive.py PID click TITLE NAME        clicks the shown button or check box NAME
#   pages_drive.py PID slot TITLE NAME         clicks the keyset button of slot NAME
#   pages_drive.py PID slot-key TITLE NAME     the key shown on that button
#   pages_drive.py PID expand TITLE LABEL      clicks the tree row LABEL, then Right
#   pages_drive.py PID row TITLE LABEL         clicks the tree row LABEL
#
# Exit status 0 on success, 1 when the program, window or widget was not found.
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dialog_driver as dd  # noqa: E402

BUTTONS = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
           pyatspi.ROLE_TOGGLE_BUTTON)


def click_at(node):
    # As dialog_driver's click, but a pointer already on the spot is not
    # moved: xdotool would wait for a motion that never comes.
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = e.x + min(e.width // 2, 40), e.y + e.height // 2
    where = subprocess.run(['xdotool', 'getmouselocation'], capture_output=True,
                           text=True).stdout.split()
    if where[:2] != ['x:%d' % x, 'y:%d' % y]:
        subprocess.run(['xdotool', 'mousemove', '--sync', str(x), str(y)])
    time.sleep(0.3)
    subprocess.run(['xdotool', 'click', '1'])
    time.sleep(0.3)


def find_shown(node, pred, out, depth=0):
    # Only what is shown: hidden pages, the settings tree and the combo
    # boxes' menus are not walked.
    for c in dd.children(node):
        try:
            if not dd.showing(c):
                continue
            if pred(c):
                out.append(c)
            if depth < 40 and c.getRole() not in (pyatspi.ROLE_MENU, pyatspi.ROLE_TREE_TABLE):
                find_shown(c, pred, out, depth + 1)
        except Exception:
            pass
    return out


def labelled(w, label):
    # The control a shown label names (its mnemonic widget).
    def target(n):
        if n.getRole() != pyatspi.ROLE_LABEL or n.name != label or not dd.showing(n):
            return None
        for r in n.getRelationSet():
            if r.getRelationType() == pyatspi.RELATION_LABEL_FOR and r.getNTargets() > 0:
                return r.getTarget(0)
        return None
    for n in find_shown(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == label, []):
        t = target(n)
        if t is not None:
            return t
    return None


def scope(w, name):
    # "HEADER/NAME": NAME within the autofire widget headed HEADER (the bold
    # label shares a box with the switch in the widget's first row).
    if '/' not in name:
        return w, name
    header, rest = name.split('/', 1)
    label = find_shown(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == header, [])
    return (label[0].parent.parent if label else None), rest


def control(w, name):
    w, name = scope(w, name)
    if w is None:
        return None
    if name == 'switch':
        b = find_shown(w, lambda n: n.getRole() in (pyatspi.ROLE_TOGGLE_BUTTON,)
                       and not n.name, [])
        return b[0] if b else None
    b = find_shown(w, lambda n: n.getRole() in BUTTONS and n.name == name, [])
    return b[0] if b else labelled(w, name)


def items(combo):
    return [i.name or '' for i in dd.find_all(combo, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM,
                                              [])]


def slot_button(w, name):
    b = find_shown(w, lambda n: n.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and n.name
                   and n.name.split('\n')[0] == name, [])
    return b[0] if b else None


def main(argv):
    if len(argv) < 4 or argv[2] not in ('state', 'items', 'choose', 'slot', 'slot-key', 'expand',
                                        'click', 'row'):
        return dd.main(argv)
    pid = int(argv[1])
    app = dd.find_app(pid)
    if app is None:
        print('no program with pid %d' % pid)
        return 1
    command, args = argv[2], argv[3:]
    w = dd.window(app, args[0])
    if w is None:
        print('no window %s among %s' % (args[0], [x.name for x in dd.children(app)]))
        return 1
    if command in ('slot', 'slot-key'):
        b = dd.patient(lambda: slot_button(w, args[1]))
        if b is None:
            print('no slot %s' % args[1])
            return 1
        if command == 'slot':
            click_at(b)
        else:
            print(b.name.split('\n')[-1])
        return 0
    if command in ('expand', 'row'):
        row = dd.find(w, lambda n: n.getRole() == pyatspi.ROLE_TABLE_CELL and n.name == args[1]
                      and dd.showing(n))
        if row is None:
            print('no row %s' % args[1])
            return 1
        click_at(row)
        if command == 'expand':
            dd.key(dd.x_window(pid, args[0]), 'Right')
        return 0
    if command == 'click':
        b = dd.patient(lambda: control(w, args[1]))
        if b is None:
            print('no button %s' % args[1])
            return 1
        click_at(b)
        return 0
    if command == 'state':
        for name in args[1:]:
            c = dd.patient(lambda: control(w, name))
            if c is None:
                print('no control %s' % name)
                return 1
            s = c.getState()
            print('%d %d %s' % (s.contains(pyatspi.STATE_SENSITIVE),
                                s.contains(pyatspi.STATE_CHECKED), c.name or ''))
        return 0
    c = dd.patient(lambda: control(w, args[1]))
    if c is None:
        print('no control %s' % args[1])
        return 1
    if command == 'items':
        print('|'.join(items(c)))
        return 0
    click_at(c)
    time.sleep(0.5)
    item = dd.find(c, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == args[2])
    if item is None:
        print('no item %s among %s' % (args[2], items(c)))
        return 1
    item.queryAction().doAction(0)
    time.sleep(0.4)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
