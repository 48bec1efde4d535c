// jsdom has no layout: give ranges the measuring methods the code editor calls.
const empty = { length: 0, item: () => null, [Symbol.iterator]: function* () {} } as unknown as DOMRectList
if (typeof Range !== 'undefined') {
  Range.prototype.getClientRects ??= () => empty
  Range.prototype.getBoundingClientRect ??= () => new DOMRect(0, 0, 0, 0)
}
export {}
