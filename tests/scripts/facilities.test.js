'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { makePage, HostRefusal } = require('./page');

const acl = (cmd) => new HostRefusal('Command ' + cmd + ' not allowed by ACL');
const sentPairs = (page) => page.calls.map((c) => [c.cmd, JSON.stringify(c.payload)]);

test('process: exit sends the code, 0 when none is given; relaunch sends restart with {}', async () => {
  const page = makePage();
  const { process } = page.ns();
  await process.exit();
  await process.exit(3);
  await process.relaunch();
  assert.deepStrictEqual(sentPairs(page), [
    ['plugin:process|exit', '{"code":0}'],
    ['plugin:process|exit', '{"code":3}'],
    ['plugin:process|restart', '{}']
  ]);
});

test('opener: the three calls under their keys', async () => {
  const page = makePage({ answer: (cmd) => (cmd.endsWith('open_path') ? acl(cmd) : null) });
  const { opener } = page.ns();
  await opener.openUrl('https://tracker.mivra.example/');
  await assert.rejects(opener.openPath('/etc'), (e) => e === 'Command plugin:opener|open_path not allowed by ACL');
  await opener.revealItemInDir('/tmp/a');
  assert.deepStrictEqual(sentPairs(page), [
    ['plugin:opener|open_url', '{"url":"https://tracker.mivra.example/"}'],
    ['plugin:opener|open_path', '{"path":"/etc"}'],
    ['plugin:opener|reveal_item_in_dir', '{"paths":["/tmp/a"]}']
  ]);
});

test('updater: a check that finds nothing resolves to null, not to an update', async () => {
  const page = makePage({ answer: () => null });
  assert.strictEqual(await page.ns().updater.check(), null);
  assert.deepStrictEqual(page.keys(), ['plugin:updater|check']);
});

test('updater: an update downloads with progress, installs, and closes both resources', async () => {
  const page = makePage({
    answer: (cmd) =>
      ({
        'plugin:updater|check': { rid: 4, currentVersion: '1.0.0', version: '1.1.0', date: null, body: 'b', rawJson: {} },
        'plugin:updater|download': 8
      })[cmd] ?? null
  });
  const update = await page.ns().updater.check({ timeout: 10 });
  assert.deepStrictEqual([update.available, update.version, update.rid], [true, '1.1.0', 4]);
  await assert.rejects(update.install(), (e) => e.message === 'Update.install called before Update.download');
  assert.deepStrictEqual(page.keys(), ['plugin:updater|check']);
  const progress = [];
  await update.download((e) => progress.push(e.event));
  const download = page.calls[1].payload;
  page.deliver(download.onEvent.__channel__, { index: 0, message: { event: 'Started', data: { contentLength: 5 } } });
  page.deliver(download.onEvent.__channel__, { index: 1, message: { event: 'Finished' } });
  await update.install();
  await update.downloadAndInstall();
  await update.close();
  assert.deepStrictEqual(progress, ['Started', 'Finished']);
  assert.deepStrictEqual(page.keys().slice(1), [
    'plugin:updater|download',
    'plugin:updater|install',
    'plugin:updater|download_and_install',
    'plugin:resources|close'
  ]);
  assert.deepStrictEqual(page.calls[2].payload, { updateRid: 4, bytesRid: 8 });
  assert.deepStrictEqual(page.calls[4].payload, { rid: 4 });
});

test('global shortcuts: each call goes out under its key and the refusal reaches the page', async () => {
  const page = makePage({ answer: acl });
  const { globalShortcut } = page.ns();
  const refused = (cmd) => (e) => e === 'Command plugin:global-shortcut|' + cmd + ' not allowed by ACL';
  await assert.rejects(globalShortcut.register('F9', () => {}), refused('register'));
  await assert.rejects(globalShortcut.register(['F9', 'F10'], () => {}), refused('register'));
  await assert.rejects(globalShortcut.isRegistered('F9'), refused('is_registered'));
  await assert.rejects(globalShortcut.unregister('F9'), refused('unregister'));
  await assert.rejects(globalShortcut.unregisterAll(), refused('unregister_all'));
  assert.deepStrictEqual(page.calls[0].payload.shortcuts, ['F9']);
  assert.deepStrictEqual(page.calls[1].payload.shortcuts, ['F9', 'F10']);
});

test('log: a record is refused by the host; attaching a logger listens for log events', async () => {
  const page = makePage({
    answer: (cmd) => (cmd === 'plugin:log|log' ? acl(cmd) : cmd === 'plugin:event|listen' ? 2 : null)
  });
  const { log } = page.ns();
  await assert.rejects(log.warn('careful'), (e) => e === 'Command plugin:log|log not allowed by ACL');
  assert.deepStrictEqual([page.calls[0].payload.level, page.calls[0].payload.message], [4, 'careful']);
  const records = [];
  const detach = await log.attachLogger((r) => records.push(r));
  const listen = page.calls[1];
  assert.deepStrictEqual([listen.cmd, listen.payload.event], ['plugin:event|listen', 'log://log']);
  page.deliver(listen.payload.handler, { event: 'log://log', id: 2, payload: { level: 3, message: 'hi' } });
  await detach();
  assert.deepStrictEqual(JSON.parse(JSON.stringify(records)), [{ level: 3, message: 'hi' }]);
  assert.strictEqual(page.keys()[2], 'plugin:event|unlisten');
});
