#!/usr/bin/env python3
# Every relative link and picture of README.md and docs/*.md names a file that
# exists, and a link to a heading (page.md#heading) names one that the page
# has. Run by CTest over the source tree.
import re
import sys
import unicodedata
from pathlib import Path
from urllib.parse import unquote

# [text](target) and ![alt](target), the target maybe in <...> and followed
# by a title; [label]: target definitions; <img src> and <a href> in HTML.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^>]*>|[^\s)]+)(?:\s+[\"'(][^)]*)?\s*\)")
DEFINITION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML = re.compile(r"<(?:img|a)\b[^>]*?\b(?:src|href)\s*=\s*[\"']([^\"']+)[\"']", re.IGNORECASE)
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s{0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)(?:.+?)\1")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def pages(root):
    found = [root / "README.md"]
    found += sorted((root / "docs").glob("*.md"))
    return [page for page in found if page.is_file()]


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        opened = FENCE.match(line)
        if fence is None and opened:
            fence = opened.group(1)[0]
            continue
        if fence is not None:
            if opened and opened.group(1)[0] == fence:
                fence = None
            continue
        yield number, line


def slug(heading):
    """The anchor GitHub gives a heading: lower case, markup and punctuation
    dropped, spaces made hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").lower()
    kept = []
    for char in text:
        if char in " -_" or unicodedata.category(char)[0] in "LNM":
            kept.append("-" if char == " " else char)
    return "".join(kept)


def anchors(page):
    seen = {}
    result = set()
    for _, line in prose_lines(page.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else f"{base}-{count}")
    return result


def targets(line):
    line = CODE_SPAN.sub("", line)
    for pattern in (INLINE, DEFINITION, HTML):
        for match in pattern.finditer(line):
            yield match.group(1).strip("<>")


def check(root):
    root = Path(root).resolve()
    problems = []
    for page in pages(root):
        where = page.relative_to(root)
        for number, line in prose_lines(page.read_text(encoding="utf-8")):
            for target in targets(line):
                if SCHEME.match(target) or target.startswith("//"):
                    continue
                path, _, fragment = target.partition("#")
                file = (page.parent / unquote(path)).resolve() if path else page
                if not file.exists():
                    problems.append(f"{where}:{number}: {target}: no such file")
                elif root not in file.parents and file != root:
                    problems.append(f"{where}:{number}: {target}: outside the source tree")
                elif fragment and file.suffix == ".md" and unquote(fragment) not in anchors(file):
                    problems.append(f"{where}:{number}: {target}: {file.name} has no heading #{fragment}")
    return problems


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
    problems = check(root)
    for problem in problems:
        print(problem, file=sys.stderr)
    checked = len(pages(root))
    print(f"{checked} page(s) checked, {len(problems)} broken link(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
