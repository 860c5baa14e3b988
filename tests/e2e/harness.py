"""Runs the real program on a private X server, as a person would see it.

A case gets its own network namespace (its own loopback, so that ports 3000 and 3001 are its
own and cases run side by side), its own Xvfb display with a window manager and a compositor
(so transparent windows show what is beneath), optionally a notification area, the tracker
stand-in servers on ports 3000 and 3001, and the program itself. Everything is stopped when the
case ends.
"""
import contextlib
import ctypes
import fcntl
import http.server
import itertools
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, 'pages')
PROGRAM = os.environ.get('MIVRA_E2E_PROGRAM', '')
# The program as users get it (its main window goes to the online service).
REAL_PROGRAM = os.environ.get('MIVRA_E2E_REAL_PROGRAM', '')
OUTPUT = os.environ.get('MIVRA_E2E_OUTPUT', os.path.join(tempfile.gettempdir(), 'mivra-e2e'))
USER_AGENT_END = 'Mivra-Tracker-Desktop/1.0.0 (MivraHost)'
ACL = 'Command {} not allowed by ACL'


def imagemagick(tool):
    """Debian's ImageMagick 6 tool by its own name, so that no other program that took the
    short name stands in for it."""
    return shutil.which(tool + '-im6.q16') or tool


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=20.0, interval=0.1):
    """Polls probe until it returns a true value; fails with `what` after the timeout."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure('timed out waiting for ' + what)
        time.sleep(interval)


# ---------------------------------------------------------------- the network

STAND_IN_PORTS = (3000, 3001)
# Set in the environment of a script run again in a network namespace of its own.
OWN_NETWORK = 'MIVRA_OWN_NETWORK'
# Where no namespace can be made, the users of this machine's ports 3000 and 3001 (desktop
# cases, benchmark runs, from any build tree) take turns holding this lock.
SHARED_PORTS_LOCK = '/tmp/mivra-tracker-ports-3000-3001.lock'


def own_network():
    """Runs this script again in a network namespace of its own (with `unshare -n`, or with
    `unshare -rn` in a user namespace where the first is refused) and brings its loopback up
    there: the servers then take no port of the machine, and whatever the machine serves on
    those ports (the tracker's development server) is out of sight. X clients reach an X
    server through its socket in the abstract namespace, which is per network namespace, so
    the whole run (X server, window manager, program) happens in it.

    Returns in the namespace; where none can be made it says so, waits for its turn at the
    machine's own ports (the lock is held until the process ends) and returns once they are
    free, or ends the process when something else holds them."""
    if os.environ.get(OWN_NETWORK):
        done = subprocess.run(['ip', 'link', 'set', 'lo', 'up'], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit('the loopback of the network namespace stays down: ' + done.stderr.strip())
        return
    refusals = []
    for unshare in (['unshare', '-n'], ['unshare', '-rn']):
        try:
            done = subprocess.run(unshare + ['true'], capture_output=True, text=True)
        except OSError as error:
            refusals.append('%s: %s' % (' '.join(unshare), error))
            break
        if done.returncode == 0:
            sys.stdout.flush()
            os.execvpe(unshare[0], unshare + [sys.executable, '-B'] + sys.argv,
                       dict(os.environ, **{OWN_NETWORK: '1'}))
        refusals.append('%s: %s' % (' '.join(unshare), done.stderr.strip() or done.returncode))
    print('no network namespace can be made here (%s): the servers use ports %s of this '
          'machine, one run at a time' % ('; '.join(refusals), ' and '.join(
              map(str, STAND_IN_PORTS))), flush=True)
    take_shared_ports()


def take_shared_ports():
    """Waits for the lock of the machine's ports 3000 and 3001, then checks that nothing else
    listens on them. The lock's descriptor is never closed: the lock goes with the process."""
    try:
        lock = os.open(SHARED_PORTS_LOCK, os.O_RDONLY)
    except FileNotFoundError:
        lock = os.open(SHARED_PORTS_LOCK, os.O_RDONLY | os.O_CREAT, 0o666)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print('waiting for another run to leave the ports (%s)' % SHARED_PORTS_LOCK, flush=True)
        fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        with Servers(Recorder()):
            pass
    except Failure as failure:
        sys.exit('%s: another program listens there; stop it, or run where a network namespace '
                 'can be made (as root, or where user namespaces are allowed)' % failure)


# ---------------------------------------------------------------- the tracker stand-in

class Recorder:
    def __init__(self):
        self.lock = threading.Condition()
        self.reports = []
        self.plans = {}
        self.signals = set()
        self.requests = []

    def add(self, entry):
        with self.lock:
            self.reports.append(entry)
            self.lock.notify_all()

    def find(self, page, step, port=None):
        with self.lock:
            for entry in self.reports:
                if entry.get('page') == page and entry.get('step') == step and (
                        port is None or entry.get('port') == port):
                    return entry
        return None

    def wait(self, page, step, port=None, timeout=30.0):
        return wait_for('report %s/%s' % (page, step), lambda: self.find(page, step, port),
                        timeout)

    def signal(self, name):
        with self.lock:
            self.signals.add(name)
            self.lock.notify_all()


class PageHandler(http.server.BaseHTTPRequestHandler):
    """Answers without logging, and never lets the engine keep an answer."""

    def log_message(self, *args):
        pass

    def send_body(self, code, body, kind):
        self.send_response(code)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the engine gave up on the answer (a stopped navigation)


def make_handler(recorder, port):
    class Handler(PageHandler):
        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query)
            with recorder.lock:
                recorder.requests.append((port, url.path, self.headers.get('User-Agent', '')))
            if url.path == '/slow':
                # An answer that takes its time: the navigation to it stays under way.
                time.sleep(int(query.get('ms', ['2000'])[0]) / 1000)
            if url.path in ('/', '/overlay', '/frame', '/main', '/slow'):
                with open(os.path.join(PAGES, 'tracker.html'), 'rb') as f:
                    self.send_body(200, f.read(), 'text/html; charset=utf-8')
            elif url.path == '/hostile':
                with open(os.path.join(PAGES, 'hostile.html'), 'rb') as f:
                    self.send_body(200, f.read(), 'text/html; charset=utf-8')
            elif url.path == '/nocontent':
                self.send_body(204, b'', 'text/plain')
            elif url.path == '/broken':
                # No answer at all: the connection is dropped.
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif url.path == '/plan':
                page = query.get('page', [''])[0]
                with recorder.lock:
                    plan = recorder.plans.get((port, page), {'calls': []})
                    # A list of plans: one for each time the page loads, the last one stays.
                    if isinstance(plan, list):
                        plan = plan.pop(0) if len(plan) > 1 else plan[0]
                self.send_body(200, json.dumps(plan).encode(), 'application/json')
            elif url.path == '/redirect':
                self.send_response(302)
                self.send_header('Location', query.get('to', ['/'])[0])
                self.send_header('Content-Length', '0')
                self.end_headers()
            elif url.path in ('/file', '/partial'):
                self.send_file(url.path == '/partial', query)
            elif url.path == '/signal':
                name = query.get('name', [''])[0]
                with recorder.lock:
                    up = name in recorder.signals
                self.send_body(200, json.dumps(up).encode(), 'application/json')
            else:
                self.send_body(404, b'not found', 'text/plain')

        def send_file(self, partial, query):
            """A file to download: `body` as its content, and with `name` an attachment of
            that name. `length` says how the answer tells where it ends: `announced` (the
            default) gives its length, `chunked` sends it in chunks and ends with the last,
            empty one, `none` ends it with the connection. A partial one sends the body, never
            its end (it promises far more than it sends, or leaves out the last chunk), and
            ends the connection once the test signals `cut`: with a reset for `cut=reset`, in
            order otherwise."""
            body = query.get('body', [''])[0].encode()
            length = query.get('length', ['announced'])[0]
            if length == 'chunked':
                self.protocol_version = 'HTTP/1.1'
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            if 'name' in query:
                self.send_header('Content-Disposition',
                                 'attachment; filename="%s"' % query['name'][0])
            if length == 'announced':
                self.send_header('Content-Length', str(len(body) + (1 << 24 if partial else 0)))
            elif length == 'chunked':
                self.send_header('Transfer-Encoding', 'chunked')
            self.send_header('Connection', 'close')
            self.send_header('Cache-Control', 'no-store')
            self.end_headers()
            if length == 'chunked' and partial and query.get('within', [''])[0]:
                # Cut inside a chunk that promises more than it holds (a cut between two
                # chunks reads as the answer's end to the engine's network library).
                self.wfile.write(b'%x\r\n%s' % (len(body) + (1 << 20), body))
            elif length == 'chunked':
                self.wfile.write(b'%x\r\n%s\r\n' % (len(body), body) if body else b'')
                if not partial:
                    self.wfile.write(b'0\r\n\r\n')
            else:
                self.wfile.write(body)
            self.wfile.flush()
            if partial:
                with recorder.lock:
                    recorder.lock.wait_for(lambda: 'cut' in recorder.signals, timeout=60)
                if query.get('cut', [''])[0] == 'reset':
                    # As a failing network breaks it off, rather than with an orderly end.
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack('ii', 1, 0))
                    os.close(self.connection.detach())
            self.close_connection = True

        def do_POST(self):
            length = int(self.headers.get('Content-Length', '0'))
            body = self.rfile.read(length)
            if urllib.parse.urlsplit(self.path).path != '/report':
                self.send_body(404, b'not found', 'text/plain')
                return
            try:
                entry = json.loads(body)
            except ValueError:
                self.send_body(400, b'bad report', 'text/plain')
                return
            entry['port'] = port
            recorder.add(entry)
            self.send_body(204, b'', 'text/plain')

    return Handler


