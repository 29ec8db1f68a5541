// Ten tabs of one served site in headless Chromium: yqtbc --serve on a copy
// of the example book, each tab opening chapter 1. A browser gives one host
// six connections; a stream per tab would take them all and the seventh tab
// would never load. Every tab must load, the browser must keep one event
// stream for all of them, and a save must reach every tab's page frame.
//
// Usage: node tabs.mjs YQTBC EXAMPLE_BOOK_DIR WORK_DIR
import { launchBrowser } from './walk.mjs';
import { save, serveExample, servingArguments, sleep, until as untilWithin } from './served.mjs';

const TABS = 10;
const STEP_MS = 20000;
const [yqtbc, example, work] = servingArguments('tabs.mjs');

const failures = [];
const fail = (message) => failures.push(message);
const until = (test) => untilWithin(test, STEP_MS);

const served = serveExample(yqtbc, example, work);

let browser = null;
let loaded = 0;
let streams = 0;
let reached = 0;
try {
  const address = await served.address(STEP_MS);
  if (!address) throw new Error('yqtbc --serve printed no address');
  browser = await launchBrowser();
  const context = await browser.newContext();
  context.on('request', (request) => { if (request.url().endsWith('/.yqtb-events')) streams++; });
  const tabs = [];
  const pageFrame = (tab) => tab.frames().find((f) => f.name() === 'frame_page');
  const shows = async (tab, text) => {
    const f = pageFrame(tab);
    if (!f || !f.url().endsWith('/html/page00000001.html')) return null;
    if (!(await f.evaluate(() => document.readyState === 'complete'))) return null;
    const shown = await f.evaluate(() => document.body.innerText);
    return !text || shown.includes(text) ? shown : null;
  };
  for (let i = 0; i < TABS; i++) {
    const tab = await context.newPage();
    tab.setDefaultTimeout(STEP_MS);
    tabs.push(tab);
    try {
      await tab.goto(`${address}html/chapter0001.html`, { waitUntil: 'load', timeout: STEP_MS });
    } catch (error) {
      fail(`tab ${i + 1} did not load: ${error.message.split('\n')[0]}`);
      continue;
    }
    if (await until(() => shows(tab, null))) loaded++;
    else fail(`tab ${i + 1} shows no page frame`);
  }
  // Let every tab settle on who listens.
  await sleep(1500);
  if (streams !== 1) fail(`the browser opened ${streams} event streams for ${TABS} tabs, not one`);

  // A save reaches every tab.
  save(served.documentFile, (text) => text.replace('\n\n', '\nSaved while ten tabs read.\n\n'));
  for (let i = 0; i < tabs.length; i++) {
    if (await until(() => shows(tabs[i], 'Saved while ten tabs read.'))) reached++;
    else fail(`tab ${i + 1} did not show the save`);
  }
} catch (error) {
  fail(String(error && error.stack ? error.stack : error));
} finally {
  if (browser) await browser.close().catch(() => {});
}

const ending = await served.stop();
if (ending) fail(ending);

console.log(`tabs loaded: ${loaded} of ${TABS}; event streams opened: ${streams}; tabs that showed the save: ${reached}`);
if (served.errors) process.stdout.write(`(standard error)\n${served.errors}`);
if (failures.length) {
  console.error(`\nFAILED:\n${failures.map((f) => `  ${f}`).join('\n')}`);
  process.exit(1);
}
console.log('ten tabs: every check passed');
