# SPDX-License-Identifier: MIT
"""Listens on AT-SPI, the layer that Orca reads, to what the browsers on
this session bus put into live regions, and prints each as one JSON line:
[seconds since the epoch, "add" or "text", politeness, role,
text]. "add" is a child added to a live region (what a screen reader
announces from a log), "text" text inserted into one (a status line);
only events of a region's own element count, not those of its children,
which repeat them. Run with
Debian's python3-pyatspi; it prints "ready" once it listens."""

import json
import sys
import time

try:
    import pyatspi
except ImportError as error:
    print(f"missing: {error}", flush=True)
    sys.exit(1)


def attributes(accessible):
    try:
        return dict(item.split(":", 1) for item in accessible.getAttributes() if ":" in item)
    except Exception:  # an object gone by the time it is asked
        return {}


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except Exception:
        return accessible.name or ""


def heard(event):
    kind = "add" if event.type.startswith("object:children-changed:add") else "text"
    found = attributes(event.source)
    live = found.get("live")
    if not live or live == "off":
        return
    if kind == "add":
        text = text_of(event.any_data)
    else:
        text = str(event.any_data)
        if set(text) <= {"\ufffc"}:  # the mark of a child added, reported as "add"
            return
    # One entry may hold several lines, each heard in turn.
    for line in text.split("\n"):
        print(json.dumps([time.time(), kind, live, found.get("xml-roles", ""), line]), flush=True)


pyatspi.Registry.registerEventListener(heard, "object:children-changed:add", "object:text-changed:insert")
print("ready", flush=True)
pyatspi.Registry.start()
