#!/usr/bin/env python3
"""Desktop cases of what a cut leaves behind: downloads cut by a restart, an exit, the session's
end or a kill, downloads that frames start on their own, and the session's end during a
restart. ctest runs each one as its own process: leftover_cases.py CASE."""
import os
import signal
import subprocess
import time

from cases import download_folder, files_in, under_way
from harness import Desktop, Program, Recorder, Servers, check, ended, run_cases, wait_for

PARTIAL = 'partial-' * 200  # more than the engine looks at before it takes a download
RESTART = {'key': 'plugin:process|restart', 'args': {}}


def start_tick(pid):
    with open('/proc/%d/stat' % pid) as f:
        return int(f.read().rpartition(')')[2].split()[19])


def boot_id():
    with open('/proc/sys/kernel/random/boot_id') as f:
        return f.read().strip()


def ended_process():
    """The mark of a process that has ended: its id and the tick it started at."""
    child = subprocess.Popen(['sleep', '0.3'])
    mark = '%s %d %d\n' % (boot_id(), child.pid, start_tick(child.pid))
    child.wait()
    return mark


def marked_folder(path, mark, files=('keep',)):
    os.makedirs(path)
    os.chmod(path, 0o700)
    with open(os.path.join(path, '.mivra-owner'), 'w') as f:
        f.write(mark)
    for name in files:
        with open(os.path.join(path, name), 'w') as f:
            f.write('kept')


def plant(desktop, folder):
    """What the download folder holds that is not the program's to remove, beside one folder
    that an earlier, killed run left: named as the program names its own but without its mark;
    marked by a copy of the program that still runs (this test stands in for it); a link to a
    marked folder elsewhere; a file. What must stay, as a listing to compare with."""
    os.makedirs(os.path.join(folder, '.mivra-download-nomark'), mode=0o700)
    with open(os.path.join(folder, '.mivra-download-nomark', 'keep'), 'w') as f:
        f.write('kept')
    marked_folder(os.path.join(folder, '.mivra-download-runs01'),
                  '%s %d %d\n' % (boot_id(), os.getpid(), start_tick(os.getpid())))
    elsewhere = os.path.join(desktop.home, 'elsewhere', '.mivra-download-bait01')
    marked_folder(elsewhere, ended_process())
    os.symlink(elsewhere, os.path.join(folder, '.mivra-download-linked'))
    with open(os.path.join(folder, '.mivra-download-afile'), 'w') as f:
        f.write('kept')
    marked_folder(os.path.join(folder, '.mivra-download-dead01'), ended_process(),
                  files=('big.iso', 'big.iso.wkdownload'))
    return kept_listing(desktop, folder)


# What plant() puts into the download folder that is not the program's to remove.
PLANTED = ('.mivra-download-nomark', '.mivra-download-runs01', '.mivra-download-linked',
           '.mivra-download-afile')


def kept_listing(desktop, folder):
    """Every path under the download folder and the folder elsewhere, the program's own
    download folders left out, and whether each is a link."""
    found = {}
    for top in (folder, os.path.join(desktop.home, 'elsewhere')):
        for root, dirs, files in os.walk(top):
            for name in dirs + files:
                path = os.path.join(root, name)
                first = os.path.relpath(path, top).split(os.sep)[0]
                if top == folder and first.startswith('.mivra-download-') and \
                        first not in PLANTED:
                    continue
                found[path] = os.path.islink(path)
    return found


def ours(folder):
    """The download folders of the program's own runs."""
    return sorted(e for e in under_way(folder) if e not in PLANTED)


def main_loads(recorder):
    with recorder.lock:
        return len([r for r in recorder.reports if (r['page'], r['step']) == ('main', 'loaded')])


def restart_during_download(name):
    """A page restarts the program while a download is under way: the download's folder is
    gone before the new image starts, nothing of it is in the download folder, and what is not
    the program's own stays as it was."""
    recorder = Recorder()
    recorder.plans[(3000, 'main')] = [
        {'calls': [{'top': '/partial?name=big.iso&body=' + PARTIAL}, {'wait': 1000},
                   {'await': 'under_way'}, RESTART]},
        {'calls': []},
    ]
    with Desktop(name) as desktop:
        folder = download_folder(desktop)
        with Servers(recorder), Program(desktop) as program:
            recorder.wait('main', 'loaded')
            # The start removed what the killed run left, and only that.
            kept = plant(desktop, folder)
            wait_for('the download under way', lambda: len(ours(folder)) == 2)
            recorder.signal('under_way')
            wait_for('the restart', lambda: main_loads(recorder) == 2, timeout=60)
            check(program.alive(), 'the program ended')
            check(ours(folder) == [], 'left after the restart: %r' % ours(folder))
            check(files_in(folder, 'big') == {}, 'files: %r' % files_in(folder, 'big'))
            check(kept_listing(desktop, folder) == kept, 'what is not ours changed')
            recorder.signal('cut')


