#!/usr/bin/env python3
"""Desktop end-to-end cases; ctest runs each one as its own process: cases.py CASE."""
import itertools
import os
import shutil
import signal
import subprocess
import tempfile
import time

from harness import (ACL, PROGRAM, REAL_PROGRAM, USER_AGENT_END, Desktop, Failure, Program,
                     Recorder, Servers, button_bar, check, close_to, ended, run_cases,
                     settled_descriptors, wait_for)

MAIN_BLUE = (32, 64, 160)     # the tracker stand-in's main page
OVERLAY_RED = (220, 30, 30)   # the only thing that the overlay stand-in paints
EMERALD = (16, 185, 129)      # the local start page's accent (its retry button)


def expect_answer(entry, value):
    check(entry['ok'] and entry['value'] == value,
          '%s answered %r, expected %r' % (entry['step'], entry, value))


def expect_refusal(entry, key):
    check(not entry['ok'] and entry['value'] == ACL.format(key),
          '%s answered %r, expected the ACL refusal' % (entry['step'], entry))


def download_folder(desktop, layout='Downloads'):
    """The folder that the program downloads into: the user's download folder ("Downloads" in
    the home folder, named in the desktop's settings), or with layout 'home' none at all, and
    then the home folder."""
    home = desktop.home
    user_dirs = os.path.join(home, 'config', 'user-dirs.dirs')
    os.makedirs(os.path.dirname(user_dirs), exist_ok=True)
    if layout == 'Downloads':
        os.makedirs(os.path.join(home, 'Downloads'), exist_ok=True)
        with open(user_dirs, 'w') as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        return os.path.join(home, 'Downloads')
    shutil.rmtree(os.path.join(home, 'Downloads'), ignore_errors=True)
    if os.path.exists(user_dirs):
        os.remove(user_dirs)
    return home


def files_in(folder, prefix=''):
    """The files in a folder whose names start with `prefix`, with what each holds."""
    found = {}
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        if entry.startswith(prefix) and os.path.isfile(path):
            with open(path, errors='replace') as f:
                found[entry] = f.read()
    return found


def shown(found):
    return {n: v[:16] for n, v in found.items()}


def under_way(folder):
    """The downloads still being written, each in a folder of its own."""
    return [e for e in os.listdir(folder) if e.startswith('.mivra-download-')]


def painted(desktop, name):
    """A screenshot once the tracker stand-in shows in the main window."""
    wait_for('the tracker page on screen', lambda: close_to(
        desktop.screenshot(name).pixel(960, 540), MAIN_BLUE))


def retry_button(image):
    """Centre of the wide emerald bar that the offline card's retry button paints."""
    found = button_bar(image, EMERALD)
    return found and found['centre']


def local_start_flow(name):
    """No server: the local start page shows its offline card; once the tracker runs, its
    retry button takes the main window to it, with the main window's own user agent."""
    recorder = Recorder()
    with Desktop(name) as desktop, Program(desktop):
        button = wait_for('the offline card',
                          lambda: retry_button(desktop.screenshot('offline')), timeout=30,
                          interval=0.5)
        with Servers(recorder):
            desktop.x(['xdotool', 'mousemove', str(button[0]), str(button[1]), 'click', '1'])
            loaded = recorder.wait('main', 'loaded')
            check(loaded['value'].endswith(USER_AGENT_END), 'user agent: ' + loaded['value'])
            check(loaded['value'].startswith('Mozilla/5.0 (Windows NT 10.0; Win64; x64)'),
                  'user agent: ' + loaded['value'])
            painted(desktop, 'tracker')


