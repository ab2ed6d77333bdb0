// The shell through the real window: page origin, CSP, the bridge, the capability, navigation.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { decodePng, distinctColours, invoke, startClient, waitForPage } from './harness.mjs';

describe('orvane-client window', () => {
  let client;
  let driver;
  before(async () => {
    client = await startClient();
    driver = client.driver;
    await waitForPage(driver);
  });
  after(async () => { await client?.close(); });

  test('the page comes from orvane://localhost/ and its own scripts run', async () => {
    const url = await driver.getCurrentUrl();
    assert.ok(url.startsWith('orvane://localhost/'), url);
    // The page names itself in the interface language; the window keeps the product name.
    assert.equal(await driver.getTitle(), 'ORVANE CLIENT — Launcher Minecraft');
    const state = await driver.executeScript('return document.documentElement.dataset.bootstrap');
    assert.equal(state, 'ready');
  });

  test('the window opens at 980 x 640 and is not blank', async () => {
    const size = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(size, [980, 640]);
    const png = decodePng(Buffer.from(await driver.takeScreenshot(), 'base64'));
    assert.ok(distinctColours(png) > 20, 'the screenshot is blank');
  });

  test('the window cannot be made smaller than 780 x 500', async () => {
    await driver.manage().window().setRect({ width: 500, height: 300 });
    const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.ok(inner[0] >= 780 && inner[1] >= 500, `inner size ${inner}`);
    await driver.manage().window().setRect({ width: 980, height: 640 });
  });

  test('an inline script is blocked by the content-security policy', async () => {
    // An inline script runs as it is added, or not at all; the violation is reported after.
    const result = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      document.addEventListener('securitypolicyviolation', (e) => {
        done({ ran: window.__inlineRan === true, violation: e.violatedDirective });
      }, { once: true });
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.head.append(s);
      if (window.__inlineRan === true) done({ ran: true, violation: null });`);
    assert.equal(result.ran, false);
    assert.match(result.violation ?? '', /^script-src/);
  });

  test('the bridge answers a command and rejects an unknown one', async () => {
    const ok = await invoke(driver, 'get_launcher_bootstrap');
    assert.equal(ok.ok, true);
    assert.equal(ok.value.launcherVersion, '0.1.7');
    const unknown = await invoke(driver, 'no_such_command');
    assert.deepEqual(unknown, { ok: false, error: 'Command no_such_command not found' });
    const wrongCase = await invoke(driver, 'Get_launcher_bootstrap');
    assert.deepEqual(wrongCase, { ok: false, error: 'Command Get_launcher_bootstrap not found' });
  });

  test('plug-in calls outside the capability are refused, granted ones answer', async () => {
    for (const command of ['plugin:window|set_size', 'plugin:window|hide', 'plugin:dialog|save',
      'plugin:dialog|message', 'plugin:process|exit', 'plugin:webview|create_webview_window']) {
      const r = await invoke(driver, command, { label: 'main' });
      assert.equal(r.ok, false, command);
      assert.match(r.error, /not allowed$/, command);
    }
    const maximized = await invoke(driver, 'plugin:window|is_maximized', { label: 'main' });
    assert.deepEqual(maximized, { ok: true, value: false });
    const title = await invoke(driver, 'plugin:window|title', { label: 'main' });
    assert.deepEqual(title, { ok: true, value: 'ORVANE CLIENT' });
  });

  test('messages without the key or from a frame are refused', async () => {
    const direct = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.orvane.postMessage(JSON.stringify({ key: 'x', cmd: 'get_launcher_bootstrap', args: {} }))
        .then((r) => done(String(r)), (e) => done('error ' + e.message));`);
    assert.equal(direct, 'error orvane:0"IPC message refused: not from the application page"');
    const framed = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.src = '/index.html';
      frame.onload = () => {
        const w = frame.contentWindow;
        done({ bridge: typeof w.__ORVANE__ });
      };
      document.body.append(frame);`);
    assert.deepEqual(framed, { bridge: 'undefined' });
  });

  test('confirm is the web view\'s own blocking dialog: false when dismissed, true when accepted', async () => {
    const answers = [];
    for (const accept of [false, true]) {
      await driver.executeScript(`setTimeout(() => { window.__answer = window.confirm('Usunąć?'); }, 0);`);
      const dialog = await driver.wait(async () => {
        try { return await driver.switchTo().alert(); } catch { return null; }
      }, 5000, 'no confirmation dialog');
      assert.equal(await dialog.getText(), 'Usunąć?');
      if (accept) await dialog.accept(); else await dialog.dismiss();
      answers.push(await driver.executeScript('return window.__answer'));
    }
    assert.deepEqual(answers, [false, true]);
  });

  test('navigation and new windows off the app origin do not happen', async () => {
    const before = await driver.getCurrentUrl();
    // window.open answers at once. The navigation starts on a later turn of the page's loop and
    // asks the launcher first; a call sent after that turn is answered only after the launcher
    // has decided, and a navigation let through would have run beforeunload by then.
    const attempt = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      let leaving = false;
      addEventListener('beforeunload', () => { leaving = true; });
      const w = window.open('http://127.0.0.1:9/', '_blank');
      location.href = 'http://127.0.0.1:9/elsewhere';
      setTimeout(() => window.__ORVANE__.invoke('plugin:window|title', { label: 'main' })
        .then(() => done({ blocked: w === null, leaving }), (e) => done({ blocked: w === null, leaving, error: String(e) })), 0);`);
    assert.deepEqual(attempt, { blocked: true, leaving: false });
    assert.equal(await driver.getCurrentUrl(), before);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
  });
});

describe('closing the window', () => {
  test('the title bar close button ends the launcher', async () => {
    const client = await startClient();
    try {
      await waitForPage(client.driver);
      assert.equal(client.clientRunning(), true);
      const close = await client.driver.findElement({ css: 'button[aria-label="Zamknij"]' });
      await close.click().catch(() => {});
      const end = Date.now() + 10000;
      while (client.clientRunning() && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
      assert.equal(client.clientRunning(), false);
    } finally {
      await client.close();
    }
  });
});
