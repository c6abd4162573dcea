// bench::GenerateBook(bytes) byte for byte (bench/GeneratedBook.h): GBK paragraphs of random
// hanzi, commas and Latin letters, for the benchmarks under node.

/// The generated book of at least `bytes` bytes (it ends with a whole paragraph), as a Buffer.
export function generateBook(bytes) {
  // A paragraph adds at most 4 + 2 * 399 + 4 bytes past the size asked for.
  const out = Buffer.alloc(bytes + 816);
  let size = 0;
  let state = 12345;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 16) & 0x7fff;
  };
  const push = (...values) => {
    for (const value of values) out[size++] = value;
  };
  while (size < bytes) {
    const length = 20 + (next() % 380);
    push(0xa1, 0xa1, 0xa1, 0xa1);
    for (let i = 0; i < length; ++i) {
      const r = next() % 100;
      if (r < 4) push(0xa3, 0xac);
      else if (r < 6) push(0x61 + (next() % 26));
      else push(0xb0 + (next() % 0x28), 0xa1 + (next() % 0x5e));
    }
    push(0xa1, 0xa3, 0x0d, 0x0a);
  }
  return out.subarray(0, size);
}
