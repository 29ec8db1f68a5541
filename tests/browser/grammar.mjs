// A book coloured by the editors' TextMate grammar: shiki (the engine of
// TextMate grammars that VS Code's themes colour with) turns it into HTML,
// headless Chromium shows it; the colours of a property, a label, a jump, a
// choice's caption, a comment and a tag differ as the grammar's scopes do,
// and a screenshot is saved.
//
// Usage: node grammar.mjs GRAMMAR.json BOOK.yqtb SCREENSHOT.png
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { createHighlighter } from 'shiki';
import { launchBrowser } from './walk.mjs';

// The token that shows text first on the line holding it, and its colour.
const sampled = {
  comment: '# 見本',
  property: 'chapter',
  value: '第一章',
  label: 'forest',
  jump: '@',
  caption: '左の',
  tag: 'b',
};

export async function showGrammar(grammarPath, bookPath, screenshot) {
  const failures = [];
  const fail = (msg) => failures.push(msg);
  const grammar = JSON.parse(fs.readFileSync(grammarPath, 'utf8'));
  const highlighter = await createHighlighter({ themes: ['dark-plus'], langs: [{ ...grammar, name: 'yqtb' }] });
  const book = fs.readFileSync(bookPath, 'utf8');
  const html = `<!doctype html><meta charset="utf-8"><title>${path.basename(bookPath)}</title>
<style>body { margin: 0; background: #1e1e1e; } pre { margin: 0; padding: 16px; font: 16px/1.5 "Noto Sans Mono CJK JP", monospace; }</style>
${highlighter.codeToHtml(book, { lang: 'yqtb', theme: 'dark-plus' })}`;
  const page_file = screenshot.replace(/\.png$/, '.html');
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  fs.writeFileSync(page_file, html);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 720, height: 200 } });
    await page.goto(pathToFileURL(path.resolve(page_file)).href, { waitUntil: 'load', timeout: 10000 });
    const colours = await page.evaluate((wanted) => {
      const spans = [...document.querySelectorAll('pre span.line span')];
      const found = {};
      for (const [key, text] of Object.entries(wanted)) {
        const span = spans.find((s) => s.textContent.startsWith(text) || s.textContent.trim() === text);
        found[key] = span ? getComputedStyle(span).color : null;
      }
      return found;
    }, sampled);
    for (const [key, colour] of Object.entries(colours)) {
      if (!colour) fail(`no token for the ${key} ("${sampled[key]}")`);
    }
    // What the author tells apart at a glance.
    const apart = [['property', 'value'], ['label', 'caption'], ['comment', 'property'], ['tag', 'caption'], ['jump', 'caption']];
    for (const [a, b] of apart) {
      if (colours[a] && colours[a] === colours[b]) fail(`the ${a} and the ${b} are both ${colours[a]}`);
    }
    await page.screenshot({ path: screenshot, fullPage: true });
  } finally {
    await browser.close();
  }
  return failures;
}

async function main(argv) {
  const [grammar, book, screenshot] = argv;
  if (!grammar || !book || !screenshot) {
    console.error('usage: grammar.mjs GRAMMAR.json BOOK.yqtb SCREENSHOT.png');
    return 2;
  }
  setTimeout(() => {
    console.error('grammar: no result after 120 s');
    process.exit(1);
  }, 120000).unref();
  const failures = await showGrammar(grammar, book, screenshot);
  console.log(`${path.resolve(book)} coloured by ${path.resolve(grammar)}; screenshot ${path.resolve(screenshot)}`);
  for (const f of failures) console.log(`FAIL ${f}`);
  console.log(failures.length ? `${failures.length} failures` : 'no failures');
  return failures.length ? 1 : 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main(process.argv.slice(2));
}
