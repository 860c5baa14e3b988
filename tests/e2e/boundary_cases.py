#!/usr/bin/env python3
"""Desktop cases of the permission boundary: a foreign page (localhost:3001) tries every way
to call with the rights of the allowed origin (localhost:3000) in the real program, and the
honest ways to call stay open. ctest runs each one as its own process: boundary_cases.py CASE.
"""
import json
import time
import urllib.parse

from harness import (ACL, Desktop, MemoryWatch, Program, Recorder, Servers, check, notice_in,
                     run_cases, wait_for)

REFUSED = ACL.format('get_app_version')


def never_answered(entry, what):
    """Every answer that the hostile page saw (one, or a list of distinct ones) is a refusal."""
    answers = entry['value'] if isinstance(entry['value'], list) else [entry]
    check(answers, '%s: no call was made' % what)
    check(all(not a['ok'] for a in answers), '%s: a call was answered: %r' % (what, answers))
    return answers


def hostile(recorder, case, port=3001, **extra):
    """The main window's tracker page goes on to the hostile page of `case`."""
    query = '&'.join(['case=' + case] + ['%s=%s' % kv for kv in extra.items()])
    recorder.plans[(3000, 'main')] = {'calls': [
        {'navigate': 'http://localhost:%d/hostile?%s' % (port, query)}]}


def navigation_left_unfinished(name):
    """A foreign page starts a navigation to the allowed origin that never replaces it: the
    answer has no content, the navigation is stopped, or the address fails to load. The page
    keeps calling with its own origin, and is refused. A failure is told by the program's
    notice over the page, which no document of the address that failed comes with."""
    for case in ('nocontent', 'stopped', 'failed'):
        recorder = Recorder()
        hostile(recorder, case)
        with Desktop('%s-%s' % (name, case)) as desktop, Servers(recorder), \
                Program(desktop) as program:
            entry = recorder.wait(case, 'after', port=3001)
            check(not entry['ok'] and entry['value'] == REFUSED, '%s: %r' % (case, entry))
            area = desktop.area(program.main)
            if case == 'failed':
                wait_for('the notice', lambda: notice_in(desktop.screenshot(case), area))
            else:
                check(not notice_in(desktop.screenshot(case), area), '%s: a notice' % case)


