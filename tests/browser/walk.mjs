// Walks a generated site in headless Chromium: every frameset, frame, menu entry,
// page link and picture must load from file://, and titles must decode with the
// charset each document declares.
//
// Usage: node walk.mjs SITE_OUTPUT_DIR [--expect-title TEXT] [--expect-text TEXT]... [--time-limit SECONDS]
// (each --expect-text must be shown, as the reader sees it, by some document of the walk)
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const FRAMESET_NAME = /^(index\.html|chapter\d{4,}\.html)$/;
const CHAPTER_NAME = /^chapter(\d{4,})\.html$/;
const MENU_NAME = /^menu\d{4,}\.html$/;
const COVER_NAME = 'page00000000.html';
const STEP_TIMEOUT_MS = 10000;

// The chromium found on PATH, or the one named by YQTB_CHROMIUM.
export function findChromium() {
  const set = process.env.YQTB_CHROMIUM;
  if (set) return set;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* not here */ }
    }
  }
  throw new Error('chromium not found on PATH (set YQTB_CHROMIUM to its path)');
}

export async function launchBrowser() {
  const isRoot = process.getuid?.() === 0;
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // Chromium refuses to start as root with its sandbox on.
    chromiumSandbox: !isRoot,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const withoutHash = (url) => url.replace(/#.*$/, '');
const collapse = (s) => s.replace(/[\t\n\f\r ]+/g, ' ').trim();

// The charset declared by a document's meta tag, or null.
function declaredCharset(bytes) {
  const m = /<meta[^>]*charset\s*=\s*["']?\s*([A-Za-z0-9_.:-]+)/i.exec(bytes.toString('latin1'));
  return m ? m[1] : null;
}

export async function walk(outputDir, options = {}) {
  const { expectTitle = null, expectTexts = [], timeLimitMs = 120000, browser: given = null } = options;
  const shownTexts = [];  // what each document checked showed
  const root = path.resolve(outputDir);
  const failures = [];
  const stats = { frames: 0, links: 0, documents: 0, pages: 0, pictures: 0, skipped: 0 };
  const fail = (msg) => failures.push(msg);
  const deadline = Date.now() + timeLimitMs;
  let timedOut = false;
  const outOfTime = () => {
    if (Date.now() <= deadline) return false;
    if (!timedOut) fail(`time limit of ${timeLimitMs / 1000} s reached after ${stats.links} links`);
    timedOut = true;
    return true;
  };
  const rel = (url) => {
    try {
      return path.relative(root, fileURLToPath(withoutHash(url))) || url;
    } catch {
      return url;
    }
  };
  const fileOf = (url) => {
    try {
      return fileURLToPath(withoutHash(url));
    } catch {
      return null;
    }
  };

  const indexFile = path.join(root, 'index.html');
  if (!fs.existsSync(indexFile)) {
    fail(`${indexFile} is missing`);
    return { failures, stats };
  }

  const browser = given || (await launchBrowser());
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  page.setDefaultNavigationTimeout(STEP_TIMEOUT_MS);
  const failedRequests = [];
  page.on('requestfailed', (r) => failedRequests.push({ url: r.url(), error: r.failure()?.errorText || 'failed' }));
  const popups = [];
  context.on('page', (p) => {
    popups.push(p.url());
    p.close().catch(() => {});
  });

  const checked = new Set();   // documents whose content was checked
  const queued = new Set();    // framesets and pages scheduled for a visit
  const queue = [];
  const enqueue = (item) => {
    const key = withoutHash(item.url);
    if (queued.has(key)) return;
    queued.add(key);
    queue.push(item);
  };

  const childFrame = (name) => page.frames().find((f) => f.parentFrame() === page.mainFrame() && f.name() === name);

  // Waits until frame shows a new, completely loaded document at url.
  async function settled(frame, url, marked) {
    const until = Math.min(Date.now() + STEP_TIMEOUT_MS, deadline);
    while (Date.now() < until) {
      if (frame.isDetached()) return false;
      if (withoutHash(frame.url()) === withoutHash(url) || frame.url().startsWith('chrome-error:')) {
        try {
          const ready = await frame.evaluate(
            (m) => document.readyState === 'complete' && (!m || !window.__yqtbSeen), marked);
          if (ready) return true;
        } catch { /* document being replaced */ }
      }
      await sleep(25);
    }
    return false;
  }

  // Content checks of one loaded document: its pictures, charset, title and text.
  async function checkDocument(frame) {
    const url = withoutHash(frame.url());
    if (checked.has(url)) return;
    checked.add(url);
    stats.documents++;
    const name = rel(url);
    const file = fileOf(url);
    if (!file || !fs.existsSync(file)) return;
    if (!FRAMESET_NAME.test(path.basename(file)) && !MENU_NAME.test(path.basename(file))) stats.pages++;

    const info = await frame.evaluate(async () => {
      const imgs = [...document.images];
      await Promise.all(imgs.map((img) => (img.complete ? null : new Promise((r) => {
        img.addEventListener('load', r, { once: true });
        img.addEventListener('error', r, { once: true });
      }))));
      return {
        title: document.title,
        text: document.body ? document.body.innerText : '',
        charset: document.characterSet,
        images: imgs.map((img) => ({ src: img.getAttribute('src'), url: img.src, ok: img.complete && img.naturalWidth > 0 })),
      };
    });

    for (const img of info.images) {
      stats.pictures++;
      if (img.ok) continue;
      const imgFile = fileOf(img.url);
      const why = imgFile && !fs.existsSync(imgFile) ? `${rel(img.url)} is missing` : 'it does not decode';
      fail(`${name}: picture "${img.src}" does not load (${why})`);
    }

    const bytes = fs.readFileSync(file);
    const charset = declaredCharset(bytes);
    if (!charset) {
      if (bytes.some((b) => b >= 0x80)) fail(`${name}: holds non-ASCII text but declares no charset`);
      return;
    }
    let decoder;
    try {
      decoder = new TextDecoder(charset);
    } catch {
      fail(`${name}: declares the unknown charset "${charset}"`);
      return;
    }
    if (decoder.encoding !== new TextDecoder(info.charset).encoding) {
      fail(`${name}: declares ${charset} but the browser decoded it as ${info.charset}`);
    }
    const m = /<title[^>]*>([\s\S]*?)<\/title>/i.exec(decoder.decode(bytes));
    if (info.title.includes('\uFFFD')) fail(`${name}: title "${info.title}" does not decode as ${charset}`);
    else if (m && !m[1].includes('&') && collapse(m[1]) !== info.title) {
      fail(`${name}: title shows "${info.title}", its ${charset} bytes say "${collapse(m[1])}"`);
    }
    shownTexts.push(collapse(info.text));
    // Text in another charset than the page declares shows as U+FFFD.
    const bad = info.text.indexOf('\uFFFD');
    if (bad >= 0) fail(`${name}: text does not decode as ${charset}: "${collapse(info.text.slice(Math.max(0, bad - 20), bad + 20))}"`);
    if (expectTitle !== null && path.basename(file) === COVER_NAME && path.dirname(file) === path.join(root, 'html')
        && info.title !== expectTitle) {
      fail(`${name}: cover title shows "${info.title}", expected "${expectTitle}"`);
    }
  }

  // Loads a frameset as the top document and checks its two frames.
  async function visitFrameset(url) {
    const name = rel(url);
    const file = fileOf(url);
    if (!file || !fs.existsSync(file)) {
      fail(`${name}: file is missing`);
      return null;
    }
    try {
      await page.goto(url, { waitUntil: 'load' });
    } catch (e) {
      fail(`${name}: does not load (${e.message.split('\n')[0]})`);
      return null;
    }
    await checkDocument(page.mainFrame());
    const elements = await page.evaluate(() => [...document.querySelectorAll('frame, iframe')].map((f) => ({
      name: f.name, src: f.getAttribute('src'), url: f.src,
    })));
    const chapter = CHAPTER_NAME.exec(path.basename(file));
    const isIndex = path.basename(file) === 'index.html';
    let pageFrameUrl = null;
    for (const want of ['frame_menu', 'frame_page']) {
      stats.frames++;
      const el = elements.find((e) => e.name === want);
      if (!el) {
        fail(`${name}: has no frame named "${want}"`);
        continue;
      }
      const expectedSrc = want === 'frame_menu'
        ? (isIndex ? 'html/menu0000.html' : chapter ? `menu${chapter[1]}.html#icon` : null)
        : (isIndex ? `html/${COVER_NAME}` : null);
      if (expectedSrc && el.src !== expectedSrc) fail(`${name}: frame ${want} shows "${el.src}", expected "${expectedSrc}"`);
      if (!expectedSrc && want === 'frame_page' && !/^page\d{8,}\.html$/.test(el.src || '')) {
        fail(`${name}: frame ${want} shows "${el.src}", expected a page file`);
      }
      const target = fileOf(el.url);
      if (!target || !fs.existsSync(target)) {
        fail(`${name}: frame ${want} (${el.src}) does not load: ${rel(el.url)} is missing`);
        continue;
      }
      const frame = childFrame(want);
      if (!frame || frame.url().startsWith('chrome-error:') || withoutHash(frame.url()) !== withoutHash(el.url)) {
        const err = failedRequests.find((r) => withoutHash(r.url) === withoutHash(el.url));
        fail(`${name}: frame ${want} (${el.src}) does not load${err ? ` (${err.error})` : ''}`);
        continue;
      }
      if (want === 'frame_menu' && chapter) {
        const at = await frame.evaluate(() => {
          const a = document.querySelector('a[name="icon"]');
          if (!a) return null;
          const top = a.getBoundingClientRect().top;
          return { hash: location.hash, visible: top >= 0 && top < window.innerHeight };
        });
        if (!at) fail(`${name}: menu ${el.src} has no anchor named "icon"`);
        else if (at.hash !== '#icon' || !at.visible) fail(`${name}: menu ${el.src} is not scrolled to its "icon" anchor`);
      }
      await checkDocument(frame);
      if (want === 'frame_page') pageFrameUrl = frame.url();
    }
    return pageFrameUrl;
  }

  // Puts the browser in the state a link is followed from: top document, and the page frame's page.
  async function restore(state) {
    if (page.url() !== state.top || page.frames().some((f) => f.url().startsWith('chrome-error:'))) {
      await page.goto(state.top, { waitUntil: 'load' });
    }
    if (state.page) {
      const fp = childFrame('frame_page');
      if (!fp) throw new Error(`${rel(state.top)} has no frame_page`);
      if (fp.url() !== state.page) await fp.goto(state.page, { waitUntil: 'load' });
    }
  }

  // Clicks every link of the document in frameName, from state, and checks where each lands.
  async function followLinks(state, frameName) {
    await restore(state);
    const frame = childFrame(frameName);
    const from = rel(frame.url());
    const links = await frame.evaluate(() => {
      const base = document.querySelector('base[target]')?.target || '';
      return [...document.querySelectorAll('a[href]')].map((a) => ({
        href: a.getAttribute('href'), url: a.href, target: a.getAttribute('target') ?? base, text: a.textContent.trim(),
      }));
    });
    for (let i = 0; i < links.length; i++) {
      if (outOfTime()) return;
      const link = links[i];
      const what = `${from}: link "${link.text}" (${link.href})`;
      if (!link.url.startsWith('file:')) {
        stats.skipped++;
        continue;
      }
      if (withoutHash(link.url) === withoutHash(frame.url()) && link.url.includes('#')) {
        stats.skipped++;
        continue;
      }
      const file = fileOf(link.url);
      const isFramesetLink = FRAMESET_NAME.test(path.basename(file || ''));
      if (!fs.existsSync(file)) {
        fail(`${what}: target ${rel(link.url)} is missing`);
        continue;
      }
      const target = link.target.toLowerCase();
      let landing;
      if (target === '_parent' || target === '_top') landing = 'top';
      else if (target === '' || target === '_self') landing = frameName;
      else if (target === 'frame_page' || target === 'frame_menu') landing = target;
      else {
        fail(`${what}: target "${link.target}" names no frame of the site`);
        continue;
      }
      if (isFramesetLink && landing !== 'top') {
        fail(`${what}: opens the frameset ${rel(link.url)} inside ${landing} (needs target="_parent")`);
        continue;
      }
      if (!isFramesetLink && landing === 'top') {
        fail(`${what}: replaces the whole frameset with ${rel(link.url)}`);
        continue;
      }
      const home = MENU_NAME.test(path.basename(file)) ? 'frame_menu' : 'frame_page';
      if (!isFramesetLink && landing !== home) {
        fail(`${what}: opens ${rel(link.url)} in ${landing} (needs target="${home}")`);
        continue;
      }

      try {
        await restore(state);
        const landingFrame = landing === 'top' ? page.mainFrame() : childFrame(landing);
        await landingFrame.evaluate(() => { window.__yqtbSeen = true; });
        stats.links++;
        failedRequests.length = 0;
        const popupsBefore = popups.length;
        await childFrame(frameName).locator('a[href]').nth(i).click({ timeout: STEP_TIMEOUT_MS });
        const ok = await settled(landingFrame, link.url, true);
        const err = failedRequests.find((r) => withoutHash(r.url) === withoutHash(link.url));
        if (!ok && outOfTime()) return;
        if (popups.length > popupsBefore) fail(`${what}: opens a new window`);
        else if (!ok || err || landingFrame.url().startsWith('chrome-error:')) {
          fail(`${what}: does not load in ${landing === 'top' ? 'the window' : landing}${err ? ` (${err.error})` : ''}`);
        } else if (landing === 'top') {
          enqueue({ kind: 'frameset', url: withoutHash(link.url) });
        } else {
          const framed = await landingFrame.evaluate(() => !!document.querySelector('frameset'));
          if (framed) fail(`${what}: loads a frameset inside ${landing}`);
          else if (landing === 'frame_page') {
            await checkDocument(landingFrame);
            enqueue({ kind: 'page', url: landingFrame.url(), top: state.top });
          } else {
            await checkDocument(landingFrame);
          }
        }
      } catch (e) {
        fail(`${what}: could not be followed (${e.message.split('\n')[0]})`);
      }
    }
  }

  try {
    enqueue({ kind: 'frameset', url: pathToFileURL(indexFile).href });
    while (queue.length) {
      if (outOfTime()) break;
      const item = queue.shift();
      if (item.kind === 'frameset') {
        const pageUrl = await visitFrameset(item.url);
        const menu = childFrame('frame_menu');
        if (menu && !menu.url().startsWith('chrome-error:') && fs.existsSync(fileOf(menu.url()) || '')) {
          await followLinks({ top: item.url, page: null }, 'frame_menu');
        }
        if (pageUrl) enqueue({ kind: 'page', url: pageUrl, top: item.url });
      } else {
        await restore({ top: item.top, page: item.url });
        await checkDocument(childFrame('frame_page'));
        await followLinks({ top: item.top, page: item.url }, 'frame_page');
      }
    }
  } catch (e) {
    fail(`walk stopped: ${e.message.split('\n')[0]}`);
  } finally {
    await context.close();
    if (!given) await browser.close();
  }
  for (const text of expectTexts) {
    if (!shownTexts.some((shown) => shown.includes(text))) fail(`no document of the site shows "${text}"`);
  }
  return { failures, stats };
}

export function summary(stats) {
  return `frames checked: ${stats.frames}, links followed: ${stats.links}, documents visited: ${stats.documents}` +
    ` (pages ${stats.pages}), pictures checked: ${stats.pictures}` +
    (stats.skipped ? `, links not followed (outside the site or in-page): ${stats.skipped}` : '');
}

async function main(argv) {
  let dir = null;
  let expectTitle = null;
  const expectTexts = [];
  let timeLimit = 120;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--expect-title') expectTitle = argv[++i];
    else if (argv[i] === '--expect-text') expectTexts.push(argv[++i]);
    else if (argv[i] === '--time-limit') timeLimit = Number(argv[++i]);
    else if (!dir && !argv[i].startsWith('--')) dir = argv[i];
    else {
      console.error(`walk: unknown argument "${argv[i]}"`);
      return 2;
    }
  }
  if (!dir || expectTitle === undefined || !(timeLimit > 0)) {
    console.error('usage: walk.mjs SITE_OUTPUT_DIR [--expect-title TEXT] [--expect-text TEXT]... [--time-limit SECONDS]');
    return 2;
  }
  // A hung browser must not outlive the limit.
  setTimeout(() => {
    console.error(`walk: no result after ${timeLimit + 30} s`);
    process.exit(1);
  }, (timeLimit + 30) * 1000).unref();
  const { failures, stats } = await walk(dir, { expectTitle, expectTexts, timeLimitMs: timeLimit * 1000 });
  console.log(`browser walk of ${path.resolve(dir)}`);
  console.log(summary(stats));
  for (const f of failures) console.log(`FAIL ${f}`);
  console.log(failures.length ? `${failures.length} failures` : 'no failures');
  return failures.length ? 1 : 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main(process.argv.slice(2));
}