def cut_downloads_leave_nothing(name):
    """A download cut by the page's exit, the session's end or a kill leaves at most its own
    folder, and only after a kill; the next start removes it, and nothing that is not the
    program's own."""
    with Desktop(name) as desktop:
        folder = download_folder(desktop)
        kept = plant(desktop, folder)
        for way in ('exit', 'SIGTERM', 'SIGKILL'):
            recorder = Recorder()
            recorder.plans[(3000, 'main')] = [
                {'calls': [{'await': 'go'}, {'top': '/partial?name=big.iso&body=' + PARTIAL},
                           {'wait': 1000}, {'await': 'end'},
                           {'key': 'plugin:process|exit', 'args': {'code': 0}}]},
                {'calls': []},
            ]
            with Servers(recorder):
                with Program(desktop) as program:
                    recorder.wait('main', 'loaded')
                    check(ours(folder) == [], '%s: left at the start: %r' % (way, ours(folder)))
                    check(kept_listing(desktop, folder) == kept,
                          '%s: what is not ours changed' % way)
                    recorder.signal('go')
                    wait_for('the download under way', lambda: len(ours(folder)) == 1)
                    helpers = program.children()
                    if way == 'exit':
                        recorder.signal('end')
                    elif way == 'SIGTERM':
                        program.proc.send_signal(signal.SIGTERM)
                    else:
                        program.proc.kill()
                    code = program.wait_exit()
                    if way != 'SIGKILL':
                        check(code == 0, '%s: exit code %r' % (way, code))
                        check(ours(folder) == [], '%s: left: %r' % (way, ours(folder)))
                    else:
                        # The engine's own processes end once their program is gone.
                        wait_for('the engine to end', lambda: all(ended(p) for p in helpers))
                check(files_in(folder, 'big') == {}, '%s: files: %r' % (
                    way, files_in(folder, 'big')))
                recorder.signal('cut')
        with Servers(Recorder()), Program(desktop):
            wait_for('the start to remove what the kill left', lambda: ours(folder) == [])
            check(kept_listing(desktop, folder) == kept, 'what is not ours changed')


def frames_download_only_after_a_click(name):
    """Frames other than the page (a foreign one and one of the page's own origin) start
    downloads on their own in every way a page can: pointed at attachments, scripted clicks on
    links with a download name, blobs, data addresses, without a referrer. Each is refused with
    one line on standard error, and nothing lands; the page's own download and the downloads
    that follow the user's clicks in the foreign frame land, the one chosen in the engine's
    menu on a link as well."""
    recorder = Recorder()
    burst = []
    for n in range(5):
        burst += [{'download': '/file?body=burst-link', 'name': 'burst.bin'}, {'wait': 150}]
    burst += [{'blob': 'burst-blob', 'name': 'burst.bin'}, {'wait': 150},
              {'data': 'burst-data', 'name': 'burst.bin'}, {'wait': 150},
              {'download': '/file?body=burst-noref', 'name': 'burst.bin',
               'referrer': 'no-referrer'}, {'wait': 150}]
    refused = 5 + 3 + 2
    recorder.plans[(3000, 'main')] = {'calls': [
        {'iframe': '/file?name=burst.bin&body=own-frame'},
        {'iframe': 'http://localhost:3001/file?name=burst.bin&body=foreign-frame'},
        {'wait': 500},
        {'iframe': 'http://localhost:3001/frame'},
        {'await': 'refused'},
        {'download': '/file?body=page', 'name': 'page.bin'},
    ]}
    recorder.plans[(3001, 'frame')] = [
        {'calls': burst + [
            {'download': '/file?body=clicked-link', 'name': 'clicked.bin', 'clickable': True},
            {'await': 'clicked'},
            {'navigate': '/frame'}]},
        {'calls': [{'download': '/file?name=clicked-plain.bin&body=clicked-plain',
                    'clickable': True}]},
    ]
    with Desktop(name) as desktop:
        folder = download_folder(desktop)
        log = os.path.join(desktop.out, 'program.log')

        def refusals():
            with open(log, errors='replace') as f:
                return [line for line in f if line.startswith('download refused:')]

        with Servers(recorder), Program(desktop) as program:
            recorder.wait('frame', 'clickable', port=3001, timeout=60)
            wait_for('every refusal', lambda: len(refusals()) >= refused, timeout=20)
            time.sleep(1)
            check(len(refusals()) == refused, 'refusals: %r' % refusals())
            check(files_in(folder) == {} and ours(folder) == [], 'landed: %r %r' % (
                files_in(folder), ours(folder)))
            check(program.alive(), 'the program ended')
            recorder.signal('refused')
            wait_for('the page\'s own download', lambda: files_in(folder) == {'page.bin': 'page'})

            # The user clicks the foreign frame's link, then its plain link to an attachment.
            main = desktop.geometry(program.main)
            at = (str(main['x'] + main['width'] - 120), str(main['y'] + main['height'] - 70))
            desktop.x(['xdotool', 'mousemove', *at, 'click', '1'])
            wait_for('the clicked download', lambda: 'clicked.bin' in files_in(folder))
            recorder.signal('clicked')
            recorder.wait('frame', 'clickable', port=3001)
            time.sleep(0.5)
            desktop.x(['xdotool', 'mousemove', *at, 'click', '1'])
            wait_for('the clicked attachment', lambda: files_in(folder) == {
                'page.bin': 'page', 'clicked.bin': 'clicked-link',
                'clicked-plain.bin': 'clicked-plain'})
            # The engine's own menu on the link: its third choice downloads the linked file.
            desktop.x(['xdotool', 'mousemove', *at, 'click', '3'])
            time.sleep(1)
            desktop.screenshot('link-menu')
            desktop.x(['xdotool', 'key', 'Down', 'Down', 'Down', 'Return'])
            wait_for('the download chosen in the menu',
                     lambda: files_in(folder).get('clicked-plain (1).bin') == 'clicked-plain')
            check(len(refusals()) == refused, 'refusals after the clicks: %r' % refusals())


