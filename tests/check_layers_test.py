#!/usr/bin/env python3
"""scripts/check_layers.py against a copy of the tree: clean it passes, and
each include planted against the layers makes it fail, naming the file."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

top = pathlib.Path(__file__).resolve().parent.parent
script = top / "scripts/check_layers.py"


def header_of(folder: str) -> str:
    """A header that folder holds now, so the table outlives renames."""
    return sorted((top / folder).glob("*.h"))[0].name


# Where a file is planted, and the include it holds.
planted = [
    ("platform/mci/core/planted.cpp", f"#include <devices/{header_of('platform/mci/devices')}>"),
    ("platform/controls/widgets/planted.cpp", f'#include "../desktop/{header_of("platform/desktop")}"'),
    ("platform/controls/planted.h", f'#include "../desktop/{header_of("platform/desktop")}"'),
    ("platform/mci/video/planted.cpp", '#include "media_player.h"'),
    ("platform/mci/audio/planted.inc", f'#include "video/{header_of("platform/mci/video")}"'),
    ("src/planted.cpp", f'#include "media_player/{header_of("platform/controls/media_player")}"'),
    ("platform/sandbox/planted.cpp", '#include "mci.h"'),
    ("platform/desktop/planted.cpp", '#  include "Unit1.h"'),
    ("platform/desktop/planted.cpp", '#include "core/device.h"'),
    ("platform/mci/devices/planted.cpp", "#include MMPLAY_HIDDEN"),
]


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.tree = pathlib.Path(self.dir.name)
        for part in ("platform", "src"):
            shutil.copytree(top / part, self.tree / part)

    def tearDown(self):
        self.dir.cleanup()

    def check(self):
        return subprocess.run([sys.executable, script, self.tree], capture_output=True, text=True)

    def test_the_clean_tree_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_planted_include_fails(self):
        for where, line in planted:
            with self.subTest(where=where, line=line):
                file = self.tree / where
                file.write_text(f"// planted\n{line}\n")
                try:
                    result = self.check()
                finally:
                    file.unlink()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(where, result.stdout)


if __name__ == "__main__":
    unittest.main()
