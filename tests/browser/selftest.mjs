// Proves the walk on the hand-written fixture site: the intact site passes, and
// each broken copy fails with a message that names the document and what broke.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, walk, summary } from './walk.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, 'fixture-site', 'output');
const COVER_TITLE = '試験の本';

// Replaces ASCII text inside a Shift_JIS file without decoding it.
function edit(file, from, to) {
  const text = fs.readFileSync(file).toString('latin1');
  if (!text.includes(from)) throw new Error(`${file} does not hold ${from}`);
  fs.writeFileSync(file, Buffer.from(text.replace(from, to), 'latin1'));
}

const cases = [
  { name: 'intact site', expect: [], stats: { frames: 6, links: 33, documents: 13, pages: 7, pictures: 5 } },
  {
    name: 'page file missing',
    breakSite: (d) => fs.rmSync(path.join(d, 'html/page00000004.html')),
    expect: [
      'html/page00000003.html: link "[次へ]" (page00000004.html): target html/page00000004.html is missing',
      'html/page00000002.html: link "右の川沿いへ" (page00000004.html): target html/page00000004.html is missing',
      'html/menu0001.html: link "ページ4" (page00000004.html): target html/page00000004.html is missing',
    ],
  },
  {
    name: 'chapter frameset missing',
    breakSite: (d) => fs.rmSync(path.join(d, 'html/chapter0002.html')),
    expect: [
      'html/page00000004.html: link "[次の章へ]" (chapter0002.html): target html/chapter0002.html is missing',
      'html/menu0000.html: link "第二章" (chapter0002.html): target html/chapter0002.html is missing',
    ],
  },
  {
    name: 'picture missing',
    breakSite: (d) => fs.rmSync(path.join(d, 'html/morning.png')),
    expect: ['html/page00000001.html: picture "morning.png" does not load (html/morning.png is missing)'],
  },
  {
    name: 'picture that does not decode',
    breakSite: (d) => fs.writeFileSync(path.join(d, 'html/icon1.png'), 'not a picture'),
    expect: ['html/menu0000.html: picture "icon1.png" does not load (it does not decode)'],
  },
  {
    name: 'menu frame missing',
    breakSite: (d) => fs.rmSync(path.join(d, 'html/menu0002.html')),
    expect: ['html/chapter0002.html: frame frame_menu (menu0002.html#icon) does not load: html/menu0002.html is missing'],
  },
  {
    name: 'menu frame not at the icon anchor',
    breakSite: (d) => edit(path.join(d, 'html/chapter0002.html'), 'menu0002.html#icon', 'menu0002.html'),
    expect: ['html/chapter0002.html: frame frame_menu shows "menu0002.html", expected "menu0002.html#icon"'],
  },
  {
    name: 'frame without its name',
    breakSite: (d) => edit(path.join(d, 'index.html'), 'name="frame_page"', 'name="main"'),
    expect: ['index.html: has no frame named "frame_page"'],
  },
  {
    name: 'chapter link without target _parent',
    breakSite: (d) => edit(path.join(d, 'html/page00000005.html'),
      '<a href="chapter0002.html" target="_parent">', '<a href="chapter0002.html">'),
    expect: ['html/page00000005.html: link "[章の最初へ]" (chapter0002.html): opens the frameset html/chapter0002.html'
      + ' inside frame_page (needs target="_parent")'],
  },
  {
    name: 'menu page entry without target frame_page',
    breakSite: (d) => edit(path.join(d, 'html/menu0002.html'),
      '<a href="page00000005.html" target="frame_page">', '<a href="page00000005.html">'),
    expect: ['html/menu0002.html: link "ページ5" (page00000005.html): opens html/page00000005.html in frame_menu'
      + ' (needs target="frame_page")'],
  },
  {
    name: 'cover declared in the wrong charset',
    breakSite: (d) => edit(path.join(d, 'html/page00000000.html'), 'charset=Shift_JIS', 'charset=UTF-8'),
    expect: ['html/page00000000.html: title', 'html/page00000000.html: cover title shows'],
  },
  {
    name: 'page text in another charset',
    breakSite: (d) => edit(path.join(d, 'html/page00000003.html'), '</body>', '\xFF\xFE</body>'),
    expect: ['html/page00000003.html: text does not decode as Shift_JIS'],
  },
];

const browser = await launchBrowser();
let passed = 0;
let failed = 0;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'yqtb-walk-'));
try {
  for (const [i, c] of cases.entries()) {
    const site = path.join(work, String(i), 'output');
    fs.cpSync(fixture, site, { recursive: true });
    c.breakSite?.(site);
    const { failures, stats } = await walk(site, { expectTitle: COVER_TITLE, browser });
    const problems = [];
    if (c.expect.length === 0 && failures.length) problems.push(...failures.map((f) => `unexpected: ${f}`));
    if (c.expect.length && !failures.length) problems.push('the walk passed a broken site');
    for (const want of c.expect) {
      if (!failures.some((f) => f.startsWith(want))) problems.push(`no failure starting with: ${want}`);
    }
    for (const [key, value] of Object.entries(c.stats || {})) {
      if (stats[key] !== value) problems.push(`${key}: ${stats[key]}, expected ${value}`);
    }
    if (problems.length) {
      failed++;
      console.log(`not ok - ${c.name}`);
      for (const p of problems) console.log(`    ${p}`);
      for (const f of failures) console.log(`    reported: ${f}`);
    } else {
      passed++;
      console.log(`ok - ${c.name}: ${failures.length ? failures[0] : summary(stats)}`);
    }
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
