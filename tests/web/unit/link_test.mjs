// The link's writer and reader (web/link.js) under Node: a session goes into a fragment and
// comes back byte for byte, every kind of damaged or foreign link is refused with its own
// message, never an exception, and a session that unpacks past the limit is refused as too
// large. (tests/web/link_fuzz.mjs reads links damaged at random.)
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {describe, test} from 'node:test';
import {deflateSync} from 'node:zlib';

import {
  LINK_FORMAT,
  SESSION_LIMIT,
  byteCount,
  makeLink,
  readLink,
  shownOnOneLine,
} from '../../../web/link.js';

const gallerySession = readFileSync(
  new URL('../../../docs/gallery/painted-wall.jsonl', import.meta.url),
  'utf8',
);

function base64Url(bytes) {
  return Buffer.from(bytes).toString('base64url');
}

// Text that deflate cannot shrink much: a link longer than one chunk of the base64 writer.
function noisyText(length) {
  let state = 12345;
  let text = '';
  while (text.length < length) {
    state = (state * 1103515245 + 12345) % 2147483648;
    text += String.fromCharCode(33 + (state % 90));
  }
  return text + '\n';
}

describe('a link round trip', () => {
  const cases = [
    {name: 'the gallery session', text: gallerySession, version: '0.1.0'},
    {name: 'an empty session', text: '', version: '0.1.0'},
    {name: 'text beyond ASCII', text: '{"note":"évaporation ✓"}\n', version: '0.1.0'},
    {name: 'a version that needs escaping', text: 'x\n', version: '1.0 & more=yes#'},
    {name: 'a session of many chunks', text: noisyText(200000), version: '0.1.0'},
  ];
  for (const {name, text, version} of cases) {
    test(name, async () => {
      const fragment = await makeLink(new Blob([text]), version);
      assert.deepEqual(await readLink(fragment), {
        bytes: new Uint8Array(Buffer.from(text)),
        version,
      });
    });
  }

  test('the fragment names its format and version, and holds base64url only', async () => {
    const fragment = await makeLink(new Blob([gallerySession]), '0.1.0');
    assert.match(fragment, /^trelvash=1&version=0\.1\.0&session=[A-Za-z0-9_-]+$/);
    assert.equal(LINK_FORMAT, '1');
  });

  test('a link without a version reads as version ""', async () => {
    const fragment = await makeLink(new Blob(['x\n']), '0.1.0');
    const {bytes, version} = await readLink(fragment.replace('&version=0.1.0', ''));
    assert.equal(Buffer.from(bytes).toString(), 'x\n');
    assert.equal(version, '');
  });
});

describe('a link refused', () => {
  const deflated = (bytes) => base64Url(deflateSync(Buffer.from(bytes)));
  const cases = [
    {name: 'no Trelvash field', fragment: 'page=2', error: /holds no Trelvash session/},
    {name: 'an empty fragment', fragment: '', error: /holds no Trelvash session/},
    {
      name: 'another format',
      fragment: 'trelvash=2&session=AA',
      error: /unknown format \(2\).*format 1\./,
    },
    {
      name: 'a long format name, shown cut',
      fragment: 'trelvash=' + 'f'.repeat(100) + '&session=AA',
      error: new RegExp('\\(' + 'f'.repeat(20) + '\\.\\.\\.\\)'),
    },
    {
      name: 'a format name with a line break, shown escaped',
      fragment: 'trelvash=a%0Ab&session=AA',
      error: /unknown format \(a\\x0Ab\)/,
    },
    {name: 'no session', fragment: 'trelvash=1&version=0.1.0', error: /holds no session/},
    {name: 'an empty session', fragment: 'trelvash=1&session=', error: /holds no session/},
    {name: 'not base64url', fragment: 'trelvash=1&session=ab%2Bcd', error: /cannot be unpacked/},
    {
      name: 'base64url of no deflate stream',
      fragment: 'trelvash=1&session=' + base64Url([1, 2, 3, 4, 5]),
      error: /cannot be unpacked/,
    },
    {
      name: 'a deflate stream cut short',
      fragment: 'trelvash=1&session=' + deflated(noisyText(1000)).slice(0, 200),
      error: /cannot be unpacked \(it may have been cut short\)/,
    },
    {
      name: 'a session past the limit',
      fragment: 'trelvash=1&session=' + deflated(Buffer.alloc(SESSION_LIMIT + 1, 0x20)),
      error: /^The link is too large: its session unpacks to more than 67,108,864 bytes/,
    },
  ];
  for (const {name, fragment, error} of cases) {
    test(name, async () => {
      const result = await readLink(fragment);
      assert.match(result.error ?? '', error);
      assert.doesNotMatch(result.error, /empty/);
      assert.equal(result.bytes, undefined);
    });
  }
});

describe('the limit', () => {
  const deflated = (bytes) => base64Url(deflateSync(Buffer.from(bytes)));
  test('a session of exactly the limit is read, a byte more is refused', async () => {
    const fragment = (n) => 'trelvash=1&session=' + deflated(Buffer.alloc(n, 0x41));
    assert.equal((await readLink(fragment(1000), 1000)).bytes.length, 1000);
    assert.match((await readLink(fragment(1001), 1000)).error, /more than 1,000 bytes/);
    assert.equal((await readLink(fragment(0), 0)).bytes.length, 0);
  });

  test('bytes that are not UTF-8 are handed on as they are, for the core to refuse', async () => {
    const bytes = [0xff, 0xfe, 0x41, 0xed, 0xa0, 0x80];
    const result = await readLink('trelvash=1&session=' + deflated(bytes));
    assert.deepEqual(result.bytes, new Uint8Array(bytes));
  });
});

describe('message text', () => {
  const cases = [
    {text: 'plain', max: Infinity, shown: 'plain'},
    {text: 'a\nb\u001b\u007fc\td', max: Infinity, shown: 'a\\x0Ab\\x1B\\x7Fc\\x09d'},
    {text: 'évaporation ✓', max: Infinity, shown: 'évaporation ✓'},
    {text: 'abcdef', max: 3, shown: 'abc...'},
    {text: 'abc', max: 3, shown: 'abc'},
  ];
  for (const {text, max, shown} of cases) {
    test(JSON.stringify(text) + ' within ' + max, () =>
      assert.equal(shownOnOneLine(text, max), shown),
    );
  }
  test('byte counts with thousands separators', () => {
    assert.equal(byteCount(67108864), '67,108,864');
    assert.equal(byteCount(999), '999');
    assert.equal(byteCount(1000), '1,000');
  });
});
