// The one line quick capture sends to its parser ("quick_parse" in the
// desktop backend, "/api/quick/parse" of the service), as both adapters
// take it.

/** The text trimmed; empty text is refused before anything is sent. */
export function quickLine(text: string): string {
  const trimmed = text.trim()
  if (trimmed === '') throw new Error('quick-capture: empty text')
  return trimmed
}
