// Links that carry a session: the session file, compressed (deflate) and written in
// base64url, in the address's fragment, which no server ever sees:
//   #trelvash=1&version=VERSION&session=DATA
// "trelvash=1" names the format; a link of another format is refused.
export const LINK_FORMAT = '1';
/// The longest link offered; past it the page offers the session file instead.
export const LINK_LIMIT = 32 * 1024;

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

/// The fragment (without '#') for a session file's bytes (a Blob) made by `version`.
export async function makeLink(blob, version) {
  const packed = await pipe(await blob.arrayBuffer(), new CompressionStream('deflate'));
  return 'trelvash=' + LINK_FORMAT + '&version=' + encodeURIComponent(version) + '&session=' +
         toBase64Url(packed);
}

/// The session a fragment carries: {text, version}, or {error} naming what is wrong.
export async function readLink(fragment) {
  const fields = new URLSearchParams(fragment);
  const format = fields.get('trelvash');
  if (format === null) {
    return {error: 'The link holds no Trelvash session: its address ends in something else.'};
  }
  if (format !== LINK_FORMAT) {
    return {error: 'The link is of an unknown format (' + format.slice(0, 20) +
                   '): this page reads format ' + LINK_FORMAT + '.'};
  }
  const version = fields.get('version') ?? '';
  const data = fields.get('session');
  if (!data) return {error: 'The link is damaged: it holds no session.'};
  let bytes;
  try {
    bytes = await pipe(fromBase64Url(data), new DecompressionStream('deflate'));
  } catch {
    return {error: 'The link is damaged: its session cannot be unpacked.'};
  }
  let text;
  try {
    text = new TextDecoder('utf-8', {fatal: true}).decode(bytes);
  } catch {
    return {error: 'The link is damaged: its session is not text.'};
  }
  return {text, version};
}
