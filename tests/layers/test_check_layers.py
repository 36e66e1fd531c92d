#!/usr/bin/env python3
# The floor rule itself, on small trees made for each case: every way of
# pointing an include the wrong way is caught, and a tree that points down
# passes.
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402


def tree(files):
    root = Path(tempfile.mkdtemp())
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return root


class CheckLayers(unittest.TestCase):
    def problems(self, including, included="modbus/modbusframe.h", line=None):
        files = {
            "modbus/modbusframe.h": "#pragma once\n",
            "meter/metersession.h": "#pragma once\n",
            "ui/mainwindow.h": "#pragma once\n",
            "cli/main.cpp": "",
        }
        files[including] = line if line is not None else f'#include "{included}"\n'
        return check_layers.check(tree(files))

    def test_down_is_fine(self):
        self.assertEqual(self.problems("meter/metersession.cpp", "modbus/modbusframe.h"), [])
        self.assertEqual(self.problems("meter/x.cpp", line="#include <QString>\n#include <cmath>\n"), [])

    def test_wrong_ways(self):
        cases = {
            "a floor above": ("modbus/x.cpp", '#include "meter/metersession.h"\n', "a floor above"),
            "another face": ("cli/x.cpp", '#include "ui/mainwindow.h"\n', "another face"),
            "another face in brackets": ("cli/x.cpp", "#include <ui/mainwindow.h>\n", "another face"),
            "a neighbour's file by its bare name": ("cli/x.cpp", '#include "metersession.h"\n', "name its folder"),
            "a folder with no floor": ("gadgets/x.cpp", "", "has no floor"),
        }
        for name, (path, line, expected) in cases.items():
            with self.subTest(name):
                problems = self.problems(path, line=line)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])


if __name__ == "__main__":
    unittest.main()
