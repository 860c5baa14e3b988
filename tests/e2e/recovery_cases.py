#!/usr/bin/env python3
"""Desktop cases of what the player sees when a page cannot be reached, when a web process
ends, and when the notification area goes, and of how the player goes on from there. ctest
runs each one as its own process: recovery_cases.py CASE."""
import os
import signal
import time

from cases import MAIN_BLUE, OVERLAY_RED, painted
from harness import (NOTICE, OVERLAY_AREA, RED, REAL_PROGRAM, Desktop, Program, Recorder,
                     Servers, button_bar, check, close_to, corners, notice_in, run_cases,
                     wait_for)

START_PAGE = (10, 14, 19)    # the start pages' background
MAIN_TITLE = 'Mivra-Tracker — Valorant Performance Tracker'


def start_page_retry(image, area):
    """The online start page in `area` with its retry button showing (a bar as wide as its
    card, on the page's own background, not the notice's): the button, or None."""
    if not all(close_to(image.pixel(x, y), START_PAGE, 4) for x, y in corners(area)):
        return None
    found = button_bar(image, RED, min_width=300, area=area)
    return found if found and found['width'] > 380 else None


def click(desktop, point):
    desktop.x(['xdotool', 'mousemove', str(point[0]), str(point[1]), 'click', '1'])


def loads(recorder, page):
    with recorder.lock:
        return len([r for r in recorder.reports if (r['page'], r['step']) == (page, 'loaded')])


def online_start_retry(name):
    """The online service cannot be reached at start: the online start page stays, and its
    retry button shows. Once the service runs, a click on it takes the main window there."""
    recorder = Recorder()
    with Desktop(name) as desktop, Program(desktop, ['online']) as program:
        area = desktop.area(program.main)
        button = wait_for('the retry button', lambda: start_page_retry(
            desktop.screenshot('unreachable'), area), timeout=30, interval=0.5)
        with Servers(recorder):
            click(desktop, button['centre'])
            recorder.wait('main', 'loaded')
            painted(desktop, 'service-reached')


def online_start_retry_as_shipped(name):
    """The program as users get it, without a way to its online service: the online start
    page shows its retry button, a click asks again (the button goes while it does) and the
    button comes back."""
    with Desktop(name) as desktop, Program(desktop, program=REAL_PROGRAM) as program:
        area = desktop.area(program.main)
        button = wait_for('the retry button', lambda: start_page_retry(
            desktop.screenshot('unreachable'), area), timeout=30, interval=0.5)
        click(desktop, button['centre'])
        wait_for('the button to go while the page asks again', lambda: not start_page_retry(
            desktop.screenshot('asking-again'), area), timeout=10, interval=0.2)
        wait_for('the retry button again', lambda: start_page_retry(
            desktop.screenshot('unreachable-again'), area), timeout=30, interval=0.5)
        check(program.alive(), 'the program ended')


def overlay_page_unreachable(name):
    """The overlay's page cannot be reached: F9 brings up a window that says so and offers to
    try again, never an empty see-through one. Once the tracker runs, a click on its button
    shows the overlay's page."""
    recorder = Recorder()
    with Desktop(name) as desktop, Program(desktop) as program:
        desktop.x(['xdotool', 'key', 'F9'])
        wait_for('F9 to show the overlay', lambda: desktop.geometry(program.overlay)['mapped'])
        check(desktop.area(program.overlay) == OVERLAY_AREA, 'the overlay moved')
        button = wait_for('the overlay to say that its page cannot be reached', lambda: notice_in(
            desktop.screenshot('overlay-unreachable'), OVERLAY_AREA), timeout=30, interval=0.5)
        with Servers(recorder):
            click(desktop, button['centre'])
            recorder.wait('overlay', 'loaded')

            def page_shown():
                shot = desktop.screenshot('overlay-reached')
                # The page's box, and beside it what lies beneath: no notice any more.
                return close_to(shot.pixel(100, 60), OVERLAY_RED) and \
                    not close_to(shot.pixel(700, 450), NOTICE, 4)
            wait_for('the overlay page on screen', page_shown, timeout=20)


