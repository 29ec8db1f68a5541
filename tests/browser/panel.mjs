// The compile's errors over the page being read, in headless Chromium:
// yqtbc --serve on a copy of the example book, the reader on page 2 of
// chapter 1. A save with two errors and a warning brings a panel over the
// page frame that lists the errors (line, column, text) and the warning in a
// collapsed line, the page itself as it was; a page opened meanwhile shows
// it too. The files on disk never hold it. The next clean save removes the
// panel and shows the new text. A screenshot of the panel goes to
// SCREENSHOT.png when one is named.
//
// Usage: node panel.mjs YQTBC EXAMPLE_BOOK_DIR WORK_DIR [SCREENSHOT.png]
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from './walk.mjs';
import { save, serveExample, servingArguments, until as untilWithin } from './served.mjs';

const STEP_MS = 15000;
const [yqtbc, example, work] = servingArguments('panel.mjs');
const screenshot = process.argv[5] || '';

const failures = [];
const fail = (message) => failures.push(message);
const until = (test) => untilWithin(test, STEP_MS);

const served = serveExample(yqtbc, example, work, ['--lang=en']);
const { book, documentFile, transcript } = served;

let browser = null;
let panelText = '';
try {
  const address = await served.address(STEP_MS);
  if (!address) throw new Error('yqtbc --serve printed no address');
  browser = await launchBrowser();
  const page = await (await browser.newContext({ viewport: { width: 900, height: 560 } })).newPage();
  page.setDefaultTimeout(STEP_MS);
  const frame = (name) => page.frames().find((f) => f.name() === name);
  const shown = async (file) => {
    const f = frame('frame_page');
    if (!f || !f.url().replace(/#.*$/, '').endsWith(file)) return null;
    return (await f.evaluate(() => document.readyState === 'complete')) ? f : null;
  };
  const panel = async (f) => f.evaluate(() => {
    const box = document.getElementById('yqtb-report');
    return box ? { text: box.innerText, open: !!box.querySelector('details[open]'), top: box.getBoundingClientRect().top } : null;
  });

  await page.goto(`${address}html/chapter0001.html`);
  let reading = await until(() => shown('/html/page00000001.html'));
  if (!reading) throw new Error('chapter 1 did not open');
  await reading.locator('a[href="page00000002.html"]').click();
  reading = await until(() => shown('/html/page00000002.html'));
  if (!reading) throw new Error('page 2 did not open');
  if (await panel(reading)) fail('a panel before any error');
  const before = await reading.evaluate(() => document.body.innerText);
  await reading.evaluate(() => { window.__yqtbTestMark = 'page'; });

  // A bad save: a jump to a label that is a typo, a second label, and an unknown property.
  const good = fs.readFileSync(documentFile);
  save(documentFile, (text) => text.replace('@forest\n', '@forset\n$\n$colour=red\n'));
  const report = await until(async () => {
    const f = await shown('/html/page00000002.html');
    const found = f && (await panel(f));
    return found && found.text.includes('forset') ? found : null;
  });
  if (!report) {
    fail('no panel over the page frame within 15 s of a save with errors');
  } else {
    panelText = report.text;
    for (const wanted of ['errors (2)', 'forset', 'typo of forest', 'line ', 'nothing follows the $', 'Warnings (2)']) {
      if (!report.text.includes(wanted)) fail(`the panel lacks "${wanted}": ${report.text}`);
    }
    if (report.text.includes('[colour]')) fail('the warnings are not collapsed');
    if (report.open) fail('the warnings line is open at first');
    if (report.top !== 0) fail(`the panel is not at the top of the page frame: ${report.top}`);
  }
  if ((await frame('frame_page').evaluate(() => window.__yqtbTestMark)) !== 'page') fail('the page was reloaded after a compile with errors');
  if ((await frame('frame_page').evaluate(() => document.body.innerText)).indexOf(before.split('\n')[0]) < 0) fail('the page frame lost its page');
  if (await frame('frame_menu').evaluate(() => !!document.getElementById('yqtb-report'))) fail('the menu frame shows a panel too');
  if (screenshot) {
    await frame('frame_page').evaluate(() => { const d = document.querySelector('#yqtb-report details'); if (d) d.open = true; });
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot });
    await frame('frame_page').evaluate(() => { const d = document.querySelector('#yqtb-report details'); if (d) d.open = false; });
  }

  // A page opened while the errors stand shows them as well.
  await frame('frame_page').locator('a[href="page00000003.html"]').click();
  const next = await until(async () => {
    const f = await shown('/html/page00000003.html');
    const found = f && (await panel(f));
    return found && found.text.includes('forset') ? found : null;
  });
  if (!next) fail('a page opened after the failed compile shows no panel');

  // Only the answers carry it: the files are the compile's own.
  for (const name of ['page00000002.html', 'page00000003.html', 'chapter0001.html']) {
    const onDisk = fs.readFileSync(path.join(book, 'output/html', name), 'latin1');
    if (onDisk.includes('yqtb-report') || onDisk.includes('forset') || onDisk.includes('yqtbc --serve')) fail(`${name} on disk holds the panel or its script`);
  }

  // The clean save: the panel goes, and the page shows its new text.
  fs.writeFileSync(documentFile, Buffer.from(good.toString('latin1').replace('@forest\n', 'Mended: on to the forest.\n@forest\n'), 'latin1'));
  const mended = await until(async () => {
    const f = frame('frame_page');
    if (!f) return null;
    const state = await f.evaluate(() => ({ panel: !!document.getElementById('yqtb-report'), text: document.body.innerText }));
    return !state.panel && state.text.includes('Mended: ') ? state : null;
  });
  if (!mended) fail('the panel did not go, or the new text did not show, within 15 s of a clean save');
} catch (error) {
  fail(String(error && error.stack ? error.stack : error));
} finally {
  if (browser) await browser.close().catch(() => {});
}

const ending = await served.stop();
if (ending) fail(ending);

console.log('$ yqtbc --serve --lang=en forest.yqtb');
for (const line of transcript) console.log(line);
if (served.errors) process.stdout.write(`(standard error)\n${served.errors}`);
console.log(`\nthe panel over the page frame:\n${panelText}`);
if (failures.length) {
  console.error(`\nFAILED:\n${failures.map((f) => `  ${f}`).join('\n')}`);
  process.exit(1);
}
console.log('\nerror panel: every check passed');