def listen(port, handler):
    """Serves `handler` on `port` of the loopback address of each family that this machine
    has, each on a thread of its own; the servers."""
    servers = []
    for family, address in ((socket.AF_INET, '127.0.0.1'), (socket.AF_INET6, '::1')):
        class Server(http.server.ThreadingHTTPServer):
            address_family = family
            daemon_threads = True
        try:
            server = Server((address, port), handler)
        except OSError as error:
            if family == socket.AF_INET6 and error.errno in (97, 99):
                continue  # no IPv6 loopback here
            for started in servers:
                started.shutdown()
                started.server_close()
            raise Failure('port %d is taken (%s)' % (port, error))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    return servers


class Servers:
    """The tracker stand-in on localhost:3000 and a foreign page host on localhost:3001."""

    def __init__(self, recorder, ports=STAND_IN_PORTS):
        self.recorder = recorder
        self.ports = ports
        self.servers = []

    def __enter__(self):
        for port in self.ports:
            self.servers += listen(port, make_handler(self.recorder, port))
        return self

    def __exit__(self, *exc):
        for server in self.servers:
            server.shutdown()
            server.server_close()
        self.servers = []


# ---------------------------------------------------------------- the desktop

# X servers that choose their display number themselves (-displayfd) go by the sockets that
# they find, and those of other network namespaces are out of their sight: two would take the
# same number, and write the same compiled keymap file. The display's lock file
# (/tmp/.X<n>-lock), which Xvfb takes when it is given a number, is the same in every namespace.
FIRST_DISPLAY = 100  # above those of desktops and of servers that take the lowest free number


