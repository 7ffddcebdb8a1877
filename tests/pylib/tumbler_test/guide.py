"""The sysop's guide as the tests read it: README.md and its pages doc/*.md, in the
source tree or as installed (share/doc/tumbler holds README.md and doc/ alike)."""

import glob
import os
import re

from .paths import ROOT


def guide_pages(top=ROOT):
    """README.md, then the pages doc/*.md, under `top`."""
    return [os.path.join(top, "README.md")] + sorted(glob.glob(os.path.join(top, "doc", "*.md")))


def guide_text(top=ROOT):
    """The whole guide as one text, README first."""
    texts = []
    for page in guide_pages(top):
        with open(page, encoding="utf-8") as f:
            texts.append(f.read())
    return "\n".join(texts)


def guide_block(name, top=ROOT):
    """The code block after <!-- guide: name --> on whichever page has it (a block in a
    list item keeps the item's indent, which sh does not mind). A marker on no page, or
    on two, is the guide's fault: a test would follow the wrong block."""
    found = []
    for page in guide_pages(top):
        with open(page, encoding="utf-8") as f:
            found += [(page, m.group(1)) for m in re.finditer(
                r"<!-- guide: %s -->\s*```[a-z]*\n(.*?)```" % re.escape(name), f.read(), re.S)]
    if len(found) != 1:
        raise AssertionError("the guide under %s has %d blocks marked %r: %s" % (
            top, len(found), name, [os.path.relpath(p, top) for p, _ in found]))
    return found[0][1]


def guide_links(top=ROOT):
    """(page, path, anchor) for every relative link and picture of the guide: the target
    as a path under `top`, its anchor ("" for none)."""
    links = []
    for page in guide_pages(top):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            path = os.path.join(os.path.dirname(page), path) if path else page
            links.append((page, os.path.normpath(path), anchor))
    return links


def heading_anchors(page):
    """The anchors a Markdown viewer gives the page's headings (GitHub's form: lower
    case, punctuation dropped, blanks as hyphens), code blocks passed over."""
    anchors, fence = set(), False
    with open(page, encoding="utf-8") as f:
        for line in f:
            if line.lstrip().startswith("```"):
                fence = not fence
            elif not fence and line.startswith("#"):
                title = line.lstrip("#").strip().lower()
                anchors.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return anchors
