"""The player's widgets as the accessibility bus shows them, for the suite and
the benches that drive the real window. pyatspi is imported when first asked
for: only sessions that run the bus have it."""

import session as sess


def app_root(pid):
    """The application of process `pid` on the accessibility bus, waited for."""
    import pyatspi

    def find():
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None
    return sess.wait_for(find, timeout=20, what="the player on the accessibility bus")


def walk(node, depth=0):
    """`node` and what lies below it, nine levels down at most."""
    yield node
    if depth > 8:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find(root, predicate):
    """The first node below `root` that `predicate` holds for; one that vanishes as it is read is passed over."""
    for node in walk(root):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None