def start_xvfb(log, options=()):
    """Xvfb on the first display number that no X server of this machine holds: the process
    and the display's name."""
    failed = 0
    for number in itertools.count(FIRST_DISPLAY):
        if display_held(number):
            continue
        xvfb = subprocess.Popen(
            ['Xvfb', ':%d' % number, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp',
             '+extension', 'Composite', '+extension', 'RANDR', *options],
            stdout=subprocess.DEVNULL, stderr=log)
        if listening(xvfb, number):
            return xvfb, ':%d' % number
        # Most often another server took the number first (it says so in the log).
        failed += 1
        if failed == 5:
            raise Failure('Xvfb did not start')


def display_held(number):
    """Whether a running X server holds the display's lock file; a server stopped before it
    was fully up leaves the file behind, and the next one to take the number replaces it."""
    try:
        with open('/tmp/.X%d-lock' % number) as f:
            os.kill(int(f.read()), 0)
    except (FileNotFoundError, ProcessLookupError):
        return False
    except (OSError, ValueError):
        return True  # unreadable, or the process of another user: held
    return True


def listening(xvfb, number, timeout=30.0):
    """Whether the X server listens on its display; stopped when it does not in time. Only the
    server that holds the display's lock listens on its socket in the abstract namespace (one
    of this network namespace's own). A client that connects before the server is fully up
    waits for it."""
    end = time.monotonic() + timeout
    while xvfb.poll() is None and time.monotonic() < end:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect('\0/tmp/.X11-unix/X%d' % number)
                return True
            except OSError:
                time.sleep(0.05)
    if xvfb.poll() is None:
        xvfb.kill()
    xvfb.wait()
    return False