def overlay_shortcut_and_commands(name):
    """F9 shows the transparent overlay on the tracker's overlay page; that page's commands
    answer as the program specifies them."""
    recorder = Recorder()
    recorder.plans[(3000, 'overlay')] = {'calls': [
        {'await': 'go'},
        {'key': 'set_overlay_size', 'args': {'width': 100, 'height': 100}, 'step': 'clamped'},
        {'await': 'clamp_seen'},
        {'key': 'set_overlay_size', 'args': {'width': 640, 'height': 400}},
        {'key': 'set_overlay_position', 'args': {'x': 200, 'y': 150}},
        {'key': 'get_overlay_position'},
        {'drag': True},
        {'await': 'dragged'},
        {'key': 'get_overlay_position', 'step': 'dragged_to'},
        {'key': 'plugin:window|inner_size', 'args': {}},
        {'key': 'plugin:window|available_monitors', 'args': {}},
        {'key': 'set_overlay_position', 'args': {'x': 200, 'y': 150}, 'step': 'back'},
        {'key': 'get_app_version'},
        {'key': 'is_valorant_running'},
        {'key': 'emergency_close_overlay'},
        {'key': 'set_overlay_click_through', 'args': {'enabled': True}},
        {'await': 'toggle'},
        {'key': 'toggle_overlay'},
    ]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        # The local start page goes on to the tracker, which runs meanwhile.
        loaded = recorder.wait('main', 'loaded')
        check(loaded['value'].endswith(USER_AGENT_END), 'main user agent: ' + loaded['value'])
        overlay_loaded = recorder.wait('overlay', 'loaded')
        check(not overlay_loaded['value'].endswith(USER_AGENT_END),
              'the overlay announces the engine\'s own user agent')
        check(not desktop.geometry(program.overlay)['mapped'], 'overlay hidden at start')

        desktop.x(['xdotool', 'key', 'F9'])
        wait_for('F9 to show the overlay', lambda: desktop.geometry(program.overlay)['mapped'])
        wait_for('the overlay at 30, 30 with 780 by 490', lambda: (lambda g: (
            g['x'], g['y'], g['width'], g['height']) == (30, 30, 780, 490))(
                desktop.geometry(program.overlay)))
        # What the window manager is told about each window.
        overlay_props = desktop.x(['xprop', '-id', program.overlay])
        main_props = desktop.x(['xprop', '-id', program.main])
        for needed in ('_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR',
                       '_COMPTON_SHADOW(CARDINAL) = 0', '_NET_WM_ICON(CARDINAL)'):
            check(needed in overlay_props, 'overlay lacks ' + needed)
        for needed in ('_GTK_THEME_VARIANT(UTF8_STRING) = "dark"', '_NET_WM_ICON(CARDINAL)'):
            check(needed in main_props, 'main lacks ' + needed)
        check('SKIP_TASKBAR' not in main_props and '_COMPTON_SHADOW' not in main_props,
              'main keeps its taskbar entry and shadow')
        recorder.signal('go')

        expect_answer(recorder.wait('overlay', 'clamped'), None)
        wait_for('the clamped size 360 by 260', lambda: (lambda g: (g['width'], g['height']) == (
            360, 260))(desktop.geometry(program.overlay)))
        recorder.signal('clamp_seen')

        expect_answer(recorder.wait('overlay', 'set_overlay_size'), None)
        expect_answer(recorder.wait('overlay', 'set_overlay_position'), None)
        expect_answer(recorder.wait('overlay', 'get_overlay_position'), [200, 150])
        wait_for('the overlay at 200, 150', lambda: (lambda g: (g['x'], g['y']) == (200, 150))(
            desktop.geometry(program.overlay)))

        # Dragging by the page: a press on it starts the window manager's move at the pointer.
        recorder.wait('overlay', 'drag_ready')
        desktop.x(['xdotool', 'mousemove', '300', '200', 'mousedown', '1'])
        expect_answer(recorder.wait('overlay', 'start_drag_window'), None)
        for step in range(1, 11):
            desktop.x(['xdotool', 'mousemove', str(300 + 15 * step), str(200 + 10 * step)])
            time.sleep(0.05)
        desktop.x(['xdotool', 'mouseup', '1'])
        dragged = wait_for('the drag to move the overlay', lambda: (lambda g: g if (
            g['x'], g['y']) == (350, 250) else None)(desktop.geometry(program.overlay)))
        recorder.signal('dragged')
        expect_answer(recorder.wait('overlay', 'dragged_to'), [dragged['x'], dragged['y']])
        expect_answer(recorder.wait('overlay', 'back'), None)
        # The pages' own window queries see the real window and screen.
        expect_answer(recorder.wait('overlay', 'plugin:window|inner_size'),
                      {'width': 640, 'height': 400})
        monitors = recorder.wait('overlay', 'plugin:window|available_monitors')
        check(monitors['ok'] and [m['size'] for m in monitors['value']] == [
            {'width': 1920, 'height': 1080}], 'monitors: %r' % monitors)
        expect_answer(recorder.wait('overlay', 'get_app_version'), '1.0.0')
        expect_refusal(recorder.wait('overlay', 'is_valorant_running'), 'is_valorant_running')
        expect_refusal(recorder.wait('overlay', 'emergency_close_overlay'),
                       'emergency_close_overlay')
        expect_answer(recorder.wait('overlay', 'set_overlay_click_through'), None)
        wait_for('the overlay at 200, 150 with 640 by 400', lambda: (lambda g: (
            g['x'], g['y'], g['width'], g['height']) == (200, 150, 640, 400))(
                desktop.geometry(program.overlay)))

        # Only what the page paints shows: beside its box, the main window shows through.
        def composed():
            shot = desktop.screenshot('overlay-shown')
            return close_to(shot.pixel(250, 200), OVERLAY_RED) and \
                close_to(shot.pixel(700, 450), MAIN_BLUE)
        wait_for('the transparent overlay above the main window', composed, timeout=10)

        # Click-through: a click on the overlay's painted box reaches the main window beneath.
        desktop.x(['xdotool', 'mousemove', '350', '220', 'click', '1'])
        recorder.wait('main', 'clicked', timeout=10)

        desktop.x(['xdotool', 'key', 'F9'])
        wait_for('F9 to hide the overlay', lambda: not desktop.geometry(program.overlay)['mapped'])
        desktop.x(['xdotool', 'key', 'F9'])
        wait_for('F9 to show it again', lambda: desktop.geometry(program.overlay)['mapped'])
        recorder.signal('toggle')
        expect_answer(recorder.wait('overlay', 'toggle_overlay'), False)
        wait_for('toggle_overlay to hide it', lambda: not desktop.geometry(program.overlay)['mapped'])
        desktop.screenshot('overlay-hidden')


def maximize_toggle(name):
    """The host's maximize toggle, as a page's drag region sends it: the caller's window is
    maximized by the window manager, and the next toggle restores its size."""
    toggle = 'plugin:window|internal_toggle_maximize'
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {'calls': [
        {'await': 'go'},
        {'key': toggle, 'args': {}, 'step': 'maximize'},
        {'await': 'maximized'},
        {'key': 'plugin:window|is_maximized', 'args': {}, 'step': 'reported'},
        {'key': toggle, 'args': {}, 'step': 'restore'},
    ]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('main', 'loaded')

        def state():
            return desktop.x(['xprop', '-id', program.main, '_NET_WM_STATE'])

        def size():
            g = desktop.geometry(program.main)
            return g['width'], g['height']
        check(size() == (1380, 880) and 'MAXIMIZED' not in state(), 'main at its own size')
        recorder.signal('go')
        expect_answer(recorder.wait('main', 'maximize'), None)
        wait_for('main to be maximized', lambda: '_NET_WM_STATE_MAXIMIZED_VERT' in state() and
                 '_NET_WM_STATE_MAXIMIZED_HORZ' in state())
        wait_for('main to fill the screen', lambda: size()[0] >= 1900 and size()[1] > 880)
        desktop.screenshot('maximized')
        recorder.signal('maximized')
        expect_answer(recorder.wait('main', 'reported'), True)
        expect_answer(recorder.wait('main', 'restore'), None)
        wait_for('main to be restored', lambda: 'MAXIMIZED' not in state())
        wait_for('main back at 1380 by 880', lambda: size() == (1380, 880))


def remote_pages_refused(name):
    """A foreign origin gets no rights, neither inside an allowed page nor at top level; an
    allowed page's call nested far too deep gets an error answer, not the program's end."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {'calls': [
        {'key': 'get_app_version', 'step': 'own'},
        {'event': 'e2e-ping'},
        {'deep': 200000},
        {'key': 'get_app_version', 'step': 'after_deep'},
        {'iframe': 'http://localhost:3001/frame'},
        {'await': 'frame_seen'},
        {'navigate': 'http://localhost:3001/main'},
    ]}
    recorder.plans[(3001, 'frame')] = {'calls': [{'key': 'get_app_version'}, {'forge': True}]}
    recorder.plans[(3001, 'main')] = {'calls': [{'key': 'get_app_version'}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        expect_answer(recorder.wait('main', 'own', port=3000), '1.0.0')
        # The host reaches the page too: its own event comes back to its listener.
        expect_answer(recorder.wait('main', 'event', port=3000), {'echo': 'e2e-ping'})
        # A call nested 200,000 deep is answered with the limit, and the program lives on.
        deep = recorder.wait('main', 'deep', port=3000)
        check(not deep['ok'] and deep['value'] ==
              'invalid page message: JSON nested deeper than 512 levels', 'deep call: %r' % deep)
        expect_answer(recorder.wait('main', 'after_deep', port=3000), '1.0.0')
        expect_refusal(recorder.wait('frame', 'get_app_version', port=3001), 'get_app_version')
        # Nor can it reach the host's handler to claim another origin.
        expect_answer(recorder.wait('frame', 'forge', port=3001), 'no handler')
        painted(desktop, 'with-foreign-frame')
        recorder.signal('frame_seen')
        expect_refusal(recorder.wait('main', 'get_app_version', port=3001), 'get_app_version')
        painted(desktop, 'foreign-top-level')


# A payload as the page reads it from JSON: its own "__proto__" member is a member like any other.
HELLO = {'__proto__': {'text': 'hello'}, 'text': 'hello'}


def frames_hear_their_events(name):
    """An iframe on an allowed origin hears the events that it listens for, its own and those
    that the page around it emits; a foreign iframe beside it cannot listen at all."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {'calls': [
        {'listen': 'e2e-from-top', 'step': 'heard_top'},
        {'iframe': 'http://127.0.0.1:3000/frame'},
        {'iframe': 'http://localhost:3001/frame'},
        {'await': 'frames_listening'},
        {'emit': 'e2e-from-top', 'payload': HELLO},
    ]}
    recorder.plans[(3000, 'frame')] = {'calls': [
        {'event': 'e2e-frame'},
        {'listen': 'e2e-from-top', 'step': 'heard_top'},
    ]}
    recorder.plans[(3001, 'frame')] = {'calls': [{'listen': 'e2e-from-top', 'step': 'heard_top'}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        frame = recorder.wait('frame', 'loaded', port=3000)
        check(frame['origin'] == 'http://127.0.0.1:3000', 'the allowed frame: %r' % frame)
        # Its own event comes back to it through the host.
        expect_answer(recorder.wait('frame', 'event', port=3000), {'echo': 'e2e-frame'})
        expect_refusal(recorder.wait('frame', 'heard_top', port=3001), 'plugin:event|listen')
        recorder.wait('frame', 'done', port=3000)
        recorder.wait('frame', 'done', port=3001)
        recorder.signal('frames_listening')
        # One emission reaches both listeners, each in its own document.
        expect_answer(recorder.wait('main', 'heard_top', port=3000), HELLO)
        expect_answer(recorder.wait('frame', 'heard_top', port=3000), HELLO)
        painted(desktop, 'with-frames')


def restart_then_exit_code(name):
    """A page restarts the program (the same program starts again, windows and all), then
    ends it with the exit code that it chose."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = [
        {'calls': [{'key': 'plugin:process|restart', 'args': {}}]},
        {'calls': [{'key': 'plugin:process|exit', 'args': {'code': 3}}]},
    ]
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        code = program.wait_exit(timeout=60)
        loads = [r for r in recorder.reports if r['page'] == 'main' and r['step'] == 'loaded']
        check(len(loads) == 2, 'main loaded %d times' % len(loads))
        check(code == 3, 'exit code %r' % code)


def exit_code_past_eight_bits(name):
    """A page that ends the program with 256, which the system cannot carry, sees it end with
    255: never with 0, which would read as a success."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {
        'calls': [{'key': 'plugin:process|exit', 'args': {'code': 256}}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        code = program.wait_exit(timeout=60)
        check(code == 255, 'exit code %r' % code)


def restarts_leave_nothing(name):
    """However often a page restarts the program (20 times in a row here), the old images leave
    nothing behind: no web engine process is left as a zombie under it, and it holds no more
    descriptors than after its first start."""
    restarts = 20
    recorder = Recorder()
    restart = {'key': 'plugin:process|restart', 'args': {}}
    recorder.plans[(3000, 'main')] = [{'calls': [{'await': 'counted'}, restart]}] + [
        {'calls': [restart]}] * (restarts - 1) + [{'calls': []}]

    def main_loads():
        with recorder.lock:
            return len([r for r in recorder.reports if (r['page'], r['step']) == ('main', 'loaded')])

    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        wait_for('the main page', lambda: main_loads() == 1)
        first = settled_descriptors(program.proc.pid)
        helpers = program.children()
        check(helpers, 'no web engine process under the program')
        recorder.signal('counted')
        wait_for('%d restarts' % restarts, lambda: main_loads() == restarts + 1, timeout=150)
        last = settled_descriptors(program.proc.pid)
        zombies = [pid for pid in program.children(include_ended=True) if ended(pid)]
        check(not zombies, 'zombie children after %d restarts: %r' % (restarts, zombies))
        check(len(program.children()) <= len(helpers),
              'children: %d after the first start, %d after %d restarts' % (
                  len(helpers), len(program.children()), restarts))
        check(last <= first, 'descriptors: %d after the first start, %d after %d restarts' % (
            first, last, restarts))
        check(program.alive(), 'the program ended')


def close_to_tray_and_quit(name):
    """Closing the main window hides it and the program lives on; the tray brings it back
    and the tray menu's quit ends the program with exit code 0."""
    recorder = Recorder()
    with Desktop(name, tray=True) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('main', 'loaded')
        main = desktop.geometry(program.main)
        check(main['mapped'] and (main['width'], main['height']) == (1380, 880),
              'main shown at 1380 by 880: %r' % main)
        check(abs(main['x'] + main['width'] // 2 - 960) <= 16, 'main centred: %r' % main)
        # The user cannot make it smaller than 1024 by 680.
        desktop.x(['xdotool', 'windowsize', program.main, '600', '400'])
        wait_for('the minimum size', lambda: (lambda g: (g['width'], g['height']) == (
            1024, 680))(desktop.geometry(program.main)))
        # Closing the overlay really closes it: F9 finds nothing to show afterwards.
        desktop.x(['xdotool', 'key', 'F9'])
        wait_for('F9 to show the overlay', lambda: desktop.geometry(program.overlay)['mapped'])
        desktop.x(['wmctrl', '-c', 'Mivra-Tracker In-Game Overlay'])
        wait_for('the overlay to close', lambda: not desktop.find_window(Program.OVERLAY_TITLE))
        desktop.x(['xdotool', 'key', 'F9'])
        time.sleep(0.5)
        check(not desktop.find_window(Program.OVERLAY_TITLE) and program.alive(),
              'F9 after the overlay was closed')

        desktop.x(['wmctrl', '-c', 'Mivra-Tracker — Valorant Performance Tracker'])
        wait_for('main to hide', lambda: not desktop.geometry(program.main)['mapped'])
        time.sleep(1)
        check(program.alive(), 'the program ended when its main window was closed')
        desktop.screenshot('main-closed')

        # The icon as the notification area embeds it, named after the program.
        embedded = wait_for('the tray icon', lambda: desktop.find_window('^Mivra-Tracker$', visible=True))
        tray = desktop.geometry(embedded)
        icon = (tray['x'] + tray['width'] // 2, tray['y'] + tray['height'] // 2)
        desktop.x(['xdotool', 'mousemove', str(icon[0]), str(icon[1]), 'click', '1'])
        wait_for('a left click on the tray icon to show main',
                 lambda: desktop.geometry(program.main)['mapped'])
        # The same click opened the menu: choose its last item with the keyboard, the pointer
        # moved off the menu so that no item is under it. A menu that was not open yet when
        # the keys came is opened again.
        for attempt in range(3):
            if attempt:
                desktop.x(['xdotool', 'mousemove', str(icon[0]), str(icon[1]), 'click', '3'])
            time.sleep(0.5)
            desktop.screenshot('tray-menu')
            desktop.x(['xdotool', 'mousemove', '960', '300', 'key', 'Down', 'Down', 'Down',
                       'Return'])
            try:
                wait_for('the program to end', lambda: not program.alive(), timeout=5)
                break
            except Failure:
                continue
        code = program.wait_exit()
        check(code == 0, 'exit code %r after quit' % code)


def close_without_notification_area(name):
    """Without a notification area, closing the main window minimizes it: it stays on the task
    bar, which brings it back. Once an area appears and shows the tray icon, closing hides the
    window to the tray, and the icon brings it back."""
    recorder = Recorder()
    title = 'Mivra-Tracker — Valorant Performance Tracker'
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('main', 'loaded')
        check(desktop.wm_state(program.main) == 'Normal', 'main shown at start')
        desktop.x(['wmctrl', '-c', title])
        wait_for('main to be minimized', lambda: desktop.wm_state(program.main) == 'Iconic')
        time.sleep(0.5)
        check(program.alive() and desktop.wm_state(program.main) == 'Iconic',
              'main after the close: %r' % desktop.wm_state(program.main))
        desktop.screenshot('minimized')
        # What a task bar does with a click on the window's entry.
        desktop.x(['wmctrl', '-i', '-a', program.main])
        wait_for('main to come back', lambda: desktop.wm_state(program.main) == 'Normal' and
                 desktop.geometry(program.main)['mapped'])

        desktop.start_tray()
        embedded = wait_for('the tray icon', lambda: desktop.find_window('^Mivra-Tracker$',
                                                                        visible=True))
        desktop.x(['wmctrl', '-c', title])
        wait_for('main to hide', lambda: not desktop.geometry(program.main)['mapped'])
        check(desktop.wm_state(program.main) is None, 'main hidden, not minimized: %r' %
              desktop.wm_state(program.main))
        desktop.screenshot('hidden-to-tray')
        tray = desktop.geometry(embedded)
        desktop.x(['xdotool', 'mousemove', str(tray['x'] + tray['width'] // 2),
                   str(tray['y'] + tray['height'] // 2), 'click', '1'])
        wait_for('a left click on the tray icon to show main',
                 lambda: desktop.geometry(program.main)['mapped'])
        check(program.alive(), 'the program ended')


def downloads_never_replace_files(name):
    """The page's own downloads under a name that the download folder already holds, started by
    a link, from a blob and by going to an attachment, leave that file as it was and land
    beside it under free names; two that break off (one reset, one ended early in order) leave
    nothing behind. Both with the user's download folder and without one (the home folder
    serves)."""
    partial = 'partial-' * 200  # more than the engine looks at before it takes a download
    with Desktop(name) as desktop:
        home = desktop.home
        for layout in ('Downloads', 'home'):
            folder = download_folder(desktop, layout)
            with open(os.path.join(folder, 'notes.odt'), 'w') as f:
                f.write('precious')

            def notes():
                return files_in(folder, 'notes')

            def landed():
                found = notes()
                check(found.get('notes.odt') == 'precious', 'notes.odt: %r' % shown(found))
                return sorted(v for n, v in found.items() if n != 'notes.odt')

            recorder = Recorder()
            recorder.plans[(3000, 'main')] = {'calls': [
                {'download': '/file?body=from-link', 'name': 'notes.odt'},
                {'wait': 300},  # a second click at once would cancel the first link's download
                {'blob': 'from-blob', 'name': 'notes.odt'},
                {'wait': 300},
                {'top': '/file?name=notes.odt&body=from-page'},
                # Going to a download stops the page's own requests of the moment.
                {'wait': 1000},
                {'await': 'landed'},
                {'top': '/partial?name=notes.odt&cut=reset&body=' + partial},
                {'wait': 1500},
                {'top': '/partial?name=notes.odt&cut=end&body=' + partial},
            ]}
            with Servers(recorder), Program(desktop) as program:
                recorder.wait('main', 'loaded')
                wait_for('the three downloads (%s)' % layout,
                         lambda: landed() == ['from-blob', 'from-link', 'from-page'])
                found = notes()
                check(sorted(found) == ['notes (1).odt', 'notes (2).odt', 'notes (3).odt',
                                        'notes.odt'], 'names: %r' % sorted(found))
                recorder.signal('landed')
                wait_for('both broken downloads under way (%s)' % layout,
                         lambda: len(under_way(folder)) == 2)
                check(notes() == found, 'while downloading: %r' % shown(notes()))
                recorder.signal('cut')
                wait_for('the broken downloads to leave nothing (%s)' % layout,
                         lambda: not under_way(folder))
                time.sleep(0.5)
                check(notes() == found, 'after the breaks: %r' % shown(notes()))
                check(program.alive(), 'the program ended')
                for entry in found:
                    os.remove(os.path.join(folder, entry))


def huge_geometry_stays_sane(name):
    """At scale 2, sizes and positions far past what the screen and X11 can hold end at their
    edge: the overlay stays a real window no larger than the screen, its position reads back
    inside X11's range, and it still takes ordinary sizes and places afterwards."""
    recorder = Recorder()
    recorder.plans[(3000, 'overlay')] = {'calls': [
        {'await': 'go'},
        {'key': 'set_overlay_size', 'args': {'width': 3e9, 'height': 3e9}, 'step': 'huge'},
        {'await': 'huge_seen'},
        {'key': 'set_overlay_position', 'args': {'x': 3e9, 'y': -3e9}, 'step': 'far'},
        {'key': 'get_overlay_position', 'step': 'far_read'},
        {'key': 'move_overlay_window', 'args': {'deltaX': 1e308, 'deltaY': 1e308},
         'step': 'moved'},
        {'key': 'get_overlay_position', 'step': 'moved_read'},
        {'key': 'set_overlay_size', 'args': {'width': 400, 'height': 300}, 'step': 'normal'},
        {'key': 'set_overlay_position', 'args': {'x': 100, 'y': 50}, 'step': 'back'},
    ]}
    with Desktop(name) as desktop, Servers(recorder):
        desktop.env['GDK_SCALE'] = '2'
        with Program(desktop) as program:
            recorder.wait('overlay', 'loaded')
            desktop.x(['xdotool', 'key', 'F9'])
            wait_for('F9 to show the overlay', lambda: desktop.geometry(program.overlay)['mapped'])
            recorder.signal('go')

            expect_answer(recorder.wait('overlay', 'huge'), None)
            # In physical pixels: at least the minimum (360 by 260 at scale 2), at most the
            # 1920 by 1080 screen.
            wait_for('the overlay to take the screen\'s size', lambda: (lambda g: (
                g['width'], g['height']) == (1920, 1080))(desktop.geometry(program.overlay)))
            check(program.alive(), 'the program ended on a huge size')
            recorder.signal('huge_seen')

            # X11 positions are 16-bit: at scale 2 a logical coordinate ends at 16383 or -16384.
            expect_answer(recorder.wait('overlay', 'far'), None)
            expect_answer(recorder.wait('overlay', 'far_read'), [16383, -16384])
            expect_answer(recorder.wait('overlay', 'moved'), None)
            expect_answer(recorder.wait('overlay', 'moved_read'), [16383, 16383])

            expect_answer(recorder.wait('overlay', 'back'), None)
            wait_for('the overlay at 200, 100 with 800 by 600', lambda: (lambda g: (
                g['x'], g['y'], g['width'], g['height']) == (200, 100, 800, 600))(
                    desktop.geometry(program.overlay)))


def session_end_signals(name):
    """SIGTERM, SIGINT and SIGHUP end the program as the system's quit message does: the loop
    ends, its windows go, the web engine's processes end with it, and the exit code is 0."""
    recorder = Recorder()

    def main_loads():
        with recorder.lock:
            return len([r for r in recorder.reports if (r['page'], r['step']) == ('main', 'loaded')])

    with Desktop(name) as desktop, Servers(recorder):
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            loads = main_loads()
            with Program(desktop) as program:
                wait_for('the main page', lambda: main_loads() > loads)
                desktop.x(['xdotool', 'key', 'F9'])
                wait_for('F9 to show the overlay',
                         lambda: desktop.geometry(program.overlay)['mapped'])
                helpers = program.children()
                check(helpers, 'no web engine process under the program')
                program.proc.send_signal(signo)
                code = program.wait_exit()
                check(code == 0, 'exit code %r after %s' % (code, signo.name))
                check(not desktop.find_window(Program.MAIN_TITLE) and
                      not desktop.find_window(Program.OVERLAY_TITLE),
                      'windows left after %s' % signo.name)
                wait_for('the web engine to end after ' + signo.name,
                         lambda: all(ended(pid) for pid in helpers))


def f9_with_lock_keys(name):
    """F9 toggles the overlay whatever lock keys are on: Caps Lock, Num Lock and Scroll Lock in
    every mix, with Scroll Lock holding a modifier bit as some keyboard layouts give it."""
    recorder = Recorder()
    locks = ('Caps_Lock', 'Num_Lock', 'Scroll_Lock')
    with Desktop(name) as desktop, Servers(recorder):
        desktop.add_modifier('Scroll_Lock', 5)  # Mod3
        with Program(desktop) as program:
            recorder.wait('main', 'loaded')
            shown = False
            for count in range(len(locks) + 1):
                for on in itertools.combinations(locks, count):
                    keys = list(on)
                    desktop.x(['xdotool', 'key'] + keys + ['F9'] + keys)
                    shown = not shown
                    wait_for('F9 with %s on to %s the overlay' % (
                        ' and '.join(on) or 'no lock key', 'show' if shown else 'hide'),
                        lambda: desktop.geometry(program.overlay)['mapped'] == shown, timeout=10)


def page_bridge_missing(name):
    """A copy of the program without the page bridge module beside it does not start half: it
    says what is missing, opens no window and ends with the start-failure code."""
    with Desktop(name) as desktop:
        alone = os.path.join(desktop.out, 'alone')
        os.makedirs(alone)
        shutil.copy2(PROGRAM, alone)
        copy = os.path.join(alone, os.path.basename(PROGRAM))
        done = subprocess.run([copy], env=desktop.env, capture_output=True, text=True, timeout=60)
        module = os.path.join(alone, 'web-process', 'mivra-page-bridge.so')
        check(done.returncode == 101, 'exit code %r' % done.returncode)
        check('the page bridge module is missing: ' + module in done.stderr,
              'standard error: %r' % done.stderr)
        check(not desktop.find_window(Program.MAIN_TITLE), 'a window was opened')


def start_without_display(name):
    """Where no display can be opened (none named, one that does not exist, a garbled name),
    the program does not run on without windows: it says why on one line and ends with the
    start-failure code, the program as users get it and the desktop tests' build alike."""
    taken = set(os.listdir('/tmp/.X11-unix')) if os.path.isdir('/tmp/.X11-unix') else set()
    absent = next(n for n in itertools.count(4242) if 'X%d' % n not in taken and
                  not os.path.exists('/tmp/.X%d-lock' % n))
    home = tempfile.mkdtemp(prefix='mivra-e2e-')
    try:
        for program in (REAL_PROGRAM, PROGRAM):
            check(program and os.access(program, os.X_OK), 'program not built: ' + program)
            for display in (None, ':%d' % absent, 'garbage::!\n\x01'):
                env = {k: v for k, v in os.environ.items()
                       if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS')}
                env.update({'HOME': home, 'XDG_CONFIG_HOME': os.path.join(home, 'config'),
                            'XDG_DATA_HOME': os.path.join(home, 'data'),
                            'XDG_CACHE_HOME': os.path.join(home, 'cache'), 'NO_AT_BRIDGE': '1'})
                if display is not None:
                    env['DISPLAY'] = display
                what = '%s with DISPLAY %r' % (os.path.basename(program), display)
                try:
                    done = subprocess.run([program], env=env, capture_output=True, text=True,
                                          timeout=60)
                except subprocess.TimeoutExpired:
                    raise Failure(what + ' did not end')
                lines = done.stderr.splitlines()
                check(done.returncode == 101, '%s: exit code %r' % (what, done.returncode))
                check(len(lines) == 1 and
                      lines[0].startswith('error while running application: cannot open display'),
                      '%s: standard error %r' % (what, done.stderr))
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == '__main__':
    run_cases({f.__name__: f for f in (local_start_flow, overlay_shortcut_and_commands,
                                       maximize_toggle, remote_pages_refused,
                                       frames_hear_their_events, restart_then_exit_code,
                                       restarts_leave_nothing, exit_code_past_eight_bits,
                                       close_to_tray_and_quit, close_without_notification_area,
                                       downloads_never_replace_files, huge_geometry_stays_sane,
                                       session_end_signals, f9_with_lock_keys,
                                       page_bridge_missing, start_without_display)})
