// Live reload while writing, in headless Chromium: yqtbc --serve --clean on a
// copy of the example book; the reader opens the site, goes to chapter 2 and
// on to its second page, and the document is saved with that page's text
// changed. The page frame must show the new text by itself, still on its
// page, the frameset around it not reloaded. Then a save removes the page
// being read: the frame falls back to its chapter. Ctrl-C (SIGINT) ends
// yqtbc with 0. Prints the session's transcript and the page frame's text
// before and after the edit.
//
// Usage: node live.mjs YQTBC EXAMPLE_BOOK_DIR WORK_DIR
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from './walk.mjs';
import { save, serveExample, servingArguments, until as untilWithin } from './served.mjs';

const STEP_MS = 15000;
const [yqtbc, example, work] = servingArguments('live.mjs');

const failures = [];
const fail = (message) => failures.push(message);
const until = (test) => untilWithin(test, STEP_MS);

const served = serveExample(yqtbc, example, work, ['--clean']);
const { book, documentFile, transcript } = served;

let browser = null;
let before = '';
let after = '';
try {
  const address = (await served.address(STEP_MS)) || fail('yqtbc --serve printed no address') || null;
  if (!address) throw new Error('no server');
  browser = await launchBrowser();
  const page = await (await browser.newContext()).newPage();
  page.setDefaultTimeout(STEP_MS);
  const frame = (name) => page.frames().find((f) => f.name() === name);
  const shown = async (name, file) => {
    const f = frame(name);
    if (!f || !f.url().replace(/#.*$/, '').endsWith(file)) return null;
    return (await f.evaluate(() => document.readyState === 'complete')) ? f : null;
  };

  // The reader: the cover, chapter 2 from its menu, then the page after its first.
  await page.goto(address);
  const menu = await until(() => shown('frame_menu', '/html/menu0000.html'));
  await menu.locator('a[href="chapter0002.html"]').click();
  let reading = await until(() => shown('frame_page', '/html/page00000008.html'));
  if (!reading) throw new Error(`chapter 2 did not open: ${page.url()}`);
  await reading.locator('a[href="page00000009.html"]').click();
  reading = await until(() => shown('frame_page', '/html/page00000009.html'));
  if (!reading) throw new Error('page 9 did not open');
  before = await reading.evaluate(() => document.body.innerText);
  // Marks that a reload of the frameset, or of the frame, would take away.
  await page.evaluate(() => { window.__yqtbTestMark = 'frameset'; });
  await reading.evaluate(() => { window.__yqtbTestMark = 'page'; });
  let pageLoads = 0;
  page.on('framenavigated', (f) => { if (f.name() === 'frame_page') pageLoads++; });

  // The save: the text of the page being read changes.
  save(documentFile, (text) => text.replace('<b>', '<b>Edited while reading: '));
  const changed = await until(async () => {
    const f = await shown('frame_page', '/html/page00000009.html');
    const text = f && (await f.evaluate(() => document.body.innerText));
    return text && text.includes('Edited while reading') ? text : null;
  });
  if (!changed) fail('the page frame did not show the new text within 15 s');
  else after = changed;
  if (!frame('frame_page').url().endsWith('/html/page00000009.html')) fail(`the page frame left its page: ${frame('frame_page').url()}`);
  if (!page.url().endsWith('/html/chapter0002.html')) fail(`the frameset changed: ${page.url()}`);
  if ((await page.evaluate(() => window.__yqtbTestMark)) !== 'frameset') fail('the frameset was reloaded');
  if ((await frame('frame_page').evaluate(() => window.__yqtbTestMark)) === 'page') fail('the page frame was not reloaded');
  if (pageLoads !== 1) fail(`the page frame loaded ${pageLoads} times, not once`);

  // The files are the compile's own; only the answers carry the script.
  const onDisk = fs.readFileSync(path.join(book, 'output/html/page00000009.html'), 'latin1');
  if (onDisk.includes('yqtbc --serve') || !onDisk.includes('Edited while reading')) fail('page00000009.html on disk is not the compile\'s');
  const sent = await (await fetch(`${address}html/page00000009.html`)).text();
  if (!sent.includes('yqtbc --serve')) fail('the page sent carries no reload script');

  // The last page, then a save that removes it: the frame falls back to its chapter.
  await frame('frame_page').locator('a[href="page00000010.html"]').click();
  if (!(await until(() => shown('frame_page', '/html/page00000010.html')))) throw new Error('page 10 did not open');
  save(documentFile, (text) => text.slice(0, text.lastIndexOf('\n\n$page=\n')) + '\n');
  const fellBack = await until(async () => {
    if (!page.url().endsWith('/html/chapter0002.html')) return null;
    return (await shown('frame_page', '/html/page00000008.html')) ? true : null;
  });
  if (!fellBack) fail(`the frame of a page gone did not fall back to its chapter: ${page.url()} ${frame('frame_page')?.url()}`);
  if (fs.existsSync(path.join(book, 'output/html/page00000010.html'))) fail('--clean left page00000010.html');
} catch (error) {
  fail(String(error && error.stack ? error.stack : error));
} finally {
  if (browser) await browser.close().catch(() => {});
}

const ending = await served.stop();
if (ending) fail(ending);

console.log('$ yqtbc --serve --clean forest.yqtb');
for (const line of transcript) console.log(line);
if (served.errors) process.stdout.write(`(standard error)\n${served.errors}`);
console.log(`\npage frame before the edit (html/page00000009.html):\n${before}`);
console.log(`\npage frame after the edit, without a reload by the reader:\n${after}`);
if (failures.length) {
  console.error(`\nFAILED:\n${failures.map((f) => `  ${f}`).join('\n')}`);
  process.exit(1);
}
console.log('\nlive reload: every check passed');
