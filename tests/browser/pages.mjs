// What a visitor sees: loads the index page and the get-user form in headless
// Chromium and submits the form. Usage: node pages.mjs http://127.0.0.1:PORT [xsrf]
// With "xsrf" the program runs with sessions and XSRF protection on: the form must
// carry the token, and a script's POST must send it from the cookie.
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const base = process.argv[2];
const xsrf = process.argv[3] === 'xsrf';
const profile = mkdtempSync(join(tmpdir(), 'corvane-chromium-'));
const fail = (message) => { console.error(message); process.exitCode = 1; };

const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  const text = await page.innerText('body');
  for (const shown of ['corvane.example', 'contact@corvane.example']) {
    if (!text.includes(shown)) fail(`index page lacks ${shown}: ${text}`);
  }
  const mail = await page.getAttribute('a[href^="mailto:"]', 'href');
  if (mail !== 'mailto:contact@corvane.example') fail(`mailto link is ${mail}`);
  const title = await page.title();
  if (title !== 'Welcome to corvane.example') fail(`title is ${title}`);

  await page.goto(`${base}/getuser`);
  if (xsrf) {
    const field = await page.$('form input[type=hidden][name=_xsrf]');
    const hidden = field && await field.getAttribute('value');
    if (!/^[0-9a-f]{32}$/.test(hidden ?? '')) fail(`hidden _xsrf field is ${hidden}`);
    const cookies = Object.fromEntries((await browser.cookies(base)).map((c) => [c.name, c]));
    const token = cookies._xsrf;
    if (!token || !token.value.startsWith(`${hidden}|`) || token.sameSite !== 'Lax' || token.httpOnly)
      fail(`_xsrf cookie is ${JSON.stringify(token)}`);
    const session = cookies.rookerysessionID;
    if (!session || !session.httpOnly || session.sameSite !== 'Lax' || !/^[0-9a-f]{32}$/.test(session.value))
      fail(`session cookie is ${JSON.stringify(session)}`);
    const statuses = await page.evaluate(async () => {
      const post = (headers) => fetch('/getuser', {
        method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers },
        body: 'data=script',
      }).then((r) => r.status);
      const cookie = document.cookie.split('; ').find((c) => c.startsWith('_xsrf='))?.slice(6) ?? '';
      return [await post({}), await post({ 'X-Xsrftoken': decodeURIComponent(cookie) })];
    });
    if (statuses[0] !== 422 || statuses[1] !== 200) fail(`script POSTs got ${statuses}`);
  }
  await page.fill('#data', 'hi <b>there</b>');
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  const echo = await page.innerText('body');
  if (echo !== 'you request pos data is hi <b>there</b>') fail(`echo is ${JSON.stringify(echo)}`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