def failed_link_says_so(name):
    """A link in the main window leads to an address that does not answer: the window says
    so, and its "Fermer" button gives back the page, which still lives."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {'calls': [{'navigate': 'http://localhost:3002/gone'}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('main', 'loaded')
        area = desktop.area(program.main)
        button = wait_for('the main window to say that the link failed', lambda: notice_in(
            desktop.screenshot('link-failed'), area), timeout=30, interval=0.5)
        # The two buttons are of one width, side by side: "Fermer" is the second.
        close = (button['centre'][0] + button['width'] + 12, button['centre'][1])
        click(desktop, close)
        painted(desktop, 'page-back')
        click(desktop, (960, 540))
        recorder.wait('main', 'clicked', timeout=10)


def huge_failed_address(name):
    """A page that sends its window to a huge address that fails gets the notice like any
    other: the window keeps its size and the program goes on."""
    recorder = Recorder()
    address = 'http://localhost:3002/' + 'x' * 200000
    recorder.plans[(3000, 'main')] = {'calls': [{'navigate': address}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('main', 'loaded')
        area = desktop.area(program.main)
        wait_for('the notice', lambda: notice_in(desktop.screenshot('huge'), area), timeout=30,
                 interval=0.5)
        check(desktop.area(program.main) == area, 'the main window changed its size')
        check(program.alive(), 'the program ended')


def killed_web_process(name):
    """Web processes that end (killed as the out-of-memory killer does) are replaced: each
    window loads its page again."""
    recorder = Recorder()
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('main', 'loaded')
        recorder.wait('overlay', 'loaded')
        pids = program.web_processes()
        check(pids, 'no web process under the program')
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        wait_for('both pages to load again',
                 lambda: loads(recorder, 'main') == 2 and loads(recorder, 'overlay') == 2)
        painted(desktop, 'main-again')
        desktop.x(['xdotool', 'key', 'F9'])
        wait_for('the overlay page on screen', lambda: close_to(
            desktop.screenshot('overlay-again').pixel(100, 60), OVERLAY_RED))


def crashing_page_does_not_spin(name):
    """A page whose web process ends every time it loads is loaded again a few times, then
    the window says what happened and waits for the player; its button loads it again."""
    recorder = Recorder()
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        killed = 0
        area = None

        def kill_on_load():
            nonlocal killed
            if loads(recorder, 'main') > killed:
                killed = loads(recorder, 'main')
                for pid in program.web_processes():
                    os.kill(pid, signal.SIGKILL)
            return notice_in(desktop.screenshot('crashing'), area)
        recorder.wait('main', 'loaded')
        area = desktop.area(program.main)
        button = wait_for('the main window to say that its page stopped', kill_on_load,
                          timeout=60, interval=0.5)
        time.sleep(5)
        check(loads(recorder, 'main') == 4,
              'main loaded %d times: once, then again three times' % loads(recorder, 'main'))
        check(loads(recorder, 'overlay') <= 4, 'overlay loaded %d times' % loads(recorder, 'overlay'))
        check(len(program.web_processes()) <= 2, 'web processes: %r' % program.web_processes())
        check(program.alive(), 'the program ended')
        click(desktop, button['centre'])
        wait_for('the page to load once more', lambda: loads(recorder, 'main') == 5)
        painted(desktop, 'reloaded')


def tray_gone_while_hidden(name):
    """Main is hidden to the tray and the notification area goes: main comes back minimized,
    on the task bar. When an area comes back, the tray icon returns and hides main again."""
    recorder = Recorder()
    with Desktop(name, tray=True) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('main', 'loaded')
        wait_for('the tray icon', lambda: desktop.find_window('^Mivra-Tracker$', visible=True))
        desktop.x(['wmctrl', '-c', MAIN_TITLE])
        wait_for('main to hide to the tray', lambda: desktop.wm_state(program.main) is None)
        desktop.stop_tray()
        wait_for('main to come back on the task bar',
                 lambda: desktop.wm_state(program.main) == 'Iconic', timeout=10)
        desktop.screenshot('area-gone')
        # What a task bar does with a click on the window's entry.
        desktop.x(['wmctrl', '-i', '-a', program.main])
        wait_for('main to come back', lambda: desktop.wm_state(program.main) == 'Normal' and
                 desktop.geometry(program.main)['mapped'])

        desktop.start_tray()
        embedded = wait_for('the tray icon again',
                            lambda: desktop.find_window('^Mivra-Tracker$', visible=True))
        desktop.x(['wmctrl', '-c', MAIN_TITLE])
        wait_for('main to hide to the tray again', lambda: desktop.wm_state(program.main) is None)
        tray = desktop.geometry(embedded)
        click(desktop, (tray['x'] + tray['width'] // 2, tray['y'] + tray['height'] // 2))
        wait_for('a left click on the tray icon to show main',
                 lambda: desktop.geometry(program.main)['mapped'])
        check(program.alive(), 'the program ended')


if __name__ == '__main__':
    run_cases({f.__name__: f for f in (online_start_retry, online_start_retry_as_shipped,
                                       overlay_page_unreachable, failed_link_says_so,
                                       huge_failed_address, killed_web_process,
                                       crashing_page_does_not_spin, tray_gone_while_hidden)})
