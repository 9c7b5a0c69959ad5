// A fuzzer for the page's link reader (web/link.js), run in Node: links made from sessions,
// then damaged at random (bits flipped, cut, junk added, bytes inserted, the fragment's text
// changed), each read with readLink and its verdict checked against zlib's own inflate:
//   - readLink never throws and always answers {bytes} or {error};
//   - the bytes are what the data inflates to, and never more than the limit;
//   - data that inflates past the limit is "too large", other damage "damaged", and no
//     message calls a link empty.
//
//   node tests/web/link_fuzz.mjs [SECONDS] [SEED]
//
// Runs for SECONDS (10 unless given) from the seed SEED (1 unless given), prints the count of
// links read and of each verdict, and exits with status 1 at the first fault, printing the
// fragment that shows it.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {makeLink, readLink, SESSION_LIMIT} from '../../web/link.js';

const seconds = Number(process.argv[2] ?? 10);
let seed = Number(process.argv[3] ?? 1) >>> 0 || 1;
const here = path.dirname(new URL(import.meta.url).pathname);

/// xorshift32: the same links from the same seed.
function random() {
  seed ^= seed << 13;
  seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  seed >>>= 0;
  return seed / 4294967296;
}
const below = (n) => Math.floor(random() * n);

// The seeds: the gallery's sessions and a few small texts, and data that inflates far.
const gallery = path.join(here, '../../docs/gallery');
const texts = fs
  .readdirSync(gallery)
  .filter((f) => f.endsWith('.jsonl'))
  .map((f) => fs.readFileSync(path.join(gallery, f)));
texts.push(
  Buffer.from(''),
  Buffer.from('{"format":"trelvash-session","version":1}\n'),
  Buffer.alloc(5000, 0x20),
  Buffer.from([0xff, 0xfe, 0x00, 0x0a]),
);
const seeds = [];
for (const bytes of texts) {
  const fragment = await makeLink(new Blob([bytes]), '0.1.0');
  seeds.push(Buffer.from(new URLSearchParams(fragment).get('session'), 'base64url'));
}
seeds.push(zlib.deflateSync(Buffer.alloc(1 << 20, 0x41)), zlib.deflateSync(Buffer.alloc(0)));

function mutate(packed) {
  let b = Buffer.from(packed);
  const edits = 1 + below(3);
  for (let i = 0; i < edits; i++) {
    switch (below(6)) {
      case 0: // a bit flipped
        if (b.length) b[below(b.length)] ^= 1 << below(8);
        break;
      case 1: // cut short
        b = b.subarray(0, below(b.length + 1));
        break;
      case 2: // junk after it
        b = Buffer.concat([b, Buffer.from(Array.from({length: 1 + below(8)}, () => below(256)))]);
        break;
      case 3: {
        // bytes inserted
        const at = below(b.length + 1);
        b = Buffer.concat([
          b.subarray(0, at),
          Buffer.from([below(256), below(256)]),
          b.subarray(at),
        ]);
        break;
      }
      case 4: {
        // a stretch overwritten
        const at = below(b.length + 1);
        for (let k = at; k < Math.min(b.length, at + 1 + below(16)); k++) b[k] = below(256);
        break;
      }
      default: // left as it is
        break;
    }
  }
  return b;
}

/// The fragment of a link to `packed`, now and then with its text damaged as a person or a
/// mail program might damage it.
function fragmentOf(packed) {
  let data = packed.toString('base64url');
  const r = below(20);
  if (r === 0 && data.length) {
    const at = below(data.length);
    data = data.slice(0, at) + '+/=% #&'[below(7)] + data.slice(at + 1);
  }
  if (r === 1) return 'trelvash=1&version=0.1.0&session=' + data + '&session=AAAA';
  if (r === 2) return 'trelvash=2&version=0.1.0&session=' + data;
  if (r === 3) return 'version=0.1.0&session=' + data;
  return 'trelvash=1&version=' + (r === 4 ? '%E0%A4%A' : '0.1.0') + '&session=' + data;
}

