// What a visitor sees: loads the index page and the get-user form in headless
// Chromium and submits the form. Usage: node pages.mjs http://127.0.0.1:PORT
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const base = process.argv[2];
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
  await page.fill('#data', 'hi <b>there</b>');
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  const echo = await page.innerText('body');
  if (echo !== 'you request pos data is hi <b>there</b>') fail(`echo is ${JSON.stringify(echo)}`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
