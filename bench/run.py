#!/usr/bin/env python3
"""Runs the program beside the bare web-view program and prints what the program costs more.

Both run on one private Xvfb display, one after the other in interleaved pairs (the order
alternates from pair to pair), on the same page served here on localhost:3000, in a network
namespace of its own where one can be made (as the desktop tests do). Each run
measures the time from starting the process to the main page's load event (the page reports
the wall-clock time of its load event), the memory of the process and its web processes (RSS
and PSS summed from /proc) and the time of one sequential `get_app_version` round trip. Every
figure is printed as the ratio program / bare per pair, with min, median and max over the
pairs; the permission check is compared with a bare std::map lookup by the acl benchmark.
A soak of page calls and overlay toggles then shows how much each program grows once warm.
Last, for the program alone, a flood: a frame of another origin (localhost:3001), which may
call no command, sends refused calls of 200 MiB while F9 toggles the overlay and the overlay
page calls; the F9 toggle, the overlay's round trip and the program's own memory are read with
the flood and without it.

It asserts nothing about the figures: it fails only when a run does not produce them.
"""
import argparse
import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'e2e'))
from harness import Failure, MemoryWatch, PageHandler, listen, own_network, start_xvfb  # noqa: E402  (the desktop tests' own pieces)
PORT = 3000  # the local development server's origin, which the program lets call commands
FLOOD_PORT = 3001  # an origin that may call nothing
OVERLAY_TITLE = '^Mivra-Tracker In-Game Overlay$'
SOAK_STEPS = 20  # readings of the memory during a soak


# ---------------------------------------------------------------- the page server

class Session:
    """What one program run's pages report, and the tasks the harness hands its main page."""

    def __init__(self):
        self.reports = queue.Queue()
        self.tasks = {'main': queue.Queue(), 'overlay': queue.Queue()}
        self.kept = []

    def expect(self, page, step, proc, timeout):
        """The next report of `page` with `step`; earlier reports of others are kept aside."""
        end = time.monotonic() + timeout
        while True:
            for entry in list(self.kept):
                if entry.get('page') == page and entry.get('step') == step:
                    self.kept.remove(entry)
                    return entry
            left = end - time.monotonic()
            if left <= 0:
                raise Failure('no %s/%s report within %d s (had %s)' % (
                    page, step, timeout, [(e.get('page'), e.get('step')) for e in self.kept]))
            if proc.poll() is not None:
                raise Failure('the program ended with %s before %s/%s' % (
                    proc.returncode, page, step))
            try:
                self.kept.append(self.reports.get(timeout=min(left, 0.5)))
            except queue.Empty:
                pass


class PageServer:
    def __init__(self):
        with open(os.path.join(HERE, 'page.html'), 'rb') as f:
            self.page = f.read()
        with open(os.path.join(HERE, 'flood.html'), 'rb') as f:
            self.flood = f.read()
        self.session = None
        self.servers = []

    def handler(self):
        owner = self

        class Handler(PageHandler):
            def send_body(self, code, body, kind):
                try:
                    super().send_body(code, body, kind)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the program was stopped while its page waited for a task

            def do_GET(self):
                if self.path in ('/', '/overlay'):
                    self.send_body(200, owner.page, 'text/html; charset=utf-8')
                elif self.path.startswith('/flood?'):
                    self.send_body(200, owner.flood, 'text/html; charset=utf-8')
                else:
                    self.send_body(404, b'not found', 'text/plain')

            def do_POST(self):
                session = owner.session
                body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
                if session is None or self.path not in ('/report', '/step'):
                    self.send_body(404, b'not found', 'text/plain')
                    return
                entry = json.loads(body)
                session.reports.put(entry)
                if self.path == '/report':
                    self.send_body(204, b'', 'text/plain')
                    return
                try:
                    task = session.tasks[entry.get('page')].get(timeout=600)
                except queue.Empty:
                    task = {}
                self.send_body(200, json.dumps(task).encode(), 'application/json')

        return Handler

    def __enter__(self):
        self.servers = listen(PORT, self.handler()) + listen(FLOOD_PORT, self.handler())
        return self

    def __exit__(self, *exc):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def new_session(self):
        self.session = Session()
        return self.session


# ---------------------------------------------------------------- processes and memory

