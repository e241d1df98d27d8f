#!/usr/bin/python3
# A screen reader's "activate" on closed menus: the Action of the first three
# submenu items of the menu bar's first menu, none of which shows, one a
# second.
#
#   menu_activate_atspi.py PID
#
# Prints "activated N". Exit status 0, or 1 when no program with that process
# id is on the bus or it has no menu bar.
import sys
import time

import pyatspi
from atspi_common import children, find_app


def menu_bar(node, depth=0):
    try:
        if node.getRole() == pyatspi.ROLE_MENU_BAR:
            return node
    except Exception:
        return None
    if depth < 8:
        for child in children(node):
            found = menu_bar(child, depth + 1)
            if found is not None:
                return found
    return None


def main(argv):
    app = find_app(int(argv[1]))
    bar = menu_bar(app) if app is not None else None
    if bar is None or bar.childCount == 0:
        print('no menu bar', flush=True)
        return 1
    activated = 0
    for item in children(bar.getChildAtIndex(0)):
        if activated < 3 and item.getRole() == pyatspi.ROLE_MENU:
            item.queryAction().doAction(0)
            activated += 1
            time.sleep(1)
    print('activated %d' % activated, flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
