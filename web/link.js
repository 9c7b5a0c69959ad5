// Links that carry a session: the session file, compressed (deflate) and written in
// base64url, in the address's fragment, which no server ever sees:
//   #trelvash=1&version=VERSION&session=DATA
// "trelvash=1" names the format; a link of another format is refused.
export const LINK_FORMAT = '1';
/// The longest link offered; past it the page offers the session file instead.
export const LINK_LIMIT = 32 * 1024;
/// The largest session the page reads, in bytes: a file larger than this is refused before
/// it is read, and a link's session stops unpacking the moment it grows past it (a link of
/// 1.4 MB can unpack to a gigabyte).
export const SESSION_LIMIT = 64 * 1024 * 1024;

/// `text` as a message shows it: control characters as \xNN, as the batch runner writes them,
/// and no more than `max` characters of it, then "...".
export function shownOnOneLine(text, max = Infinity) {
  const characters = Array.from(text);
  let shown = '';
  for (const c of characters.slice(0, max)) {
    const code = c.codePointAt(0);
    shown +=
      code < 0x20 || code === 0x7f ? '\\x' + code.toString(16).toUpperCase().padStart(2, '0') : c;
  }
  return characters.length > max ? shown + '...' : shown;
}

/// A byte count as the messages write it: 67,108,864.
export function byteCount(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('not base64url');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function pipe(bytes, stream) {
  const out = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

/// The bytes `packed` inflates to, read as they come: null when they grow past `limit`
/// (the rest is never unpacked). Throws when the data is not whole deflate data (damaged
/// or cut).
export async function inflateWithin(packed, limit) {
  const reader = new Blob([packed])
    .stream()
    .pipeThrough(new DecompressionStream('deflate'))
    .getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel().catch(() => {});
      return null;
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

/// The fragment (without '#') for a session file's bytes (a Blob) made by `version`.
export async function makeLink(blob, version) {
  const packed = await pipe(await blob.arrayBuffer(), new CompressionStream('deflate'));
  return (
    'trelvash=' +
    LINK_FORMAT +
    '&version=' +
    encodeURIComponent(version) +
    '&session=' +
    toBase64Url(packed)
  );
}

/// The session a fragment carries: {bytes, version}, or {error} naming what is wrong. The
/// bytes are the session file as it was packed, neither decoded nor checked: the core reads
/// them as it reads a file.
export async function readLink(fragment, limit = SESSION_LIMIT) {
  const fields = new URLSearchParams(fragment);
  const format = fields.get('trelvash');
  if (format === null) {
    return {error: 'The link holds no Trelvash session: its address ends in something else.'};
  }
  if (format !== LINK_FORMAT) {
    return {
      error:
        'The link is of an unknown format (' +
        shownOnOneLine(format, 20) +
        '): this page reads format ' +
        LINK_FORMAT +
        '.',
    };
  }
  const version = fields.get('version') ?? '';
  const data = fields.get('session');
  if (!data) return {error: 'The link is damaged: it holds no session.'};
  let bytes;
  try {
    bytes = await inflateWithin(fromBase64Url(data), limit);
  } catch {
    return {
      error:
        'The link is damaged: its session cannot be unpacked (it may have been ' + 'cut short).',
    };
  }
  if (bytes === null) {
    return {
      error:
        'The link is too large: its session unpacks to more than ' +
        byteCount(limit) +
        ' bytes, the most the page reads.',
    };
  }
  return {bytes, version};
}
