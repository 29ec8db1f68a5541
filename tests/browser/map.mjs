// Opens a story map that Graphviz laid out (yqtbc --map FILE.svg) in headless
// Chromium: one node per page, each a link to its page's file in the site that
// loads when clicked, chapters as clusters, the ending marked; saves a
// screenshot of the whole map.
//
// Usage: node map.mjs MAP.svg SCREENSHOT.png --pages N --chapters N
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { launchBrowser } from './walk.mjs';

export async function checkMap(svgPath, screenshot, { pages, chapters }) {
  const failures = [];
  const fail = (msg) => failures.push(msg);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    const url = pathToFileURL(path.resolve(svgPath)).href;
    const response = await page.goto(url, { waitUntil: 'load', timeout: 10000 });
    if (!response || !response.ok()) fail(`${url} did not load`);
    const shape = await page.evaluate(() => {
      const svg = document.querySelector('svg');
      const box = svg ? svg.getBoundingClientRect() : null;
      return {
        svg: !!svg,
        width: box ? box.width : 0,
        height: box ? box.height : 0,
        nodes: [...document.querySelectorAll('g.node')].map((n) => ({
          title: n.querySelector('title')?.textContent ?? '',
          href: n.querySelector('a')?.getAttribute('xlink:href') ?? n.querySelector('a')?.getAttribute('href') ?? '',
          text: [...n.querySelectorAll('text')].map((t) => t.textContent).join(' '),
          strokes: [...n.querySelectorAll('path, polygon')].map((p) => p.getAttribute('stroke')),
          box: (({ x, y, width, height }) => ({ x, y, width, height }))(n.getBBox()),
        })),
        clusters: [...document.querySelectorAll('g.cluster')].map((c) => ({
          title: c.querySelector('title')?.textContent ?? '',
          box: (({ x, y, width, height }) => ({ x, y, width, height }))(c.querySelector('path, polygon').getBBox()),
        })),
        edges: document.querySelectorAll('g.edge').length,
      };
    });
    // The pages' nodes and the chapters' clusters; the captions of links and the legend beside them.
    const pageNodes = shape.nodes.filter((n) => /^p\d+$/.test(n.title));
    const captions = shape.nodes.filter((n) => /^p\d+_[jc]\d*$/.test(n.title));
    const chapterClusters = shape.clusters.filter((c) => /^cluster_\d+$/.test(c.title));
    if (!shape.clusters.some((c) => c.title === 'cluster_legend')) fail('the map has no legend');
    const within = (inner, outer) => inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 &&
      inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
    if (captions.length === 0) fail('no caption of a jump or choice on the map');
    for (const caption of captions) {
      const from = pageNodes.find((n) => n.title === caption.title.replace(/_.*$/, ''));
      const frame = from && chapterClusters.find((c) => within(from.box, c.box));
      if (!frame) fail(`no chapter holds the page of ${caption.title}`);
      else if (!within(caption.box, frame.box)) fail(`the caption "${caption.text}" of ${caption.title} spills over its chapter's frame`);
    }
    shape.nodes = pageNodes;
    shape.clusters = chapterClusters.length;
    if (!shape.svg || shape.width < 100 || shape.height < 100) fail(`no map drawn (${shape.width}x${shape.height})`);
    if (shape.nodes.length !== pages) fail(`${shape.nodes.length} nodes, not ${pages}`);
    if (shape.clusters !== chapters) fail(`${shape.clusters} clusters, not ${chapters}`);
    if (shape.edges < pages - 1) fail(`only ${shape.edges} edges`);
    for (const node of shape.nodes) {
      const number = Number(node.title.replace(/^p/, ''));
      const wanted = `page${String(number).padStart(8, '0')}.html`;
      if (!node.href.endsWith(`/html/${wanted}`)) fail(`node ${node.title} links to "${node.href}", not its ${wanted}`);
      const file = path.resolve(path.dirname(svgPath), node.href);
      if (!fs.existsSync(file)) fail(`node ${node.title} links to ${file}, which does not exist`);
      if (!node.text.startsWith(String(number))) fail(`node ${node.title} shows "${node.text}"`);
    }
    const last = shape.nodes.find((n) => n.title === `p${pages}`);
    if (!last || !last.text.includes('[end]')) fail('the last page is not marked as an ending');
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot, fullPage: true });
    // A click on a node opens its page (in a new tab: the map stays).
    const [opened] = await Promise.all([
      page.context().waitForEvent('page', { timeout: 10000 }),
      page.click('g.node#node1 a, g.node:first-of-type a'),
    ]);
    await opened.waitForLoadState('load', { timeout: 10000 });
    if (!opened.url().endsWith('/html/page00000001.html')) fail(`a click on node 1 opened ${opened.url()}`);
    const body = await opened.evaluate(() => document.body?.innerText ?? '');
    if (!body.trim()) fail('the page opened from node 1 is empty');
  } finally {
    await browser.close();
  }
  return failures;
}

async function main(argv) {
  const [svg, screenshot] = argv;
  const number = (name) => Number(argv[argv.indexOf(name) + 1]);
  const pages = number('--pages'), chapters = number('--chapters');
  if (!svg || !screenshot || !(pages > 0) || !(chapters > 0)) {
    console.error('usage: map.mjs MAP.svg SCREENSHOT.png --pages N --chapters N');
    return 2;
  }
  setTimeout(() => {
    console.error('map: no result after 120 s');
    process.exit(1);
  }, 120000).unref();
  const failures = await checkMap(svg, screenshot, { pages, chapters });
  console.log(`story map ${path.resolve(svg)}; screenshot ${path.resolve(screenshot)}`);
  for (const f of failures) console.log(`FAIL ${f}`);
  console.log(failures.length ? `${failures.length} failures` : 'no failures');
  return failures.length ? 1 : 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main(process.argv.slice(2));
}
