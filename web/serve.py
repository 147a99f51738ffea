#!/usr/bin/python3
"""Serves the built page folder over HTTP on this machine (make web-serve).

    serve.py [--port N] [--bind ADDRESS] FOLDER

Prints the page's address, then serves until interrupted. Port 0 takes a
free port. Nothing here is needed on a real web host: the folder is static.
"""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.js': 'text/javascript', '.ogg': 'audio/ogg', '.wasm': 'application/wasm'}

    def end_headers(self):
        # A rebuilt page shows at the next load.
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('folder')
    parser.add_argument('--port', type=int, default=8040)
    parser.add_argument('--bind', default='127.0.0.1')
    args = parser.parse_args()
    handler = functools.partial(Handler, directory=args.folder)
    try:
        server = http.server.ThreadingHTTPServer((args.bind, args.port), handler)
    except OSError as e:
        sys.exit(f'serve.py: cannot serve on {args.bind}:{args.port}: {e.strerror}')
    host, port = server.server_address[:2]
    print(f'Mipomipo web page: http://{host}:{port}/  (Ctrl+C ends)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