class Desktop:
    def __init__(self, name, tray=False):
        self.name = name
        self.tray = tray
        self.tray_proc = None
        self.out = os.path.join(OUTPUT, name)
        self.procs = []
        self.home = tempfile.mkdtemp(prefix='mivra-e2e-')
        self.env = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def start(self):
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out, exist_ok=True)
        # No reset when the last client leaves: until the window manager connects, every probe
        # below is the only client, and a window manager that connects while the server resets
        # can wait for it forever (more likely on a loaded machine).
        xvfb, display = start_xvfb(self.log('xvfb'), ['-noreset'])
        self.procs.append(xvfb)
        self.env = dict(os.environ)
        for key in ('WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS'):
            self.env.pop(key, None)
        self.env.update({
            'DISPLAY': display, 'HOME': self.home, 'NO_AT_BRIDGE': '1',
            'XDG_CONFIG_HOME': os.path.join(self.home, 'config'),
            'XDG_DATA_HOME': os.path.join(self.home, 'data'),
            'XDG_CACHE_HOME': os.path.join(self.home, 'cache'),
            'XDG_RUNTIME_DIR': self.home, 'GDK_BACKEND': 'x11', 'LIBGL_ALWAYS_SOFTWARE': '1',
        })
        self.spawn('openbox', ['openbox', '--sm-disable'])
        wait_for('the window manager', lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in self.x(
            ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], check_rc=False))
        self.spawn('xcompmgr', ['xcompmgr'])
        if self.tray:
            self.start_tray()
        return self

    def start_tray(self):
        """A notification area (XEmbed) in a panel at the bottom right of the screen."""
        self.tray_proc = self.spawn('trayer', ['trayer', '--edge', 'bottom', '--align', 'right',
                              '--widthtype', 'pixel', '--width', '64', '--heighttype',
                              'pixel', '--height', '32', '--SetDockType', 'true',
                              '--transparent', 'false', '--tint', '0x404040'])
        wait_for('the notification area', lambda: self.find_window('^panel$'))

    def stop_tray(self):
        """Ends the notification area, as a panel that is closed or restarts."""
        self.tray_proc.terminate()
        self.tray_proc.wait(10)
        wait_for('the notification area to go', lambda: not self.find_window('^panel$'))

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def log(self, name):
        return open(os.path.join(self.out, name + '.log'), 'ab')

    def spawn(self, name, argv, **kwargs):
        proc = subprocess.Popen(argv, env=self.env, stdout=self.log(name),
                                stderr=subprocess.STDOUT, **kwargs)
        self.procs.append(proc)
        return proc

    def x(self, argv, check_rc=True):
        """Runs an X client tool on this display and returns what it printed."""
        try:
            done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            # A desktop that stalls (a loaded machine) fails the attempt, which runs once more.
            raise Failure('%s did not answer' % ' '.join(argv))
        if check_rc and done.returncode != 0:
            raise Failure('%s failed: %s' % (' '.join(argv), done.stderr.strip()))
        return done.stdout

    def find_window(self, pattern, by='name', visible=False):
        argv = ['xdotool', 'search'] + (['--onlyvisible'] if visible else []) + ['--' + by, pattern]
        out = self.x(argv, check_rc=False).split()
        return out[0] if out else None

    def wm_state(self, window):
        """The window's state as the window manager keeps it: 'Normal', 'Iconic' (minimized,
        still on the task bar), or None once it is withdrawn (hidden)."""
        out = self.x(['xprop', '-id', window, 'WM_STATE'], check_rc=False)
        for line in out.splitlines():
            if 'window state:' in line:
                state = line.split(':', 1)[1].strip()
                return None if state == 'Withdrawn' else state
        return None

    def area(self, window):
        """The window's inner area on the screen: left, top, right, bottom."""
        g = self.geometry(window)
        return g['x'], g['y'], g['x'] + g['width'], g['y'] + g['height']

    def geometry(self, window):
        """Position (of the outer frame's top-left corner), size and map state of a window."""
        info = self.x(['xwininfo', '-id', window])
        fields = {}
        for line in info.splitlines():
            if ':' in line:
                key, _, value = line.strip().partition(':')
                fields[key.strip()] = value.strip()
        return {
            'x': int(fields['Absolute upper-left X']), 'y': int(fields['Absolute upper-left Y']),
            'width': int(fields['Width']), 'height': int(fields['Height']),
            'mapped': fields['Map State'] == 'IsViewable',
        }

    def add_modifier(self, keysym, modifier):
        """Puts the key of a keysym (such as 'Scroll_Lock') into a modifier's row of the X
        server's modifier mapping (0 Shift, 1 Lock, 2 Control, 3 to 7 Mod1 to Mod5), as a
        keyboard layout that gives it a modifier bit does."""
        x = ctypes.CDLL('libX11.so.6')
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGetModifierMapping.restype = ctypes.c_void_p
        x.XGetModifierMapping.argtypes = [ctypes.c_void_p]
        x.XInsertModifiermapEntry.restype = ctypes.c_void_p
        x.XInsertModifiermapEntry.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
        x.XSetModifierMapping.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XFreeModifiermap.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x.XOpenDisplay(self.env['DISPLAY'].encode())
        check(display, 'cannot open the display')
        try:
            keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(keysym.encode()))
            check(keycode, 'no key for ' + keysym)
            mapping = x.XInsertModifiermapEntry(x.XGetModifierMapping(display), keycode, modifier)
            status = x.XSetModifierMapping(display, mapping)
            x.XFreeModifiermap(mapping)
            check(status == 0, 'the modifier mapping was refused (%d)' % status)
        finally:
            x.XCloseDisplay(display)

    def screenshot(self, name):
        path = os.path.join(self.out, name + '.png')
        self.x([imagemagick('import'), '-window', 'root', path])
        print('screenshot:', path)
        return Image(path)


