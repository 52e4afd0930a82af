// Reads streams, one per line as "x" and hex bytes, and prints the events that
// eventsource-parser finds in each: one JSON array of [name or null, data]
// per line. Each stream is decoded as a browser would (TextDecoder) and ends
// with a blank line, since the library keeps a last event without one.
import { readFileSync } from 'node:fs';
import { createParser } from 'eventsource-parser';

const lines = readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const out = [];
for (const hex of lines) {
  const text = new TextDecoder('utf-8').decode(Buffer.from(hex.slice(1), 'hex'));
  const events = [];
  const parser = createParser({ onEvent: (e) => events.push([e.event ?? null, e.data]) });
  parser.feed(text);
  parser.feed('\n\n');
  out.push(JSON.stringify(events));
}
process.stdout.write(out.join('\n') + '\n');
