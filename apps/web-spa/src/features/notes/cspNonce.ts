// The page's style nonce, when the program put one into index.html: it lets
// the code editor mount its own style element under the page's policy.

function readNonce(): string {
  if (typeof document === 'undefined') return ''
  const meta = document.querySelector('meta[name="tandrel-style-nonce"]')
  const value = meta?.getAttribute('content') ?? ''
  // An unfilled placeholder is no nonce.
  return /^[A-Za-z0-9+/=_-]{16,}$/.test(value) ? value : ''
}

export const cspNonce: string = readNonce()
