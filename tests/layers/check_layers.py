#!/usr/bin/env python3
# The floors of src/ and the one rule between them: a file includes only from
# its own folder and from floors below its own. Run by CTest over src/.
import re
import sys
from pathlib import Path

# From the ground up. Folders on one floor do not include each other.
FLOORS = [
    ("register map and quantity table", ["registermap"]),
    ("texts", ["texts"]),
    ("link", ["modbus"]),
    ("core", ["meter"]),
    ("workbook writer", ["export"]),
    ("terminal programs' shared floor", ["terminal"]),
    ("faces", ["ui", "cli", "exporter"]),
]

# Quoted includes, and angle-bracket ones, which could name a folder of src/
# through an include path just as well.
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}


def floor_of(folder):
    for level, (_, folders) in enumerate(FLOORS):
        if folder in folders:
            return level
    return None


def check(src):
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(src)
        if len(relative.parts) < 2:
            problems.append(f"{relative}: not in a floor's folder")
            continue
        folder = relative.parts[0]
        level = floor_of(folder)
        if level is None:
            problems.append(f"{relative}: folder '{folder}' has no floor")
            continue
        lines = path.read_text(encoding="utf-8").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            angle = match.group(1) == "<"
            target = match.group(2)
            where = f"{relative}:{number}: \"{target}\""
            parts = target.split("/")
            if len(parts) == 1 and angle:
                continue  # a library's header (<QString>, <cmath>)
            if len(parts) == 1:
                # A bare name is the file's own folder; found elsewhere in src/
                # it is a neighbour's file borrowed through an include path.
                if (path.parent / target).exists():
                    continue
                owners = sorted({p.relative_to(src).parts[0] for p in src.rglob(target)})
                if owners:
                    problems.append(f"{where} is in {', '.join(owners)}: name its folder")
                continue  # generated (ui_*.h, moc)
            other = parts[0]
            if other == folder:
                continue
            other_level = floor_of(other)
            if other_level is None:
                if (src / other).is_dir():
                    problems.append(f"{where}: folder '{other}' has no floor")
                continue  # not ours (a library's header)
            if other_level >= level:
                what = "another face" if other_level == level else "a floor above"
                problems.append(
                    f"{where}: {FLOORS[level][0]} includes {what} ({FLOORS[other_level][0]})"
                )
    return problems


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else "src").resolve()
    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the floors of src/")
        return 1
    print("every include of src/ points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
