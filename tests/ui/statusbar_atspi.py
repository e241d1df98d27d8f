#!/usr/bin/python3
# Reads what the program shows through the accessibility bus, for the status
# bar's window tests. Finds the program by its process id and prints every
# node that is showing, one per line:
#
#   role|name|x|y|width|height|sensitive|key binding|checked
#
# in screen coordinates, windows first to last (popup menus and dialogs are
# windows of their own). Labels print their text as their name.
#
#   statusbar_atspi.py PID
#
# Exit status 0, or 1 when no program with that process id is on the bus
# within 30 seconds.
import sys
import time

import pyatspi
from atspi_common import find_app


# A menu item's accelerator as the bridge gives it ("" for none).
def key_binding(node):
    if node.getRole() != pyatspi.ROLE_MENU_ITEM:
        return ''
    try:
        action = node.queryAction()
        keys = action.getKeyBinding(0) if action.nActions > 0 else ''
    except NotImplementedError:
        return ''
    return (keys or '').replace('|', '/')


def dump(node, out, depth=0):
    for child in node:
        if child is None:
            continue
        try:
            state = child.getState()
            if not state.contains(pyatspi.STATE_SHOWING):
                continue
            e = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            name = (child.name or '').replace('|', '/').replace('\n', ' ')
            out.append('%s|%s|%d|%d|%d|%d|%d|%s|%d' % (child.getRoleName(), name, e.x, e.y, e.width,
                                                       e.height,
                                                       1 if state.contains(pyatspi.STATE_SENSITIVE)
                                                       else 0, key_binding(child),
                                                       1 if state.contains(pyatspi.STATE_CHECKED)
                                                       else 0))
        except Exception:
            continue
        if depth < 40:
            dump(child, out, depth + 1)


def main(argv):
    app = find_app(int(argv[1]), timeout=30)
    if app is None:
        print('no program with pid %s' % argv[1])
        return 1
    out = []
    dump(app, out)
    print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
