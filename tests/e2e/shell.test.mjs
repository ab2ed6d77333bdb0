// The shell through the real window: page origin, CSP, the bridge, the capability, navigation.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { decodePng, distinctColours, invoke, startClient, until, waitForPage } from './harness.mjs';

// A loopback web server that answers every request with a page: { url, requests(), connections(),
// close() }. WebKit may open a connection ahead of a click on a link (no request is sent on it),
// so a navigation that never happened shows as no request; a connection alone counts for fetch.
async function startWitness() {
  const requests = [];
  let connections = 0;
  const server = createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
  });
  server.on('connection', () => { connections += 1; });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests: () => [...requests],
    connections: () => connections,
    close: () => new Promise((ok) => { server.closeAllConnections(); server.close(ok); }),
  };
}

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

  describe('off the app origin', () => {
    let witness;
    before(async () => { witness = await startWitness(); });
    after(async () => { await witness?.close(); });

    // Once this answers, the launcher has decided every navigation and window the page asked for
    // before: the page's scheduled navigations run before a later turn of its loop, each asks the
    // launcher first, and the launcher answers messages in order. WebDriver's next command then
    // waits for a load the launcher let through, so a request it allowed has reached the server.
    async function decided() {
      const answered = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        setTimeout(() => {
          if (!window.__ORVANE__) return done('the application page is gone');
          window.__ORVANE__.invoke('plugin:window|title', { label: 'main' }).then(() => done(true), (e) => done(String(e)));
        }, 0);`);
      assert.equal(answered, true);
      return driver.getCurrentUrl();
    }

    // Puts `html` at the top left of the page, above everything, for a real click.
    const place = (html) => driver.executeScript(`
      document.getElementById('witness-box')?.remove();
      const box = document.createElement('div');
      box.id = 'witness-box';
      box.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;background:#fff;padding:8px';
      box.innerHTML = arguments[0];
      document.body.append(box);
      window.__stay = 'still here';`, html);

    // Each attempt starts on the application page, also after one that left it.
    async function onAppPage() {
      if ((await driver.getCurrentUrl()).startsWith('orvane://localhost/')) return;
      await driver.get('orvane://localhost/index.html');
      await waitForPage(driver);
    }

    const ways = [
      ['location.href', async (url) => { await place(''); await driver.executeScript('location.href = arguments[0]', url); }],
      ['a clicked link', async (url) => {
        await place(`<a id="witness-go" href="${url}">dalej</a>`);
        await driver.findElement({ id: 'witness-go' }).click();
      }],
      ['a posted form', async (url) => {
        await place(`<form method="post" action="${url}"><input name="q" value="1"><button id="witness-go">ok</button></form>`);
        await driver.findElement({ id: 'witness-go' }).click();
      }],
      ['a clicked link to a new window', async (url) => {
        await place(`<a id="witness-go" href="${url}" target="_blank">nowe okno</a>`);
        await driver.findElement({ id: 'witness-go' }).click();
      }],
    ];
    for (const [way, attempt] of ways) {
      test(`${way} to a server that answers never reaches it, and the view stays on the application page`, async () => {
        await onAppPage();
        const before = await driver.getCurrentUrl();
        const earlier = witness.requests().length;
        await attempt(`${witness.url}/${way.replaceAll(' ', '-')}`);
        assert.equal(await decided(), before);
        assert.equal(await driver.executeScript('return window.__stay'), 'still here');
        assert.equal((await driver.getAllWindowHandles()).length, 1);
        assert.deepEqual(witness.requests().slice(earlier), []);
      });
    }

    test('window.open from a click answers null, reaches no server and opens no window', async () => {
      await onAppPage();
      const earlier = witness.requests().length;
      const url = `${witness.url}/window-open`;
      await place('<button id="witness-go">open</button>');
      await driver.executeScript(`
        window.__opened = 'not clicked';
        document.getElementById('witness-go').addEventListener('click', () => {
          window.__opened = window.open(arguments[0], '_blank') === null ? null : 'a window';
        });`, url);
      await driver.findElement({ id: 'witness-go' }).click();
      await decided();
      assert.equal(await driver.executeScript('return window.__opened'), null);
      assert.deepEqual(witness.requests().slice(earlier), []);
      assert.equal((await driver.getAllWindowHandles()).length, 1);
    });

    test('a fetch to an https address the policy does not list is refused before it connects', async () => {
      await onAppPage();
      const unlisted = await startWitness();
      try {
        // The server notes the connection before the page can learn the fetch failed.
        const fetched = await driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          window.__violation = null;
          document.addEventListener('securitypolicyviolation', (e) => { window.__violation = e.violatedDirective; },
            { once: true });
          fetch(arguments[0]).then(() => done('answered'), () => done('refused'));`,
        `${unlisted.url.replace('http:', 'https:')}/fetched`);
        assert.equal(fetched, 'refused');
        assert.equal(unlisted.connections(), 0);
        const violated = await until(() => driver.executeScript('return window.__violation'), 10000, 'the policy violation');
        assert.equal(violated, 'connect-src');
      } finally {
        await unlisted.close();
      }
    });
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
