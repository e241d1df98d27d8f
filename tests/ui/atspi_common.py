# What the window tests' drivers share: finding the program on the
# accessibility bus and walking its tree of accessible objects.
import time

import pyatspi


def find_app(pid, timeout=60):
    """The program with that process id on the bus, waiting for it; None."""
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.25)
    return None


def children(node):
    """The children still there; none when the node went away."""
    try:
        return [c for c in node if c is not None]
    except Exception:
        return []


def find_all(node, pred, out, depth=0):
    """Every node below `node` that `pred` accepts, in tree order."""
    for c in children(node):
        try:
            if pred(c):
                out.append(c)
        except Exception:
            pass
        if depth < 40:
            find_all(c, pred, out, depth + 1)
    return out


def find(node, pred, depth=0):
    """The first node below `node` in tree order that `pred` accepts; None."""
    for c in children(node):
        try:
            if pred(c):
                return c
        except Exception:
            pass
        if depth < 40:
            hit = find(c, pred, depth + 1)
            if hit is not None:
                return hit
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)