/// What the data inflates to, by zlib: {bytes}, {tooLarge} or {damaged}.
function oracle(packed, limit) {
  try {
    const bytes = zlib.inflateSync(packed, {
      maxOutputLength: Math.max(1, limit),
      finishFlush: zlib.constants.Z_SYNC_FLUSH,
    });
    return bytes.length > limit ? {tooLarge: true} : {bytes};
  } catch (e) {
    return e.code === 'ERR_BUFFER_TOO_LARGE' ? {tooLarge: true} : {damaged: true};
  }
}

const counts = {bytes: 0, tooLarge: 0, damaged: 0, other: 0};
const end = Date.now() + seconds * 1000;
let runs = 0;
while (Date.now() < end) {
  const packed = below(8) === 0 ? seeds[below(seeds.length)] : mutate(seeds[below(seeds.length)]);
  // A small limit most of the time, so that the limit itself is crossed often.
  const limit = below(4) === 0 ? SESSION_LIMIT : below(6000);
  const fragment = fragmentOf(packed);
  let got;
  try {
    got = await readLink(fragment, limit);
  } catch (e) {
    fail('readLink threw ' + e);
  }
  runs++;
  const fields = new URLSearchParams(fragment);
  if (got === null || typeof got !== 'object') fail('no answer');
  if ('error' in got) {
    if (typeof got.error !== 'string' || got.error === '') fail('an empty message');
    if (/empty/i.test(got.error)) fail('called empty: ' + got.error);
  } else if (!(got.bytes instanceof Uint8Array) || got.bytes.length > limit) {
    fail('bytes past the limit ' + limit + ': ' + got.bytes?.length);
  }
  const data = fields.get('session');
  const plain = fields.get('trelvash') === '1' && data && /^[A-Za-z0-9_-]*$/.test(data);
  if (!plain) {
    counts.other++;
    if (!('error' in got)) fail('a damaged fragment was read');
    continue;
  }
  // Base64url of any length: atob refuses a lone last character, as zlib would the data.
  const expected =
    data.length % 4 === 1 ? {damaged: true} : oracle(Buffer.from(data, 'base64url'), limit);
  if (expected.bytes) {
    // zlib inflates what it can of a cut stream with a sync flush; the page refuses a stream
    // that does not end, so only a whole one must be read.
    let whole = true;
    try {
      zlib.inflateSync(Buffer.from(data, 'base64url'), {maxOutputLength: Math.max(1, limit)});
    } catch {
      whole = false;
    }
    if (whole) {
      if (!got.bytes) fail('whole data within the limit refused: ' + got.error);
      if (!Buffer.from(got.bytes).equals(expected.bytes)) fail('other bytes than zlib inflates');
      counts.bytes++;
    } else {
      if (got.bytes && !Buffer.from(got.bytes).equals(expected.bytes)) {
        fail('a cut stream read to other bytes than zlib inflates');
      }
      counts[got.bytes ? 'bytes' : 'damaged']++;
    }
  } else if (expected.tooLarge) {
    if (!/too large/.test(got.error ?? '')) {
      // Damage after the limit's worth of output is a fault the page may find first.
      if (!/damaged/.test(got.error ?? ''))
        fail('past the limit, not refused as too large: ' + got.error);
    }
    counts[/too large/.test(got.error ?? '') ? 'tooLarge' : 'damaged']++;
  } else {
    if (got.bytes) fail('damaged data read as ' + got.bytes.length + ' bytes');
    if (!/damaged/.test(got.error)) fail('damaged data refused as ' + got.error);
    counts.damaged++;
  }

  function fail(what) {
    console.error(`link fuzzer: ${what}\n  limit ${limit}, fragment ${fragment.slice(0, 400)}`);
    process.exit(1);
  }
}
console.log(
  `link fuzzer: ${runs} links in ${seconds} s: ${counts.bytes} read, ` +
    `${counts.tooLarge} too large, ${counts.damaged} damaged, ${counts.other} other faults`,
);
