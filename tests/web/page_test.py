#!/usr/bin/python3
"""The web page in Debian's chromium, headless: what it shows, how it draws,
its settings, its music, and that it rests while hidden.

Needs the built page (make web) and the native tree's web_reference_frame.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

BLACK = (0, 0, 0, 255)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = browser.Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def chromium(self, **kwargs):
        c = browser.Chromium(**kwargs)
        self.addCleanup(c.close)
        return c

    def url(self, query=''):
        return self.server.url + ('?' + query if query else '')

    def test_the_scene_shows_and_moves_without_errors(self):
        c = self.chromium()
        c.open(self.url('music=0'))
        c.wait_frames(40)
        width, height, first = c.canvas()
        self.assertEqual(c.run('return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]'),
                         [width, height], 'the canvas has the window\'s device pixels')
        reference = browser.reference_canvas(width, height, 96, 31, 1)
        # The corner decorations in their colours: only the flakes that
        # drift in front of them may differ from the first frame's.
        for name, left in (('left', 0), ('right', width - 280)):
            shown = browser.region(first, width, left, 0, left + 280, 240)
            expected = browser.region(reference, width, left, 0, left + 280, 240)
            same = sum(a == b for a, b in zip(shown, expected))
            self.assertGreater(same, 0.99 * len(shown), f'the {name} corner decoration')
            self.assertGreater(len(set(shown)), 8, f'the {name} corner has its colours')
        # Below the left corner: the black background, but for a flake or two.
        below = browser.region(first, width, 0, 250, 200, 330)
        self.assertGreater(below.count(BLACK), 0.98 * len(below), 'black below the left corner')

        c.wait_frames(20)
        _, _, later = c.canvas()
        self.assertNotEqual(first, later, 'the picture moves')
        # After the first frame only what changed is put.
        frames, pixels = c.run('return [mipoPage.framesDrawn, mipoPage.pixelsPut]')
        self.assertLess((pixels - width * height) / (frames - 1), 0.25 * width * height,
                        'a frame puts its changed rectangles, not the canvas')
        self.assertEqual(c.console_errors(), [])

    def test_frame_n_is_the_native_frame_n_in_whole_pixel_blocks(self):
        # Device pixel ratio, the scale it gives; at 1.25 and 1.5 every scene
        # pixel is one crisp device pixel, at 2 a 2 x 2 block.
        for ratio, scale, objects, frames in ((1, 1, 31, 150), (1.25, 1, 10, 90), (1.5, 1, 50, 120),
                                              (2, 2, 31, 200)):
            with self.subTest(ratio=ratio):
                c = self.chromium(width=640, height=480, scale=ratio)
                c.open(self.url(f'music=0&objects={objects}'))
                c.run(f'mipoPage.renderFrame({frames})')
                width, height, shown = c.canvas()
                self.assertEqual(c.run('return devicePixelRatio'), ratio)
                self.assertEqual(c.run('return mipoPage.scale'), scale)
                expected = browser.reference_canvas(width, height, round(ratio * 96), objects, frames)
                self.assertTrue(shown == expected, f'frame {frames} at {width}x{height}')
                # The browser shows the canvas's pixels as they are: not
                # resampled, not smoothed (the rows of the controls' bar left
                # out, wherever the browser's fonts put its top).
                sw, sh, screen = c.screenshot()
                self.assertEqual((sw, sh), (width, height))
                bar = c.run('return Math.floor(document.getElementById("bar").getBoundingClientRect().top'
                            ' * devicePixelRatio)')
                self.assertGreater(bar, height // 2)
                top = browser.region(screen, sw, 0, 0, sw, bar)
                self.assertTrue(top == browser.region(shown, width, 0, 0, width, bar),
                                'the screen shows the canvas pixel for pixel')
                self.assertEqual(c.console_errors(), [])

    def test_numbers_from_the_address_are_brought_into_range(self):
        cases = (('objects', '10', 10, ''), ('objects', '50', 50, ''),
                 ('objects', '99', 50, 'objects=99 in the address is outside'),
                 ('objects', '3', 10, 'objects=3 in the address is outside'),
                 ('objects', 'abc', 31, 'not a whole number'),
                 ('volume', '0', 0, ''), ('volume', '100', 100, ''),
                 ('volume', '150', 100, 'volume=150 in the address is outside'),
                 ('volume', '-5', 0, 'volume=-5 in the address is outside'),
                 ('volume', 'loud', 100, 'not a whole number'))
        c = self.chromium()
        for name, given, value, note in cases:
            with self.subTest(query=f'{name}={given}'):
                c.open(self.url(f'music=0&{name}={given}'))
                self.assertEqual(c.run(f'return mipoPage.{name}'), value)
                self.assertEqual(c.run(f'return document.getElementById("{name}").value'), str(value))
                text = c.run('return document.getElementById("note").textContent')
                panel_open = c.run('return !document.getElementById("settings").hidden')
                if note:
                    self.assertIn(note, text)
                    self.assertIn(str(value), text)
                    self.assertTrue(panel_open, 'the panel opens to say so')
                else:
                    self.assertEqual(text, '')
                    self.assertFalse(panel_open)

    def test_settings_are_kept_and_the_address_overrides_them(self):
        c = self.chromium()
        c.open(self.url())
        c.driver.find_element('id', 'settings-open').click()
        field = c.driver.find_element('id', 'objects')
        field.clear()
        field.send_keys('77\n')
        c.wait('return mipoPage.objects === 50', 'the typed value brought to 50')
        self.assertIn('77 is outside', c.run('return document.getElementById("note").textContent'))
        c.driver.find_element('id', 'music-on').click()
        self.assertFalse(c.run('return mipoPage.musicWanted'))
        c.open(self.url())
        self.assertEqual(c.run('return [mipoPage.objects, mipoPage.musicWanted]'), [50, False],
                         'kept in the browser')
        c.open(self.url('objects=12&music=1'))
        self.assertEqual(c.run('return [mipoPage.objects, mipoPage.musicWanted]'), [12, True])

    def test_music_starts_after_a_click_and_follows_its_switch(self):
        c = self.chromium()
        c.open(self.url())
        switch = c.driver.find_element('id', 'music')
        self.assertIn('click for music', switch_text(c))
        self.assertEqual(c.run('return mipoPage.audioState'), 'none', 'no sound before a gesture')
        c.driver.find_element('id', 'scene').click()
        c.wait('return mipoPage.audioState === "running"', 'the audio context running')
        c.wait('return mipoPage.audioPeak() > 0.01', 'the music sounding')
        # It loops over exactly the samples the encoder was given: the song's
        # loop, without the codec's padding at either end.
        self.assertEqual(c.run('return mipoPage.song'), [ogg_opus_length(), 48000])
        self.assertIn('Music: on', switch_text(c))

        switch.click()
        c.wait('return mipoPage.audioState === "suspended"', 'the music switched off')
        self.assertIn('Music: off', switch_text(c))
        self.assertEqual(c.run('return localStorage.getItem("mipo.music")'), '0')
        switch.click()
        c.wait('return mipoPage.audioState === "running"', 'the music switched on again')
        self.assertEqual(c.console_errors(), [])

        # Music off from the address: a click plays nothing.
        c.open(self.url('music=0'))
        self.assertIn('Music: off', switch_text(c))
        c.driver.find_element('id', 'scene').click()
        self.assertEqual(c.run('return mipoPage.audioState'), 'none')

    def test_the_volume_slider_sets_the_music_gain_and_is_kept(self):
        c = self.chromium()
        c.open(self.url())
        c.driver.find_element('id', 'scene').click()
        c.wait('return mipoPage.audioPeak() > 0.01', 'the music sounding')
        self.assertEqual(c.run('return [mipoPage.volume, mipoPage.gain]'), [100, 1])
        c.driver.find_element('id', 'settings-open').click()
        slider = c.driver.find_element('id', 'volume')
        # Moved by the keyboard, as a person may: Home is 0, each right
        # arrow one step up.
        slider.send_keys(Keys.HOME)
        c.wait('return mipoPage.gain === 0', 'the gain at 0')
        c.wait('return mipoPage.audioPeak() === 0', 'silence at volume 0')
        self.assertEqual(c.run('return mipoPage.audioState'), 'running', 'silent, not stopped')
        slider.send_keys(Keys.ARROW_RIGHT * 40)
        c.wait('return mipoPage.volume === 40', 'the volume at 40')
        self.assertAlmostEqual(c.run('return mipoPage.gain'), 0.4, places=6)
        self.assertEqual(c.run('return document.getElementById("volume-value").textContent'), '40')
        c.wait('return mipoPage.audioPeak() > 0.004', 'the music sounding again')

        # Kept: after a reload the slider and, once the music starts, the gain.
        c.open(self.url())
        self.assertEqual(c.run('return [mipoPage.volume, document.getElementById("volume").value]'), [40, '40'])
        c.driver.find_element('id', 'scene').click()
        c.wait('return mipoPage.gain !== null', 'the music built')
        self.assertAlmostEqual(c.run('return mipoPage.gain'), 0.4, places=6)
        self.assertEqual(c.console_errors(), [])
        # The address overrides it for one visit.
        c.open(self.url('volume=75'))
        self.assertEqual(c.run('return mipoPage.volume'), 75)
        c.open(self.url())
        self.assertEqual(c.run('return mipoPage.volume'), 40)

    def test_music_that_cannot_start_says_why_and_the_next_click_tries_again(self):
        # The audio context refused (as where the browser has no audio
        # device), or the song's address answering 404; then the cause goes.
        refuse_context = ('(() => { const Real = window.AudioContext; window.mipoRefuseAudio = true;'
                          ' window.AudioContext = function (options) {'
                          ' if (window.mipoRefuseAudio) throw new DOMException("no audio device", "NotSupportedError");'
                          ' return new Real(options); }; })();')
        cases = (('no audio context', refuse_context, None, 'no audio device', 'window.mipoRefuseAudio = false'),
                 ('song not found', None, 'song.ogg', '404', None))
        for name, script, missing, reason, repair in cases:
            with self.subTest(name):
                server = browser.FaultyServer()
                self.addCleanup(server.close)
                if missing:
                    server.missing.add(missing)
                c = self.chromium()
                if script:
                    c.before_each_page(script)
                c.open(server.url)
                c.driver.find_element('id', 'scene').click()
                c.wait('return document.getElementById("music").textContent.includes("no sound")',
                       'the music button saying there is no sound', timeout=10)
                title = c.run('return document.getElementById("music").title')
                self.assertIn(reason, title, 'the reason on the button')
                self.assertEqual(c.run('return mipoPage.audioState'), 'none', 'no audio context kept')
                c.wait_frames(20)  # the scene goes on
                self.assertEqual(c.run('return mipoPage.musicWanted'), True, 'still wanted: a retry plays it')

                # The cause gone, the next click on the button plays the song.
                server.missing.clear()
                if repair:
                    c.run(repair)
                c.driver.find_element('id', 'music').click()
                c.wait('return mipoPage.audioState === "running"', 'the audio context running after the retry')
                c.wait('return mipoPage.audioPeak() > 0.01', 'the music sounding after the retry')
                self.assertIn('Music: on', switch_text(c))
                self.assertEqual(c.run('return document.getElementById("music").title'), '')
                # The browser reports the refused address itself; nothing else.
                errors = [e for e in c.console_errors() if not (missing and missing in e['message'] and '404' in e['message'])]
                self.assertEqual(errors, [])

    def test_a_hidden_tab_draws_no_frames_and_is_silent(self):
        c = self.chromium()
        c.open(self.url())
        c.driver.find_element('id', 'scene').click()
        c.wait('return mipoPage.audioState === "running"', 'the music')
        first = c.driver.current_window_handle
        # Another tab in front: the first one is hidden until it comes back.
        c.driver.switch_to.new_window('tab')
        c.open(self.url('music=0'))
        c.wait_frames(80)  # two seconds of the other page's frames
        c.driver.switch_to.window(first)
        c.wait('return mipoPage.lastHidden && mipoPage.lastHidden.shownAt !== null', 'the page shown again')
        hidden = c.run('return mipoPage.lastHidden')
        self.assertGreater(hidden['shownAt'] - hidden['hiddenAt'], 1000)
        self.assertEqual(hidden['framesWhileHidden'], 0)
        self.assertEqual(hidden['audioWhileHidden'], 'suspended')
        c.wait_frames(10)  # and it draws again
        c.wait('return mipoPage.audioState === "running"', 'the music again')

    def test_f_and_the_button_toggle_full_screen(self):
        c = self.chromium()
        c.open(self.url('music=0'))
        body = c.driver.find_element('tag name', 'body')
        body.send_keys('f')
        c.wait('return document.fullscreenElement !== null', 'full screen after F')
        body.send_keys('f')
        c.wait('return document.fullscreenElement === null', 'full screen left after F')
        c.driver.find_element('id', 'fullscreen').click()
        c.wait('return document.fullscreenElement !== null', 'full screen from the button')

    def test_the_whole_page_is_under_3_mb(self):
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(browser.SITE) for f in files)
        self.assertLess(total, 3 * 1024 * 1024)


def ogg_opus_length():
    """Samples of song.ogg as its encoder declares them: the last page's
    granule position less the pre-skip of its Opus header."""
    with open(os.path.join(browser.SITE, 'song.ogg'), 'rb') as f:
        data = f.read()
    head = data.find(b'OpusHead')
    last = data.rfind(b'OggS')
    return int.from_bytes(data[last + 6:last + 14], 'little') - int.from_bytes(data[head + 10:head + 12], 'little')


def switch_text(c):
    return c.run('return document.getElementById("music").textContent')


if __name__ == '__main__':
    unittest.main(verbosity=2)
