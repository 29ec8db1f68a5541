// What the browser tests of yqtbc --serve share: a copy of the example book,
// yqtbc serving it with its lines kept, waiting for a state, saving the
// document, and ending the server with Ctrl-C.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The script's arguments YQTBC EXAMPLE_BOOK_DIR WORK_DIR; a usage line and
// status 2 without them.
export function servingArguments(script) {
  const given = process.argv.slice(2);
  if (given.length < 3 || given.slice(0, 3).some((a) => !a)) {
    console.error(`usage: node ${script} YQTBC EXAMPLE_BOOK_DIR WORK_DIR`);
    process.exit(2);
  }
  return given.slice(0, 3);
}

// Waits until test() gives a true value (or ms passed); that value, or null.
export async function until(test, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    try {
      const value = await test();
      if (value) return value;
    } catch { /* a document being replaced */ }
    await sleep(50);
  }
  return null;
}

// Replaces ASCII text in the Shift_JIS document without decoding it.
export function save(file, edit) {
  const text = fs.readFileSync(file).toString('latin1');
  const changed = edit(text);
  if (changed === text) throw new Error(`the edit changes nothing in ${file}`);
  fs.writeFileSync(file, Buffer.from(changed, 'latin1'));
}

// yqtbc --serve (with options before the document) on a fresh copy of the
// example book in WORK_DIR/book.
export function serveExample(yqtbc, example, work, options = []) {
  const book = path.join(work, 'book');
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  fs.cpSync(example, book, { recursive: true, filter: (src) => path.basename(src) !== 'output' });
  const served = { book, documentFile: path.join(book, 'forest.yqtb'), transcript: [], errors: '' };
  const server = spawn(yqtbc, ['--serve', ...options, 'forest.yqtb'], { cwd: book, stdio: ['ignore', 'pipe', 'pipe'] });
  let partial = '';
  server.stdout.setEncoding('utf8');
  server.stdout.on('data', (chunk) => {
    partial += chunk;
    for (let end; (end = partial.indexOf('\n')) >= 0; partial = partial.slice(end + 1)) {
      served.transcript.push(partial.slice(0, end));
    }
  });
  server.stderr.setEncoding('utf8');
  server.stderr.on('data', (chunk) => { served.errors += chunk; });
  const ended = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
  // The first address a compile printed, or null after ms.
  served.address = (ms) =>
    until(() => served.transcript.find((line) => /^http:\/\/127\.0\.0\.1:\d+\/$/.test(line)), ms);
  // Ctrl-C; what went wrong with the end, or null when it ended with 0 within 10 s.
  served.stop = async () => {
    server.kill('SIGINT');
    const end = await Promise.race([ended, sleep(10000).then(() => null)]);
    if (!end) {
      server.kill('SIGKILL');
      return 'yqtbc did not end within 10 s of SIGINT';
    }
    if (end.code !== 0) return `yqtbc ended with ${end.code === null ? `signal ${end.signal}` : `status ${end.code}`} after SIGINT`;
    return null;
  };
  return served;
}