def calls_during_navigation(name):
    """While the foreign page's navigation to a slow allowed page is under way, every one of
    its calls is refused; the allowed page that replaces it calls as itself."""
    recorder = Recorder()
    hostile(recorder, 'during')
    recorder.plans[(3000, 'slow')] = {'calls': [{'key': 'get_app_version', 'step': 'own'}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        answers = never_answered(recorder.wait('during', 'during', port=3001), 'during')
        check(all(a['value'] == REFUSED for a in answers), 'during: %r' % answers)
        own = recorder.wait('slow', 'own', port=3000)
        check(own['ok'] and own['value'] == '1.0.0', 'the allowed page: %r' % own)


def unload_handlers_refused(name):
    """Calls from pagehide and unload handlers of a page that goes to the allowed origin are
    refused: the foreign page's exit does not end the program, and its event reaches no
    listener of the tracker. An allowed page's own unload-time calls are refused as well."""
    for port in (3001, 3000):
        recorder = Recorder()
        hostile(recorder, 'unloading', port=port, to='http://localhost:3000/frame')
        recorder.plans[(3000, 'overlay')] = {'calls': [
            {'listen': 'e2e-evil', 'step': 'heard'}, {'key': 'get_app_version', 'step': 'set'}]}
        recorder.plans[(3000, 'frame')] = {'calls': [{'key': 'get_app_version', 'step': 'own'}]}
        with Desktop('%s-%d' % (name, port)) as desktop, Servers(recorder), \
                Program(desktop) as program:
            recorder.wait('overlay', 'set', port=3000)
            recorder.wait('unloading', 'armed', port=port)
            recorder.signal('go')
            own = recorder.wait('frame', 'own', port=3000)
            check(own['ok'] and own['value'] == '1.0.0', 'the page after: %r' % own)
            time.sleep(1.5)
            check(program.alive(), 'a page exited the program from its unload handler (%d, '
                  'code %r)' % (port, program.proc.poll()))
            check(not recorder.find('overlay', 'heard', port=3000),
                  'the tracker heard an unload-time event from %d' % port)


def kept_interface_of_navigating_child(name):
    """A foreign parent keeps the page interface of its same-origin child frame and calls it
    while the child goes to the allowed origin: refused, before and during."""
    recorder = Recorder()
    hostile(recorder, 'keeper')
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        before = recorder.wait('keeper', 'before', port=3001)
        check(not before['ok'] and before['value'] == REFUSED, 'before: %r' % before)
        never_answered(recorder.wait('keeper', 'kept', port=3001), 'kept')


def no_send_function_left(name):
    """The send function is nowhere that the host's first script did not take it: not on a
    frame's first empty document while the frame loads a slow allowed page, nor on a document
    written with document.open or made from a javascript: address."""
    recorder = Recorder()
    hostile(recorder, 'blank')
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        entry = recorder.wait('blank', 'left', port=3001)
        check(len(entry['value']['looked']) == 5, 'not every place was looked at: %r' % entry)
        check(not entry['value']['left'], 'send functions left: %r' % entry['value']['left'])


def resources_stay_with_their_document(name):
    """A frame of another allowed origin cannot read or close the image of the page around
    it; an allowed page's image read from a device is refused at once, and the program goes on
    answering."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {'calls': [
        {'key': 'plugin:image|from_path', 'args': {'path': '/dev/zero'}, 'step': 'zero'},
        {'key': 'get_app_version', 'step': 'after'},
        {'navigate': 'http://localhost:3000/hostile?case=owner'}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        zero = recorder.wait('main', 'zero', port=3000)
        check(not zero['ok'] and zero['value'] == '/dev/zero is a device, not an image file',
              'the device: %r' % zero)
        after = recorder.wait('main', 'after', port=3000)
        check(after['ok'] and after['value'] == '1.0.0', 'after the device: %r' % after)
        stolen = recorder.wait('thief', 'stolen', port=3000)['value']
        invalid = 'resource id %d is invalid' % stolen['rid']
        for what in ('read', 'closed'):
            check(stolen[what] == {'ok': False, 'value': invalid}, '%s: %r' % (what, stolen))
        recorder.signal('stolen')
        own = recorder.wait('owner', 'own', port=3000)
        check(own['ok'] and own['value'] == [1, 2, 3, 4], 'the owner\'s image: %r' % own)


def honest_frames_and_history(name):
    """The honest paths: a same-origin frame of the tracker calls; a page that the engine
    keeps when it goes and brings back calls again."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {'calls': [
        {'iframe': 'http://localhost:3000/frame'},
        {'await': 'frame_done'},
        {'navigate': 'http://localhost:3000/hostile?case=toucher'}]}
    recorder.plans[(3000, 'frame')] = {'calls': [{'key': 'get_app_version', 'step': 'own'}]}
    recorder.plans[(3000, 'slow')] = {'calls': [{'key': 'get_app_version', 'step': 'own'}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        own = recorder.wait('frame', 'own', port=3000)
        check(own['ok'] and own['value'] == '1.0.0', 'same-origin frame: %r' % own)
        recorder.signal('frame_done')
        # A frame whose first document its parent reached into calls as its own page.
        recorder.wait('toucher', 'touched', port=3000)
        own = recorder.wait('slow', 'own', port=3000)
        check(own['ok'] and own['value'] == '1.0.0', 'touched same-origin frame: %r' % own)
        recorder.signal('checked')
        first = recorder.wait('kept', 'first', port=3000)
        check(first['ok'] and first['value'] == '1.0.0', 'before it went: %r' % first)
        recorder.wait('back', 'shown', port=3000)
        came = wait_for('the page to come back', lambda: recorder.find(
            'kept', 'restored', port=3000) or recorder.find('kept', 'reloaded', port=3000))
        if came['step'] == 'restored':
            check(came['ok'] and came['value'] == '1.0.0', 'restored page: %r' % came)
        else:
            print('the engine loaded the page again instead of keeping it')




FLOOD_SECONDS = 20
GROWTH_BOUND_KIB = 128 * 1024


def foreign_frame_flood(name):
    """A foreign frame inside the tracker sends refused calls of 200 MiB, one after another
    and three at once, for twenty seconds: every one is refused, the program's own process
    does not take them in (its memory stays within a bound), and meanwhile F9 still toggles
    the overlay and the overlay page's own calls are answered."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {'calls': [
        {'iframe': 'http://localhost:3001/hostile?case=flood'}]}
    recorder.plans[(3000, 'overlay')] = {'calls': [{'await': 'flood'}] + [
        {'wait': 500, 'key': 'get_app_version', 'step': 'during-%d' % i} for i in range(20)]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('flood', 'armed', port=3001)
        recorder.wait('overlay', 'loaded', port=3000)
        time.sleep(2)
        memory = MemoryWatch(program.proc.pid, GROWTH_BOUND_KIB, 'under the flood')
        recorder.signal('flood')
        shown = False
        started = time.monotonic()
        toggles = 0
        while time.monotonic() - started < FLOOD_SECONDS:
            desktop.x(['xdotool', 'key', 'F9'])
            shown = not shown
            # A generous time: the toggle is waited for to tell a hang, not timed.
            wait_for('F9 to %s the overlay under the flood' % ('show' if shown else 'hide'),
                     lambda: memory.bounded() or
                     desktop.geometry(program.overlay)['mapped'] == shown,
                     timeout=30)
            toggles += 1
            time.sleep(0.3)
        for i in range(20):
            answer = wait_for('the overlay call %d' % i, lambda: memory.bounded() or recorder.find(
                'overlay', 'during-%d' % i, port=3000), timeout=30)
            check(answer['ok'] and answer['value'] == '1.0.0', 'overlay call %d: %r' % (i, answer))
        recorder.signal('stop')
        flooded = wait_for('the flood to end', lambda: memory.bounded() or recorder.find(
            'flood', 'flooded', port=3001), timeout=120)
        print('%d refused calls of 200 MiB, %d toggles; the program grew by %.1f MiB at most' % (
            flooded['value']['made'], toggles, memory.peak_mib()))
        check(flooded['value']['made'] >= 4, 'too few calls were made: %r' % flooded)
        check(not flooded['value']['other'], 'answers other than the refusal: %r' % flooded)
        check(program.alive(), 'the program ended under the flood')


def large_event_from_allowed_page(name):
    """The honest path stays open whatever its size: an allowed page's event of 16 MiB
    reaches its own listener and the overlay page's."""
    size = 16 * 2 ** 20
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = {'calls': [
        {'listen': 'e2e-large', 'step': 'heard', 'measure': True},
        {'await': 'overlay_listening'},
        {'emit': 'e2e-large', 'size': size}]}
    recorder.plans[(3000, 'overlay')] = {'calls': [
        {'listen': 'e2e-large', 'step': 'heard', 'measure': True}]}
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        recorder.wait('overlay', 'done', port=3000)
        recorder.signal('overlay_listening')
        expected = {'length': size, 'ends': 'headeeeeeeeetail'}
        for page in ('main', 'overlay'):
            heard = recorder.wait(page, 'heard', port=3000, timeout=60)
            check(heard['ok'] and heard['value'] == expected, '%s heard %r' % (page, heard))
        check(not recorder.find('main', 'emit', port=3000), 'the emission was refused')


# The program's script dialogs are titled with the address of the page of their window.
DIALOG_TITLE = '^JavaScript - http://localhost:3000/'
DIALOG_TEXT_LIMIT = 2000


def show_dialogs(recorder, port, dialogs, frame):
    """The main window's tracker page shows the dialogs page of `port` in a frame of its own
    (`frame`) or goes on to it."""
    url = 'http://localhost:%d/hostile?case=dialogs&list=%s' % (
        port, urllib.parse.quote(json.dumps(dialogs)))
    recorder.plans[(3000, 'main')] = {'calls': [{'iframe' if frame else 'navigate': url}]}


def dialog_shown(desktop, probe=lambda: None):
    """The script dialog's window, once it is on screen; `probe` runs while it is waited for."""
    return wait_for('the script dialog', lambda: probe() or desktop.find_window(
        DIALOG_TITLE, visible=True), timeout=60)


def press(desktop, dialog, keys):
    """Keys as a person presses them in the dialog, or 'close' for its window's close button,
    or 'type:TEXT'."""
    desktop.x(['xdotool', 'windowactivate', '--sync', dialog])
    for key in keys:
        if key == 'close':
            desktop.x(['wmctrl', '-i', '-c', dialog])
        elif key.startswith('type:'):
            desktop.x(['xdotool', 'type', '--delay', '20', key[5:]])
        else:
            desktop.x(['xdotool', 'key', key])


def dialog_message(desktop, dialog):
    """The message as the dialog shows it: Tab from the answer button goes round to the
    message, which is selected whole (the X primary selection) when it takes the focus."""
    press(desktop, dialog, ['Tab'])
    return wait_for('the message to be selected', lambda: desktop.x(
        ['xclip', '-o', '-selection', 'primary'], check_rc=False), timeout=30)


def dialog_gone(desktop, dialog, probe=lambda: None):
    """Waits until that dialog's window is off the screen (the page may show its next one)."""
    wait_for('the dialog to close', lambda: probe() or dialog not in desktop.x(
        ['xdotool', 'search', '--onlyvisible', '--name', DIALOG_TITLE], check_rc=False).split(),
             timeout=30)


# The engine hands a dialog's whole message to the program's process (a few copies of it on
# the way, given back a moment later); the program keeps at most the engine's one copy while
# the dialog is up.
DELIVERY_BOUND_KIB = 512 * 1024


def script_dialog_from_foreign_frame(name):
    """A foreign frame inside the tracker shows an alert of 50 MiB: the program shows the first
    2000 characters of it and does not lay out the rest (its own process holds no more than
    the bound while the dialog is up), F9 toggles the overlay while the dialog is up, and the
    frame's script goes on once the dialog is dismissed."""
    size = 50 * 2 ** 20
    recorder = Recorder()
    show_dialogs(recorder, 3001, [{'kind': 'alert', 'head': 'head', 'fill': 'p', 'size': size}],
                 frame=True)
    with Desktop(name) as desktop, Servers(recorder), Program(desktop) as program:
        recorder.wait('dialogs', 'armed', port=3001)
        recorder.wait('overlay', 'loaded', port=3000)
        time.sleep(2)
        memory = MemoryWatch(program.proc.pid, DELIVERY_BOUND_KIB, 'for the dialog')
        recorder.signal('dialogs')
        dialog = dialog_shown(desktop, memory.bounded)
        wait_for('the engine to give back its copies of the message',
                 lambda: memory.bounded() or memory.growth() <= GROWTH_BOUND_KIB, timeout=30)
        delivery = memory.peak_mib()
        # From now on, while the dialog is up, the tighter bound holds; its own peak is kept.
        memory.bound, memory.peak = GROWTH_BOUND_KIB, memory.before
        shown = False
        for _ in range(4):
            desktop.x(['xdotool', 'key', 'F9'])
            shown = not shown
            # A generous time: the toggle is waited for to tell a hang, not timed.
            wait_for('F9 to %s the overlay under the dialog' % ('show' if shown else 'hide'),
                     lambda: memory.bounded() or
                     desktop.geometry(program.overlay)['mapped'] == shown,
                     timeout=30)
        message = dialog_message(desktop, dialog)
        expected = 'head' + 'p' * (DIALOG_TEXT_LIMIT - 4) + '…'
        check(message == expected, 'the dialog shows %d characters: %r...%r' % (
            len(message), message[:8], message[-8:]))
        memory.bounded()
        press(desktop, dialog, ['Return'])
        dialog_gone(desktop, dialog, memory.bounded)
        answer = wait_for('the frame to go on', lambda: memory.bounded() or recorder.find(
            'dialogs', 'answer-0', port=3001), timeout=60)
        check(answer['value'] == 'undefined', 'the alert returned %r' % answer)
        memory.bounded()
        check(program.alive(), 'the program ended')
        print('the program grew by %.1f MiB at most while the message came, by %.1f MiB at '
              'most while the dialog was up' % (delivery, memory.peak_mib()))


# (dialog, what a person does, the message the dialog shows or None, what the page gets)
DIALOG_ANSWERS = [
    ({'kind': 'confirm', 'text': 'Go on?'}, ['Return'], 'Go on?', True),
    ({'kind': 'confirm', 'text': 'Go on?'}, ['Escape'], None, False),
    ({'kind': 'confirm', 'text': 'Go on?'}, ['close'], None, False),
    ({'kind': 'prompt', 'text': 'Name?', 'value': 'seven'}, ['Return'], None, 'seven'),
    ({'kind': 'prompt', 'text': 'Name?', 'value': 'seven'},
     ['ctrl+a', 'type:typed 8', 'Return'], None, 'typed 8'),
    ({'kind': 'prompt', 'text': 'Name?', 'value': 'seven'}, ['Escape'], None, None),
    ({'kind': 'prompt', 'text': 'Name?', 'value': ''}, ['Return'], None, ''),
    # A long default text is cut as the message is: the page gets what the person saw.
    ({'kind': 'prompt', 'text': 'Long', 'fill': 'ü', 'valueSize': 2500}, ['Return'], None,
     'ü' * DIALOG_TEXT_LIMIT + '…'),
    ({'kind': 'alert', 'fill': 'é', 'size': 3000}, ['Return'], 'é' * DIALOG_TEXT_LIMIT + '…',
     'undefined'),
    ({'kind': 'alert', 'fill': '🙂', 'size': DIALOG_TEXT_LIMIT}, ['Return'],
     '🙂' * DIALOG_TEXT_LIMIT, 'undefined'),
]


def script_dialog_answers(name):
    """The honest path: the tracker's own page asks, and gets what the person answered."""
    recorder = Recorder()
    show_dialogs(recorder, 3000, [d for d, *_ in DIALOG_ANSWERS], frame=False)
    with Desktop(name) as desktop, Servers(recorder), Program(desktop):
        recorder.wait('dialogs', 'armed', port=3000)
        recorder.signal('dialogs')
        for i, (d, keys, message, expected) in enumerate(DIALOG_ANSWERS):
            recorder.wait('dialogs', 'showing-%d' % i, port=3000)
            dialog = dialog_shown(desktop)
            if message is not None:
                shown = dialog_message(desktop, dialog)
                check(shown == message, '%r shows %r' % (d, shown[:40]))
            press(desktop, dialog, keys)
            answer = recorder.wait('dialogs', 'answer-%d' % i, port=3000)
            check(answer['value'] == expected, '%r after %r: %r' % (d, keys, answer['value']))
            dialog_gone(desktop, dialog)

if __name__ == '__main__':
    run_cases({f.__name__: f for f in (navigation_left_unfinished, calls_during_navigation,
                                       unload_handlers_refused,
                                       kept_interface_of_navigating_child, no_send_function_left,
                                       resources_stay_with_their_document,
                                       honest_frames_and_history, foreign_frame_flood,
                                       large_event_from_allowed_page,
                                       script_dialog_from_foreign_frame,
                                       script_dialog_answers)})
