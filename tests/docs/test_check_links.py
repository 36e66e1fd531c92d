#!/usr/bin/env python3
# The link check itself, on small trees made for each case: a broken link or
# picture and a heading a page does not have are caught, and what is no
# relative link (code, addresses on the web) is left alone.
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_links  # noqa: E402

PAGE = "# The window\n\n## Tool windows\n\n### `/api/meters`\n\n## Tool windows\n"


def tree(readme, page=PAGE):
    root = Path(tempfile.mkdtemp())
    (root / "docs").mkdir()
    (root / "docs" / "window-zh.png").write_bytes(b"")
    (root / "docs" / "window.md").write_text(page, encoding="utf-8")
    (root / "README.md").write_text(readme, encoding="utf-8")
    return root


class CheckLinks(unittest.TestCase):
    def problems(self, readme, page=PAGE):
        return check_links.check(tree(readme, page))

    def test_good_links_pass(self):
        cases = [
            "![The window](docs/window-zh.png)",
            "[window](docs/window.md) and [tools](docs/window.md#tool-windows)",
            "[the second](docs/window.md#tool-windows-1)",
            "[api](docs/window.md#apimeters)",
            '[window](<docs/window.md> "the window")',
            "[window][w]\n\n[w]: docs/window.md",
            '<img src="docs/window-zh.png" alt="x">',
            "[web](https://example.org/x.md) [mail](mailto:a@b.c)",
            "`[not a link](nowhere.md)`",
            "```\n[not a link](nowhere.md)\n![nor](gone.png)\n```",
        ]
        for readme in cases:
            with self.subTest(readme=readme):
                self.assertEqual(self.problems(readme), [])

    def test_broken_links_are_caught(self):
        cases = {
            "a missing page": "[x](docs/gone.md)",
            "a missing picture": "![x](docs/gone.png)",
            "a picture named from the wrong folder": "![x](window-zh.png)",
            "a missing heading": "[x](docs/window.md#fleet)",
            "a definition": "[x][y]\n\n[y]: docs/gone.md",
            "an HTML picture": '<img src="gone.png">',
            "a folder outside the tree": "[x](..)",
        }
        for case, readme in cases.items():
            with self.subTest(case=case):
                found = self.problems(readme)
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith("README.md:"), found)
        self.assertIn("outside the source tree", self.problems("[x](..)")[0])

    def test_pages_in_docs_link_from_their_own_folder(self):
        page = PAGE + "\n![x](window-zh.png) [back](../README.md#top) [self](#the-window)\n"
        found = self.problems("# Top\n", page)
        self.assertEqual(found, [])
        found = self.problems("# Top\n", page + "[x](#nowhere) ![y](docs/window-zh.png)\n")
        self.assertEqual(len(found), 2, found)
        self.assertTrue(all(problem.startswith("docs/window.md:") for problem in found), found)


if __name__ == "__main__":
    unittest.main()
