#!/usr/bin/python3
"""The web page in Debian's firefox-esr, headless: its screenshot of the page
(taken once the page has loaded) shows the scene's first frame.
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402


class FirefoxSmokeTest(unittest.TestCase):
    def test_the_screenshot_shows_the_scene(self):
        server = browser.Server()
        self.addCleanup(server.close)
        with tempfile.TemporaryDirectory(prefix='mipo-firefox-') as profile:
            shot = os.path.join(profile, 'page.png')
            subprocess.run(['firefox-esr', '--headless', '--no-remote', '--profile', profile,
                            '--window-size=800,600', '--screenshot', shot, server.url + '?music=0'],
                           check=True, timeout=240, capture_output=True)
            with open(shot, 'rb') as f:
                width, height, shown = browser.decode_png(f.read())
        self.assertEqual((width, height), (800, 600))
        reference = browser.reference_canvas(width, height, 96, 31, 1)
        # The two corner decorations of the first frame, and black below the
        # left one.
        for left in (0, width - 280):
            got = browser.region(shown, width, left, 0, left + 280, 240)
            expected = browser.region(reference, width, left, 0, left + 280, 240)
            same = sum(a == b for a, b in zip(got, expected))
            self.assertGreater(same, 0.99 * len(got), f'the corner at x = {left}')
        below = browser.region(shown, width, 0, 250, 200, 330)
        self.assertGreater(below.count((0, 0, 0, 255)), 0.98 * len(below))


if __name__ == '__main__':
    unittest.main(verbosity=2)
