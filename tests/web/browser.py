"""What the page's tests share: the page served by web/serve.py, Debian's
chromium driven by chromedriver, waiting for the page's own state, and
pictures as raw RGBA.
"""
import base64
import functools
import http.server
import os
import subprocess
import tempfile
import threading
import time
import types

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), '..', '..'))
SITE = os.environ.get('MIPO_WEB_SITE', os.path.join(ROOT, 'build', 'web'))
NATIVE = os.environ.get('MIPO_NATIVE_DIR', os.path.join(ROOT, 'build', 'native'))
ARCHIVE = os.path.join(NATIVE, 'assets', 'mipo.dar')
REFERENCE = os.path.join(NATIVE, 'tests', 'native', 'web', 'web_reference_frame')

# Flags that keep chromium off the network and its first-run machinery.
QUIET_FLAGS = ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--disable-default-apps', '--disable-extensions', '--mute-audio']


class Server:
    """web/serve.py on a free port of this machine."""

    def __init__(self, site=SITE):
        self.process = subprocess.Popen(
            ['/usr/bin/python3', os.path.join(ROOT, 'web', 'serve.py'), '--port', '0', site],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.url = line.split()[3] if line.startswith('Mipomipo web page: ') else None
        if not self.url:
            self.close()
            raise RuntimeError(f'serve.py printed {line!r}')

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def _serve_module():
    # web/serve.py is a program, not on the import path: its source is run
    # in a module of its own, for its request handler.
    path = os.path.join(ROOT, 'web', 'serve.py')
    module = types.ModuleType('serve')
    module.__file__ = path
    with open(path, encoding='utf-8') as f:
        exec(compile(f.read(), path, 'exec'), module.__dict__)
    return module


class FaultyServer:
    """The page served in this process by serve.py's handler, where a test
    can make files answer 404 (`missing`, names under the site) and bring
    them back."""

    def __init__(self, site=SITE):
        self.missing = set()
        base = _serve_module().Handler
        missing = self.missing

        class Handler(base):
            def do_GET(self):
                if self.path.split('?')[0].lstrip('/') in missing:
                    self.send_error(404)
                    return
                super().do_GET()

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=site))
        self.url = 'http://127.0.0.1:%d/' % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=10)


class Chromium:
    """One headless chromium with its own profile; scale is the device pixel ratio."""

    def __init__(self, width=800, height=600, scale=None):
        self.profile = tempfile.TemporaryDirectory(prefix='mipo-chromium-')
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for flag in QUIET_FLAGS + [f'--user-data-dir={self.profile.name}', f'--window-size={width},{height}']:
            options.add_argument(flag)
        if scale is not None:
            options.add_argument(f'--force-device-scale-factor={scale}')
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)

    def close(self):
        self.driver.quit()
        self.profile.cleanup()

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, script, what, timeout=30):
        """Polls `script` (a function body) until it returns something true."""
        end = time.monotonic() + timeout
        while True:
            value = self.run(script)
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError(f'waited {timeout} s for {what}')
            time.sleep(0.05)

    def before_each_page(self, script):
        """Runs `script` in every page this browser opens from now on, before the page's own."""
        self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': script})

    def open(self, url):
        self.driver.get(url)
        self.wait('return window.mipoPage && window.mipoPage.framesDrawn > 0', 'the first frame')

    def wait_frames(self, count):
        start = self.run('return mipoPage.framesDrawn')
        self.wait(f'return mipoPage.framesDrawn >= {start + count}', f'{count} more frames')

    def console_errors(self):
        return [e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']

    def canvas(self):
        """The canvas as (width, height, RGBA bytes)."""
        width, height = self.run('return [mipoPage.width, mipoPage.height]')
        return width, height, base64.b64decode(self.run('return mipoPage.canvasPixels()'))

    def screenshot(self):
        """The browser's picture of the page as (width, height, RGBA bytes)."""
        return decode_png(self.driver.get_screenshot_as_png())


def decode_png(png):
    size = subprocess.run(['identify', '-format', '%w %h', 'png:-'], input=png,
                          capture_output=True, check=True).stdout.split()
    rgba = subprocess.run(['convert', 'png:-', '-depth', '8', 'rgba:-'], input=png,
                          capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), rgba


def reference_canvas(width, height, dpi, objects, frames):
    """The canvas the page must show after `frames` frames (web_reference_frame)."""
    with tempfile.NamedTemporaryFile(suffix='.rgba') as out:
        subprocess.run([REFERENCE, ARCHIVE, str(width), str(height), str(dpi), str(objects), str(frames),
                        out.name], check=True)
        return out.read()


def region(rgba, width, left, top, right, bottom):
    """The pixels of a rectangle as a list of (r, g, b, a) tuples."""
    out = []
    for y in range(top, bottom):
        row = rgba[(y * width + left) * 4:(y * width + right) * 4]
        out.extend(tuple(row[i:i + 4]) for i in range(0, len(row), 4))
    return out
