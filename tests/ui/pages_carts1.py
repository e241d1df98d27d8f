#!/usr/bin/python3
# Steps of the cartridge page tests, beside those of settings_driver.py (any
# of whose commands this one also takes), at a person's pace.
#
#   pages_carts1.py PID row LABEL            turns the wheel over the tree until the row
#                                            is in view, then clicks it
#   pages_carts1.py PID radio LABEL          clicks the radio button
#   pages_carts1.py PID switch N             clicks the N-th switch of the page (0-based)
#   pages_carts1.py PID switched N           1 or 0
#   pages_carts1.py PID combo OLD NEW        opens the combo box showing OLD, picks NEW
#   pages_carts1.py PID sensitive LABEL      1 or 0 for the control named LABEL
#   pages_carts1.py PID texts                the text of every entry shown in reading
#                                            order, one a line in brackets
#   pages_carts1.py PID dialog TITLE         waits for the message window titled TITLE,
#                                            prints its labels, closes it with "Close"
#   pages_carts1.py PID dialogs              the titles of the program's dialogs shown
#                                            besides the settings window
#   pages_carts1.py PID choose TITLE PATH    waits for the file chooser TITLE, pastes the
#                                            path into its name field, then Return
import sys
import time

import pyatspi

import settings_driver as sd


def switches(w):
    return sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and sd.showing(n),
                       [])


def checked(node):
    state = node.getState()
    return state.contains(pyatspi.STATE_CHECKED) or state.contains(pyatspi.STATE_PRESSED)


def x_windows(pid, title):
    return sd.subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(pid),
                              '--name', '^%s$' % title], capture_output=True,
                             text=True).stdout.split()