def answers_cut_early_are_removed(name):
    """Downloads whose answers end early are removed, whether the answer announced its length
    or not: a length promised and not sent, chunks cut inside one, no length and a dropped
    connection; the whole answers of each kind land."""
    cuts = [('announced', 'end'), ('announced', 'reset'), ('chunked', 'end'),
            ('chunked', 'reset'), ('none', 'reset')]
    recorder = Recorder()
    calls = []
    for n, (length, cut) in enumerate(cuts):
        calls += [{'top': '/partial?name=cut-%d.bin&length=%s&cut=%s&within=1&body=%s' % (
            n, length, cut, PARTIAL)}, {'wait': 700}]
    for length in ('announced', 'chunked', 'none'):
        calls += [{'top': '/file?name=whole-%s.bin&length=%s&body=whole' % (length, length)},
                  {'wait': 700}]
    recorder.plans[(3000, 'main')] = {'calls': calls}
    with Desktop(name) as desktop:
        folder = download_folder(desktop)
        with Servers(recorder), Program(desktop) as program:
            recorder.wait('main', 'loaded')
            wait_for('every download under way and the whole ones landed', lambda: len(
                ours(folder)) == len(cuts) and len(files_in(folder, 'whole')) == 3, timeout=30)
            recorder.signal('cut')
            wait_for('the cut downloads to leave nothing', lambda: not ours(folder))
            time.sleep(0.5)
            check(sorted(files_in(folder)) == ['whole-announced.bin', 'whole-chunked.bin',
                                               'whole-none.bin'],
                  'files: %r' % sorted(files_in(folder)))
            check(program.alive(), 'the program ended')


def session_end_during_restart(name):
    """SIGTERM, SIGINT or SIGHUP while a restart waits for the engine's processes (its network
    process is stopped here, so that the wait lasts) ends the program with 0: no new image
    starts after it."""
    with Desktop(name) as desktop:
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            recorder = Recorder()
            recorder.plans[(3000, 'main')] = [{'calls': [{'wait': 3000}, RESTART]}]
            with Servers(recorder), Program(desktop) as program:
                recorder.wait('main', 'loaded')
                network = [pid for pid in program.children() if command(pid).startswith(
                    'WebKitNetwork')]
                check(network, 'no network process under the program')
                for pid in network:
                    os.kill(pid, signal.SIGSTOP)
                wait_for('the restart to close the windows',
                         lambda: not desktop.find_window(Program.MAIN_TITLE), timeout=20)
                time.sleep(0.5)
                program.proc.send_signal(signo)
                code = program.wait_exit(timeout=30)
                check(code == 0, 'exit code %r after %s' % (code, signo.name))
                time.sleep(1)
                check(main_loads(recorder) == 1, 'the program started again after %s' %
                      signo.name)
                check(not desktop.find_window(Program.MAIN_TITLE), 'a window after %s' %
                      signo.name)


def command(pid):
    try:
        with open('/proc/%d/comm' % pid) as f:
            return f.read().strip()
    except OSError:
        return ''


if __name__ == '__main__':
    run_cases({f.__name__: f for f in (restart_during_download, cut_downloads_leave_nothing,
                                       frames_download_only_after_a_click,
                                       answers_cut_early_are_removed,
                                       session_end_during_restart)})
