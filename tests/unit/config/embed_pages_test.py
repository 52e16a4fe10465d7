#!/usr/bin/env python3
"""The page-embedding build step on a page folder of its own: keys of nested files, streams
that the reference decoder restores, the script hashes for every page and the inline hashes of
each HTML file.

usage: embed_pages_test.py TOOLS_DIR BROTLI_PROGRAM
"""
import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS, BROTLI = sys.argv[1], sys.argv[2]


def source(data):
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


FILES = {
    "index.html": b'<!DOCTYPE html><html><head><link rel="stylesheet" href="app.css">'
                  b'<style>body{color:red}</style><script src="app.js"></script>'
                  b"<script>window.x = 1;</script></head><body></body></html>",
    "app.js": b"console.log('page');\n",
    "app.css": b"body { margin: 0 }\n",
    "sub/page.html": b"<html><body><script src=\"../app.js\"></script></body></html>",
    "sub/more.js": "// \u00e9t\u00e9\n".encode("utf-8"),
}


class EmbedPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        ui = os.path.join(cls.tmp.name, "ui")
        for name, data in FILES.items():
            path = os.path.join(ui, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        cls.out = os.path.join(cls.tmp.name, "out")
        subprocess.run([sys.executable, os.path.join(TOOLS, "embed_pages.py"), "--ui", ui,
                        "--brotli", BROTLI, "--out-cpp", os.path.join(cls.out, "pages.cpp"),
                        "--out-dir", os.path.join(cls.out, "pages")], check=True)
        with open(os.path.join(cls.out, "pages.cpp"), encoding="utf-8") as f:
            cls.cpp = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_file_is_keyed_and_restorable(self):
        for name, data in FILES.items():
            self.assertIn('{"/%s", {' % name, self.cpp)
            stream = os.path.join(self.out, "pages", name + ".br")
            plain = subprocess.run([BROTLI, "-d", "-c", stream], stdout=subprocess.PIPE,
                                   check=True).stdout
            self.assertEqual(plain, data, name)
            self.assertRegex(self.cpp, r'\{"/%s", \{kFile\d+, sizeof kFile\d+\}, %d\}'
                             % (re.escape(name), len(data)))

    def test_script_hashes_apply_to_every_page(self):
        block = re.search(r"kScriptHashes\[\] = \{(.*?)\};", self.cpp, re.S).group(1)
        expected = sorted(source(FILES[n]) for n in ("app.js", "sub/more.js"))
        self.assertEqual(sorted(re.findall(r"'sha256-[^']+'", block)), expected)
        self.assertNotIn("CspHashKind::style", block)

    def test_inline_elements_are_hashed_per_page(self):
        pages = re.search(r"kPages\[\] = \{(.*?)\};", self.cpp, re.S).group(1)
        refs = dict(re.findall(r'\{"([^"]+)", (std::span<const CspHashSource>\{\}|\w+)\}', pages))
        self.assertEqual(set(refs), {"/index.html", "/sub/page.html"})
        self.assertEqual(refs["/sub/page.html"], "std::span<const CspHashSource>{}")
        name = refs["/index.html"].strip()
        block = re.search(name + r"\[\] = \{(.*?)\};", self.cpp, re.S).group(1)
        self.assertIn("{CspHashKind::script, \"%s\"}" % source(b"window.x = 1;"), block)
        self.assertIn("{CspHashKind::style, \"%s\"}" % source(b"body{color:red}"), block)
        self.assertEqual(len(re.findall("sha256-", block)), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