def process_tree(root):
    """The process and every descendant of it that is still there."""
    children = {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % name) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(')') + 2:].split()[1])
        children.setdefault(ppid, []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def memory_kib(root):
    """RSS and PSS of the process and its descendants, summed, in KiB."""
    rss = pss = 0
    for pid in process_tree(root):
        try:
            with open('/proc/%d/smaps_rollup' % pid) as f:
                for line in f:
                    if line.startswith('Rss:'):
                        rss += int(line.split()[1])
                    elif line.startswith('Pss:'):
                        pss += int(line.split()[1])
        except OSError:
            continue
    return rss, pss


class Display:
    """A private Xvfb display; started anew when it has gone."""

    def __init__(self, work):
        self.work = work
        self.proc = None
        self.name = None

    def __enter__(self):
        self.start()
        return self

    def ensure(self):
        """Whether the display was still there; a new one is started when it was not."""
        if self.proc.poll() is None:
            return True
        print('the X server ended (%s); a new one is started' % self.proc.returncode,
              flush=True)
        self.start()
        return False

    def start(self):
        # No reset when the last client leaves: every run ends with none left, and a
        # program that connects while the server resets can wait for it forever.
        self.proc, self.name = start_xvfb(open(os.path.join(self.work, 'xvfb.log'), 'ab'),
                                          ['-noreset'])

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


class Contender:
    """One of the two programs, with a home of its own that persists across its runs."""

    def __init__(self, name, argv, work, display):
        self.name = name
        self.argv = argv
        self.display = display
        home = os.path.join(work, name)
        os.makedirs(home, exist_ok=True)
        self.log = os.path.join(work, name + '.log')
        self.env = dict(os.environ)
        for key in ('WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS'):
            self.env.pop(key, None)
        self.env.update({
            'HOME': home, 'NO_AT_BRIDGE': '1', 'GDK_BACKEND': 'x11',
            'XDG_CONFIG_HOME': os.path.join(home, 'config'),
            'XDG_DATA_HOME': os.path.join(home, 'data'),
            'XDG_CACHE_HOME': os.path.join(home, 'cache'), 'XDG_RUNTIME_DIR': home,
        })

    def start(self, server):
        session = server.new_session()
        self.env['DISPLAY'] = self.display.name
        with open(self.log, 'ab') as log:
            begin = time.time()
            proc = subprocess.Popen(self.argv, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        return Run(self, proc, session, begin)


class Run:
    def __init__(self, contender, proc, session, begin):
        self.contender, self.proc, self.session, self.begin = contender, proc, session, begin

    def loaded(self, timeout=60):
        """Milliseconds from the process's start to the main page's load event."""
        main = self.session.expect('main', 'loaded', self.proc, timeout)
        self.session.expect('overlay', 'loaded', self.proc, timeout)
        self.session.expect('main', 'ready', self.proc, timeout)
        return main['value'] - self.begin * 1000

    def task(self, run, timeout=600, page='main', **fields):
        self.give(run, page, **fields)
        return self.result(run, page, timeout)

    def give(self, run, page='main', **fields):
        self.session.tasks[page].put(dict(run=run, **fields))

    def result(self, run, page='main', timeout=600):
        entry = self.session.expect(page, run, self.proc, timeout)
        if not entry.get('ok'):
            raise Failure('%s: %s failed: %s' % (self.contender.name, run, entry.get('value')))
        return entry['value']

    def stop(self):
        for tasks in self.session.tasks.values():
            tasks.put({})
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------- the measures

def retried(measure):
    """A run that fails is run once more: on a loaded machine a web process can stall. A
    real fault fails both times."""
    def run(contender, server, args):
        try:
            return measure(contender, server, args)
        except Failure as failure:
            print('%s: %s run failed (%s); once more' % (contender.name, measure.__name__,
                                                       failure), flush=True)
            contender.display.ensure()
            return measure(contender, server, args)
    return run


@retried
def one_run(contender, server, args):
    with contender.start(server) as run:
        start_ms = run.loaded()
        trip = run.task('round_trip', warm=args.warm_calls, calls=args.calls)
        time.sleep(args.settle)
        rss, pss = memory_kib(run.proc.pid)
    return {'start_ms': start_ms, 'rss': rss, 'pss': pss, 'trip_us': trip['per_call_us']}


@retried
def soak(contender, server, args):
    """Memory before the soak and where it settles: one reading moves by several MiB with when
    the engine last collected its garbage (the script heap grows in a saw-tooth over tens of
    thousands of calls in some runs, and stays flat in others), so the soak runs in steps, the
    memory is read after each, and the median of the last half of the readings is the run's
    figure; the soak itself is run a few times. Each step toggles the overlay an even number of
    times, so that every reading finds it hidden."""
    steps = max(1, min(SOAK_STEPS, args.soak_calls // 100, max(1, args.soak_toggles // 2)))
    with contender.start(server) as run:
        run.loaded()
        # Warm-up: the first showing of the overlay costs its web process a one-time amount.
        run.task('soak', calls=args.warm_calls, toggles=max(2, args.soak_toggles // 100 * 2))
        time.sleep(args.settle * 2)
        before = memory_kib(run.proc.pid)
        readings = []
        for step in range(steps):
            last = step == steps - 1
            calls = args.soak_calls // steps
            toggles = args.soak_toggles // (2 * steps) * 2
            if last:
                calls = args.soak_calls - calls * (steps - 1)
                toggles = args.soak_toggles - toggles * (steps - 1)
            run.task('soak', calls=calls, toggles=toggles, timeout=3600)
            readings.append(memory_kib(run.proc.pid))
    settled = readings[len(readings) // 2:]
    after = tuple(statistics.median(r[i] for r in settled) for i in (0, 1))
    return {'before': before, 'after': after, 'readings': len(readings)}


def x_tool(contender, argv):
    return subprocess.run(argv, env=contender.env, capture_output=True, text=True,
                          timeout=60).stdout


def mapped(contender, window):
    return 'IsViewable' in x_tool(contender, ['xwininfo', '-id', window])


def flood_phase(contender, run, overlay, args, flooding):
    """F9 presses and the overlay page's calls for --flood-seconds, with the foreign frame
    flooding or not; the times of each and the program's peak memory."""
    if flooding:
        run.task('frame', url='http://localhost:%d/flood?seconds=%g' % (
            FLOOD_PORT, args.flood_seconds))
        run.session.expect('flood', 'armed', run.proc, 120)
    memory = MemoryWatch(run.proc.pid)
    run.give('trips', page='overlay', seconds=args.flood_seconds)
    toggles = []
    shown = mapped(contender, overlay)
    end = time.monotonic() + args.flood_seconds
    while time.monotonic() < end:
        begin = time.monotonic()
        x_tool(contender, ['xdotool', 'key', 'F9'])
        while mapped(contender, overlay) == shown:
            memory.growth()
            if time.monotonic() - begin > 60:
                raise Failure('F9 did not toggle the overlay within a minute')
        toggles.append((time.monotonic() - begin) * 1000)
        shown = not shown
        pause = time.monotonic() + 0.5
        while time.monotonic() < pause:
            memory.growth()
            time.sleep(0.05)
    trips = run.result('trips', page='overlay', timeout=600)
    flood = {}
    if flooding:
        flood = run.session.expect('flood', 'flooded', run.proc, 900)['value']
        memory.growth()
    return {'toggles': toggles, 'trips': trips, 'before': memory.before, 'peak': memory.peak,
            'flood': flood}


@retried
def flood(contender, server, args):
    """The program without the flood, then with it, in one run."""
    with contender.start(server) as run:
        run.loaded()
        overlay = None
        for _ in range(100):
            overlay = x_tool(contender, ['xdotool', 'search', '--name', OVERLAY_TITLE]).split()
            if overlay:
                break
            time.sleep(0.1)
        if not overlay:
            raise Failure('no overlay window')
        quiet = flood_phase(contender, run, overlay[0], args, False)
        loud = flood_phase(contender, run, overlay[0], args, True)
    return {'quiet': quiet, 'flood': loud}


def instructions(contender, server, args, work):
    """Instructions per round trip on the main thread of the process and on that of the main
    page's web process, counted by callgrind (the web processes are followed into, the network
    process is not). Unlike a duration, a count hardly moves with the machine's load."""
    folder = os.path.join(work, contender.name + '-instructions')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    counted = Contender(contender.name + '-instructions', [
        'valgrind', '--tool=callgrind', '--instr-atstart=no', '--separate-threads=yes',
        '--trace-children=yes', '--trace-children-skip=*NetworkProcess*',
        '--smc-check=all-non-file', '--callgrind-out-file=' + os.path.join(folder, 'out.%p'),
    ] + contender.argv, work, contender.display)

    def control(pids, *what):
        for pid in pids:
            subprocess.run(['callgrind_control'] + list(what) + [str(pid)], capture_output=True)

    with counted.start(server) as run:
        run.loaded(timeout=900)
        # Warm: the script engine compiles the call path's code while it is still getting hot.
        run.task('round_trip', warm=args.instructions * 3, calls=10, timeout=3600)
        pids = process_tree(run.proc.pid)
        control(pids, '-i', 'on')
        run.task('round_trip', warm=0, calls=args.instructions, timeout=3600)
        control(pids, '-i', 'off')
        control(pids, '-d')
    main_threads = {}  # dump file -> (command, instructions of the process's first thread)
    for name in os.listdir(folder):
        if not name.endswith('.1-01'):
            continue
        command = total = None
        with open(os.path.join(folder, name)) as f:
            for line in f:
                if line.startswith('cmd:'):
                    command = line[4:].strip()
                elif line.startswith('totals:'):
                    total = int(line.split()[1])
        main_threads[name] = (command, total or 0)
    calls = args.instructions + 1  # the round trip task ends with one more call
    ui = [t for c, t in main_threads.values() if 'WebKitWebProcess' not in c]
    web = [t for c, t in main_threads.values() if 'WebKitWebProcess' in c]
    if not ui or not web:
        raise Failure('%s: callgrind left no counts in %s' % (contender.name, folder))
    return {'ui': max(ui) / calls, 'web': max(web) / calls}


def acl_ratios(exe, args):
    out = subprocess.run(
        [exe, '--benchmark_format=json', '--benchmark_repetitions=%d' % args.acl_repetitions,
         '--benchmark_enable_random_interleaving=true',
         '--benchmark_min_time=%g' % args.acl_min_time],
        capture_output=True, text=True, check=True).stdout
    times = {}
    for b in json.loads(out)['benchmarks']:
        if b.get('run_type') == 'iteration':
            times.setdefault(b['run_name'], []).append(b['cpu_time'])
    pairs = {
        'permission check, local / map lookup': ('BM_Check/local_granted', 'BM_MapLookup/granted_key'),
        'permission check, remote / map lookup': ('BM_Check/remote_granted_fifth_entry',
                                                  'BM_MapLookup/granted_key'),
        'permission check, refused / map lookup': ('BM_Check/refused', 'BM_MapLookup/refused_key'),
    }
    return {label: ([c / m for c, m in zip(times[check], times[bare])],
                    statistics.median(times[check]), statistics.median(times[bare]), 'ns')
            for label, (check, bare) in pairs.items()}


def row(label, ratios, ours=None, bare=None, unit=''):
    line = '%-44s %6.3f %7.3f %6.3f' % (label, min(ratios), statistics.median(ratios), max(ratios))
    if ours is not None:
        line += '   (%s vs %s %s)' % (fmt(ours), fmt(bare), unit)
    return line


def fmt(value):
    return '%.0f' % value if value >= 100 else '%.3g' % value


def load():
    return ' '.join('%.1f' % v for v in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--program', required=True, help='the program built for the benchmark')
    parser.add_argument('--bare', required=True, help='the bare web-view program')
    parser.add_argument('--acl', help='the acl benchmark (the permission-check rows)')
    parser.add_argument('--pairs', type=int, default=30)
    parser.add_argument('--calls', type=int, default=2000, help='timed round trips per run')
    parser.add_argument('--warm-calls', type=int, default=500)
    parser.add_argument('--soak-calls', type=int, default=100000)
    parser.add_argument('--soak-toggles', type=int, default=2000)
    parser.add_argument('--soak-runs', type=int, default=3, help='soaks of each program')
    parser.add_argument('--acl-repetitions', type=int, default=30)
    parser.add_argument('--acl-min-time', type=float, default=0.1)
    parser.add_argument('--flood-seconds', type=float, default=20,
                        help='seconds of the flood from a foreign frame (0: none)')
    parser.add_argument('--flood-runs', type=int, default=1)
    parser.add_argument('--settle', type=float, default=1.0,
                        help='seconds to wait before reading memory')
    parser.add_argument('--instructions', type=int, default=0, metavar='CALLS',
                        help='also count the instructions of CALLS round trips under callgrind '
                             '(slow: a few minutes per program)')
    parser.add_argument('--work', help='folder for the homes and logs (a fresh one by default)')
    args = parser.parse_args()
    own_network()

    work = args.work or tempfile.mkdtemp(prefix='mivra-bench-')
    os.makedirs(work, exist_ok=True)
    print('machine: %d cores, load average (1, 5, 15 min) %s at the start' % (
        os.cpu_count(), load()), flush=True)
    try:
        with Display(work) as display, PageServer() as server:
            ours = Contender('program', [args.program], work, display)
            bare = Contender('bare', [args.bare], work, display)
            # One run of each first, not counted: it makes their homes and warms the caches.
            for c in (ours, bare):
                one_run(c, server, args)
            results = []
            for i in range(args.pairs):
                order = (ours, bare) if i % 2 == 0 else (bare, ours)
                pair = {c.name: one_run(c, server, args) for c in order}
                results.append(pair)
                print('pair %d/%d: start %.0f vs %.0f ms, round trip %.0f vs %.0f us' % (
                    i + 1, args.pairs, pair['program']['start_ms'], pair['bare']['start_ms'],
                    pair['program']['trip_us'], pair['bare']['trip_us']), flush=True)
            soaked = {}
            if args.soak_calls or args.soak_toggles:
                for i in range(args.soak_runs):
                    for c in ((ours, bare) if i % 2 == 0 else (bare, ours)):
                        soaked.setdefault(c.name, []).append(soak(c, server, args))
            flooded = []
            if args.flood_seconds:
                for _ in range(args.flood_runs):
                    flooded.append(flood(ours, server, args))
            counted = {}
            if args.instructions:
                for c in (ours, bare):
                    counted[c.name] = instructions(c, server, args, work)
    except Failure as failure:
        print('bench failed:', failure, '(logs in %s)' % work)
        sys.exit(1)

    def measure(key):
        return ([p['program'][key] / p['bare'][key] for p in results],
                statistics.median(p['program'][key] for p in results),
                statistics.median(p['bare'][key] for p in results))

    if results:
        print()
        print('%d interleaved pairs, program / bare; load average %s at the end' % (
            args.pairs, load()))
        print('%-44s %6s %7s %6s' % ('measure', 'min', 'median', 'max'))
        r, o, b = measure('start_ms')
        print(row('start to the main page\'s load event', r, o, b, 'ms'))
        r, o, b = measure('rss')
        print(row('memory, RSS of process + web processes', r, o / 1024, b / 1024, 'MiB'))
        r, o, b = measure('pss')
        print(row('memory, PSS of process + web processes', r, o / 1024, b / 1024, 'MiB'))
        r, o, b = measure('trip_us')
        print(row('round trip, get_app_version per call', r, o, b, 'us'))
        if args.acl:
            for label, (r, o, b, unit) in acl_ratios(args.acl, args).items():
                print(row(label, r, o, b, unit))
    if soaked:
        print()
        print('memory growth over %d page calls and %d overlay toggles after warm-up: per run the '
              'median of the last half of %d readings, then the median of %d runs (load average %s '
              'at the end):' % (args.soak_calls, args.soak_toggles, soaked['program'][0]['readings'],
                                args.soak_runs, load()))
        for name in ('program', 'bare'):
            growth = [tuple((s['after'][i] - s['before'][i]) / 1024 for i in (0, 1))
                      for s in soaked[name]]
            print('  %-8s RSS %+8.1f MiB  PSS %+8.1f MiB  (PSS of each run: %s)' % (
                name, statistics.median(g[0] for g in growth),
                statistics.median(g[1] for g in growth),
                ' '.join('%+.1f' % g[1] for g in growth)))
    if flooded:
        print()
        print('flood from a foreign frame, the program alone, %d run(s) of %g s each way (load '
              'average %s at the end):' % (len(flooded), args.flood_seconds, load()))
        for i, f in enumerate(flooded):
            made = f['flood']['flood']
            print('  run %d: %d refused calls of 200 MiB made, %d answered with the refusal' % (
                i + 1, made.get('made', 0), made.get('refused', 0)))
            print('  %-34s %10s %10s %10s   %10s %10s %10s' % (
                '', 'quiet: n', 'median', 'max', 'flood: n', 'median', 'max'))
            for label, key in (('F9 toggle of the overlay, ms', 'toggles'),
                               ('overlay round trip, ms', 'trips')):
                q, l = f['quiet'][key], f['flood'][key]
                print('  %-34s %10d %10.1f %10.1f   %10d %10.1f %10.1f' % (
                    label, len(q), statistics.median(q), max(q), len(l), statistics.median(l),
                    max(l)))
            for label, key in (('quiet', 'quiet'), ('flood', 'flood')):
                p = f[key]
                print('  program\'s own process, %-5s: RSS %.0f MiB before, peak %+.1f MiB' % (
                    label, p['before'] / 1024, (p['peak'] - p['before']) / 1024))
    if counted:
        print()
        print('instructions per round trip, main threads (%d calls under callgrind after %d):' % (
            args.instructions, args.instructions * 3))
        o, b = counted['program'], counted['bare']
        for c in (o, b):
            c['both'] = c['ui'] + c['web']
        for label, key in (('the process', 'ui'), ('the main page\'s web process', 'web'),
                           ('both', 'both')):
            print('  %-30s %8.0f vs %8.0f  ratio %.3f' % (label, o[key], b[key], o[key] / b[key]))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
