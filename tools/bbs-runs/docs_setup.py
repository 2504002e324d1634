"""The set-up a sysop copies from docs/bbs-packages.md, read from the file
itself, so that the proof runs use exactly what the docs say: the common
VTVR.INI block, the wrapper script and a package's table of settings."""

import re


def _blocks(text):
    """The indented code blocks of a Markdown text, each with the paragraph
    line just before it."""
    out, lines = [], text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("    ") and lines[i].strip() and (i == 0 or not lines[i - 1].strip()):
            lead = next((lines[j] for j in range(i - 2, -1, -1) if lines[j].strip()), "")
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i][4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            out.append((lead, "\n".join(block)))
        else:
            i += 1
    return out


def section(text, title):
    m = re.search(r"(?ms)^## " + re.escape(title) + r"\b.*?(?=^## |\Z)", text)
    return m.group(0) if m else ""


def common_ini(text):
    """The VTVR.INI block "common to all packages"."""
    for lead, block in _blocks(text):
        if "VTVR.INI" in lead and "[Node1]" in block:
            return block
    raise ValueError("docs/bbs-packages.md: no common VTVR.INI block")


def wrapper(text):
    for _, block in _blocks(text):
        if block.startswith("#!/bin/sh") and "run-door" in block:
            return block + "\n"
    raise ValueError("docs/bbs-packages.md: no run-door wrapper")


def table(text, title):
    """A package section's | Item | Value | table, values without backticks."""
    rows = {}
    for line in section(text, title).split("\n"):
        m = re.match(r"\|\s*([^|]+?)\s*\|\s*(.+?)\s*\|\s*$", line)
        if m and not set(m.group(1)) <= set("-: ") and m.group(1) not in ("Item", "Menu item"):
            value = re.sub(r"`([^`]*)`", r"\1", m.group(2))
            rows[m.group(1)] = value
    return rows


def yes(value):
    return value.strip().lower().startswith("yes")