class Image:
    """A screenshot's pixels, read through ImageMagick as raw RGB."""

    def __init__(self, path):
        self.path = path
        raw = subprocess.run([imagemagick('convert'), path, '-depth', '8', 'rgb:-'], capture_output=True,
                             check=True).stdout
        size = subprocess.run([imagemagick('identify'), '-format', '%w %h', path], capture_output=True,
                              text=True, check=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.raw = raw

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.raw[i:i + 3])

    def region(self, colour, tolerance=24):
        """Count and centre of the pixels close to a colour."""
        count = sx = sy = 0
        r0, g0, b0 = colour
        raw, width = self.raw, self.width
        for i in range(0, len(raw), 3):
            if abs(raw[i] - r0) <= tolerance and abs(raw[i + 1] - g0) <= tolerance and \
                    abs(raw[i + 2] - b0) <= tolerance:
                count += 1
                p = i // 3
                sx += p % width
                sy += p // width
        if not count:
            return 0, None
        return count, (sx // count, sy // count)


def button_bar(image, colour, min_width=200, area=None):
    """The wide bar of one colour that a button paints, at least `min_width` pixels across,
    inside `area` (left, top, right, bottom; the whole image by default): its centre, width
    and height, or None."""
    left, top, right, bottom = area or (0, 0, image.width, image.height)
    rows = {}
    raw, width = image.raw, image.width
    for y in range(top - top % 2, bottom, 2):
        xs = []
        base = y * width * 3
        for x in range(left - left % 2, right, 2):
            i = base + x * 3
            if abs(raw[i] - colour[0]) < 20 and abs(raw[i + 1] - colour[1]) < 20 and \
                    abs(raw[i + 2] - colour[2]) < 20:
                xs.append(x)
        if len(xs) * 2 > min_width:
            rows[y] = xs
    if not rows:
        return None
    ys = sorted(rows)
    xs = [x for y in ys for x in rows[y]]
    return {'centre': (sum(xs) // len(xs), ys[len(ys) // 2]), 'width': max(xs) - min(xs) + 2,
            'height': ys[-1] - ys[0] + 2}


def close_to(actual, expected, tolerance=24):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


RED = (255, 70, 85)          # the start pages' accent: the online retry button, the notice's
NOTICE = (18, 24, 32)        # the program's notice in place of a page
OVERLAY_AREA = (30, 30, 810, 520)  # the overlay window where the program puts it at first


def corners(area, inset=6):
    left, top, right, bottom = area
    return [(left + inset, top + inset), (right - inset, top + inset),
            (left + inset, bottom - inset), (right - inset, bottom - inset)]


def notice_in(image, area):
    """The program's notice filling `area` (left, top, right, bottom), with its action
    button: the button, or None."""
    if not all(close_to(image.pixel(x, y), NOTICE, 4) for x, y in corners(area)):
        return None
    return button_bar(image, RED, area=area)


# ---------------------------------------------------------------- the program

class Program:
    MAIN_TITLE = '^Mivra-Tracker — Valorant Performance Tracker$'
    OVERLAY_TITLE = '^Mivra-Tracker In-Game Overlay$'

    def __init__(self, desktop, args=(), program=None):
        self.desktop = desktop
        self.args = list(args)
        self.program = program or PROGRAM
        self.proc = None

    def __enter__(self):
        check(self.program and os.access(self.program, os.X_OK),
              'program not built: ' + self.program)
        self.proc = self.desktop.spawn('program', [self.program] + self.args)
        self.main = wait_for('the main window', lambda: self.desktop.find_window(self.MAIN_TITLE))
        self.overlay = wait_for('the overlay window',
                                lambda: self.desktop.find_window(self.OVERLAY_TITLE))
        return self

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def alive(self):
        return self.proc.poll() is None

    def children(self, include_ended=False):
        """The processes that the program started (the web engine's among them); with
        include_ended, those that ended and wait for the program to reap them as well."""
        found = []
        for entry in os.listdir('/proc'):
            fields = process_status(int(entry)) if entry.isdigit() else None
            if fields and (include_ended or not ended(int(entry))) and \
                    int(fields[1]) == self.proc.pid:
                found.append(int(entry))
        return found

    def web_processes(self):
        """The web engine's processes that run pages (not its network process)."""
        found = []
        for pid in self.children():
            try:
                with open('/proc/%d/cmdline' % pid, 'rb') as f:
                    if b'WebKitWebProcess' in f.read():
                        found.append(pid)
            except OSError:
                pass
        return found

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure('the program did not end')


def rss_kib(pid):
    """The resident memory of one process (not its web processes), in KiB."""
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    raise Failure('no memory figure for %d' % pid)


class MemoryWatch:
    """How much one process's resident memory grows from now on, and its peak; past `bound_kib`
    (where there is one) the case fails, with `what` naming the moment."""

    def __init__(self, pid, bound_kib=None, what=''):
        self.pid = pid
        self.bound = bound_kib
        self.what = what
        self.before = rss_kib(pid)
        self.peak = self.before

    def growth(self):
        """Reads the memory once: its growth now, in KiB."""
        now = rss_kib(self.pid)
        self.peak = max(self.peak, now)
        return now - self.before

    def bounded(self):
        """Reads the memory and fails past the bound; returns None, so that it can stand first
        in a probe of wait_for."""
        grown = self.growth()
        if self.bound is not None:
            check(grown <= self.bound, 'the program grew by %d MiB %s (at most %d)' % (
                grown // 1024, self.what, self.bound // 1024))

    def peak_mib(self):
        return (self.peak - self.before) / 1024


def process_status(pid):
    """The fields of /proc/PID/stat after the name, or None once the process is gone."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().rpartition(')')[2].split()
    except OSError:
        return None


def ended(pid):
    """True once a process has ended (gone, or a zombie waiting for its parent)."""
    fields = process_status(pid)
    return fields is None or fields[0] in ('Z', 'X')


def settled_descriptors(pid, steady=6.0, timeout=60.0):
    """The number of descriptors that a process holds once that number has stayed the same for
    `steady` seconds: the web engine opens some of its own a few seconds after it starts."""
    def count():
        return len(os.listdir('/proc/%d/fd' % pid))
    end = time.monotonic() + timeout
    value, since = count(), time.monotonic()
    while time.monotonic() - since < steady:
        check(time.monotonic() < end, 'the descriptors of %d did not settle' % pid)
        time.sleep(0.5)
        now = count()
        if now != value:
            value, since = now, time.monotonic()
    return value


def run_cases(cases):
    """Runs the case named on the command line; its exit code is the test's verdict."""
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        print('usage: %s CASE (one of %s)' % (sys.argv[0], ', '.join(sorted(cases))))
        sys.exit(2)
    name = sys.argv[1]
    own_network()
    # Stopped from outside (a time-out): leave through the cleanup of every context.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit('stopped'))
    # A desktop of its own (X server, window manager, compositor, tray, web engine) can stall
    # on a loaded machine: a failed case runs once more on a fresh desktop, and the first
    # attempt's output is kept beside the second's. A real fault fails both times.
    for attempt in (1, 2):
        try:
            cases[name](name)
            break
        except Failure as failure:
            print('FAILED (attempt %d):' % attempt, failure)
            kept = os.path.join(OUTPUT, name)
            if attempt == 2:
                print('output kept in', kept)
                sys.exit(1)
            first = kept + '.first-attempt'
            shutil.rmtree(first, ignore_errors=True)
            if os.path.isdir(kept):
                os.rename(kept, first)
            print('first attempt output kept in', first)
    print('passed:', name)
