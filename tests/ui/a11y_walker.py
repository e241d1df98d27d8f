#!/usr/bin/python3
# A screen reader's share of a window test: listens to the program's focus,
# window, state and children events and on each one reads the states, names
# and roles of the event's object, its parent and children, an object that
# went away, and of every object that shows, as a screen reader's review of
# a window does, none from the client's cache.
#
#   a11y_walker.py PID
#
# Prints "ready" once it listens, and on SIGTERM (or after ten minutes)
# "events N objects M", the events seen and the objects read. Exit status 0,
# or 1 when no program with that process id is on the bus.
import signal
import sys

import pyatspi
from gi.repository import GLib
from atspi_common import find_app

EVENTS = ['focus:', 'window:', 'object:state-changed', 'object:children-changed',
          'object:property-change:accessible-name', 'object:selection-changed']

# Walks of the whole tree follow these events; every event reads its object.
WALKING = ('focus', 'window', 'object:children-changed', 'object:state-changed:showing',
           'object:state-changed:focused', 'object:state-changed:defunct')

counts = {'events': 0, 'objects': 0}


def read(node):
    """States, role and name of one object: what a screen reader speaks."""
    try:
        node.getState().contains(pyatspi.STATE_SHOWING)
        node.getRole()
        node.name
        counts['objects'] += 1
    except Exception:
        pass


def walk(node, depth=0):
    """Reads what shows below the node, as a screen reader reviews a window."""
    try:
        n = node.childCount
    except Exception:
        return
    for i in range(n):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is None:
            continue
        read(child)
        try:
            showing = child.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            showing = False
        if showing and depth < 40:
            walk(child, depth + 1)


def on_event(app, event):
    counts['events'] += 1
    # What follows asks the program again: nothing comes from the client's cache.
    app.clear_cache()
    source = event.source
    if source is not None:
        read(source)
        try:
            read(source.parent)
            for i in range(min(source.childCount, 200)):
                read(source.getChildAtIndex(i))
        except Exception:
            pass
    # A child added or taken away, the window that closed.
    if hasattr(event.any_data, 'getState'):
        read(event.any_data)
    if event.type.startswith(WALKING):
        walk(app)


def main(argv):
    app = find_app(int(argv[1]))
    if app is None:
        print('no program with pid %s' % argv[1], flush=True)
        return 1
    for kind in EVENTS:
        pyatspi.Registry.registerEventListener(lambda e: on_event(app, e), kind)

    def stop(*_):
        pyatspi.Registry.stop()
        return False

    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, stop)
    GLib.timeout_add_seconds(600, stop)
    def ready():
        walk(app)
        print('ready', flush=True)
        return False

    # Calls to the program wait for the registry's answers from the loop.
    GLib.idle_add(ready)
    pyatspi.Registry.start()
    print('events %d objects %d' % (counts['events'], counts['objects']), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