def top_window(app, title, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for w in sd.children(app):
            if w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
        time.sleep(0.25)
    return None


def position(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.y, e.x)


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def in_view(cell, pane):
    c, p = extents(cell), extents(pane)
    return c.y >= p.y and c.y + c.height <= p.y + p.height


def scroll_to_row(w, name):
    """Turns the mouse wheel over the tree, as a person does, until the row
    is in view; False when it never comes. A row out of view has no place on
    the screen: it lies above the rows in view when it comes before them."""
    cells = [c for c in sd.tree_cells(w) if c.name]
    target = next((i for i, c in enumerate(cells) if c.name == name), None)
    panes = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_SCROLL_PANE and sd.showing(n)
                        and sd.find_all(n, lambda m: m.getRole() == pyatspi.ROLE_TREE_TABLE, []),
                        [])
    if target is None or not panes:
        return False
    pane = panes[-1]
    p = extents(pane)
    sd.subprocess.run(['xdotool', 'mousemove', '--sync', str(p.x + p.width // 2),
                       str(p.y + p.height // 2)])
    time.sleep(0.15)
    for _ in range(40):
        if in_view(cells[target], pane):
            return True
        shown = [i for i, c in enumerate(cells) if in_view(c, pane)]
        up = bool(shown) and target < shown[0]
        sd.subprocess.run(['xdotool', 'click', '4' if up else '5'])
        time.sleep(0.2)
    return in_view(cells[target], pane)


def named(w, name):
    hits = sd.find_all(w, lambda n: n.name == name and sd.showing(n), [])
    return hits[0] if hits else None


def main(argv):
    pid = int(argv[1])
    command, args = argv[2], argv[3:]
    app = sd.find_app(pid)
    if app is None:
        print('no program with pid %d' % pid)
        return 1
    if command == 'dialog':
        end = time.time() + 20
        while time.time() < end and not x_windows(pid, args[0]):
            time.sleep(0.25)
        time.sleep(1)  # a person reads the title first
        alerts = []
        while time.time() < end and not alerts:
            alerts = [x for x in sd.children(app) if x.getRole() == pyatspi.ROLE_ALERT
                      and x.getState().contains(pyatspi.STATE_SHOWING)]
            time.sleep(0.25)
        if len(alerts) != 1 or not x_windows(pid, args[0]):
            print('no single message window %s among %s' % (args[0], [x.name for x in
                                                                  sd.children(app)]))
            return 1
        w = alerts[0]
    if command in ('dialog', 'choose'):
        w = w if command == 'dialog' else top_window(app, args[0])
        if w is None:
            print('no window %s among %s' % (args[0], [x.name for x in sd.children(app)]))
            return 1
        if command == 'dialog':
            labels = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name, [])
            print('\n'.join(n.name for n in labels))
            close = sd.by_name(w, (pyatspi.ROLE_PUSH_BUTTON,), 'Close')
            if close is None:
                print('no Close button')
                return 1
            sd.click(close)
            return 0
        # Pasted in one piece: typed key by key, the chooser's completion of
        # every folder on the way would take over part of the name.
        time.sleep(sd.PACE)
        sd.subprocess.run(['xdotool', 'key', '--delay', '150', 'ctrl+a'])
        time.sleep(sd.PACE)
        clip = sd.subprocess.Popen(['xclip', '-selection', 'clipboard', '-loops', '1', '-quiet'],
                                   stdin=sd.subprocess.PIPE, stdout=sd.subprocess.DEVNULL,
                                   stderr=sd.subprocess.DEVNULL)
        clip.stdin.write(args[1].encode())
        clip.stdin.close()
        time.sleep(sd.PACE)
        sd.subprocess.run(['xdotool', 'key', 'ctrl+v'])
        try:
            clip.wait(5)
        except sd.subprocess.TimeoutExpired:
            clip.kill()
            print('the name was not pasted')
            return 1
        time.sleep(sd.PACE)
        sd.key('Return')
        return 0
    if command == 'dialogs':
        print('\n'.join(x.name for x in sd.children(app)
                        if x.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG,
                                           pyatspi.ROLE_FILE_CHOOSER)
                        and x.getState().contains(pyatspi.STATE_SHOWING)
                        and not (x.name and sd.TITLE.match(x.name))))
        return 0
    w = sd.settings_window(app)
    if w is None:
        return sd.main(argv)
    if command == 'row':
        if not scroll_to_row(w, args[0]):
            print('row %s not in view' % args[0])
            return 1
        return sd.main(argv)
    if command == 'radio':
        button = sd.by_name(w, (pyatspi.ROLE_RADIO_BUTTON,), args[0])
        if button is None:
            print('no radio button %s' % args[0])
            return 1
        sd.click(button)
        return 0
    if command in ('switch', 'switched'):
        found = switches(w)
        n = int(args[0])
        if n >= len(found):
            print('no switch %d among %d' % (n, len(found)))
            return 1
        if command == 'switch':
            sd.click(found[n])
        else:
            print('1' if checked(found[n]) else '0')
        return 0
    if command == 'combo':
        boxes = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_COMBO_BOX and sd.showing(n)
                            and n.name == args[0], [])
        if not boxes:
            print('no combo box showing %s' % args[0])
            return 1
        sd.click(boxes[0])
        end = time.time() + 5
        while time.time() < end:
            items = sd.find_all(boxes[0], lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                                and n.name == args[1] and sd.showing(n), [])
            if items:
                sd.click(items[0])
                return 0
            time.sleep(0.25)
        print('no row %s' % args[1])
        return 1
    if command == 'sensitive':
        node = named(w, args[0])
        if node is None:
            print('no control %s' % args[0])
            return 1
        print('1' if node.getState().contains(pyatspi.STATE_SENSITIVE) else '0')
        return 0
    if command == 'texts':
        entries = sd.find_all(w, lambda n: n.getRole() == pyatspi.ROLE_TEXT and sd.showing(n), [])
        entries.sort(key=lambda e: position(e))
        print('\n'.join('[%s]' % e.queryText().getText(0, -1) for e in entries))
        return 0
    return sd.main(argv)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
