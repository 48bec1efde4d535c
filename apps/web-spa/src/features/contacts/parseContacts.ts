// Contact import files: CSV and vCard text into contact records, and the
// decoding of the file's bytes into text.  Loaded on the first file pick.

export interface ParsedContact {
  nickname: string
  name?: string
  company?: string
  title?: string
  address?: string
  email?: string
  phone?: string
  wechat?: string
}

type Field = keyof ParsedContact

export const CSV_HEADER_ALIASES: Record<Field, readonly string[]> = {
  nickname: ['昵称', 'nickname', 'nick', '短名'],
  name: ['姓名', '全名', 'name', 'full_name', 'fullname'],
  company: ['公司', 'company', 'org', 'organization', '组织'],
  title: ['职位', 'title', 'position', 'job', '职务'],
  address: ['地址', 'address', 'addr', '城市', 'city', 'location', '所在地'],
  email: ['邮箱', 'email', 'mail', 'e-mail'],
  phone: ['电话', '手机', 'phone', 'mobile', 'tel', 'telephone'],
  wechat: ['微信', 'wechat', 'wx'],
}

const FIELD_OF_HEADER = new Map<string, Field>()
for (const [field, names] of Object.entries(CSV_HEADER_ALIASES) as [Field, readonly string[]][]) {
  for (const n of names) FIELD_OF_HEADER.set(n.trim().toLowerCase(), field)
}

function stripBom(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text
}

/** A record needs a nickname; without one the name stands in (and is then no name). */
function finish(rec: Partial<ParsedContact>): ParsedContact | null {
  if (!rec.nickname && rec.name) {
    rec.nickname = rec.name
    delete rec.name
  }
  return rec.nickname ? (rec as ParsedContact) : null
}

// ---- CSV ------------------------------------------------------------------

/** Rows split at line ends outside double quotes; empty rows dropped. */
function csvRows(text: string): string[] {
  const rows: string[] = []
  let start = 0
  let quoted = false
  for (let i = 0; i < text.length; i++) {
    const c = text[i]
    if (c === '"') quoted = !quoted
    else if (!quoted && (c === '\n' || c === '\r')) {
      rows.push(text.slice(start, i))
      if (c === '\r' && text[i + 1] === '\n') i++
      start = i + 1
    }
  }
  rows.push(text.slice(start))
  return rows.filter((r) => r !== '')
}

function csvTokens(row: string): string[] {
  const out: string[] = []
  let i = 0
  while (i < row.length) {
    if (row[i] === '"') {
      let value = ''
      i++
      while (i < row.length) {
        if (row[i] === '"') {
          if (row[i + 1] === '"') {
            value += '"'
            i += 2
            continue
          }
          i++
          break
        }
        value += row[i++]
      }
      out.push(value)
      if (row[i] === ',') i++
    } else {
      const comma = row.indexOf(',', i)
      const end = comma === -1 ? row.length : comma
      out.push(row.slice(i, end).trim())
      i = comma === -1 ? row.length : comma + 1
    }
  }
  return out
}

export function parseCsv(text: string): ParsedContact[] {
  const rows = csvRows(stripBom(text ?? ''))
  if (rows.length < 2) return []
  const columns = csvTokens(rows[0]).map((h) => FIELD_OF_HEADER.get(h.trim().toLowerCase()))
  const out: ParsedContact[] = []
  for (const row of rows.slice(1)) {
    const tokens = csvTokens(row)
    if (tokens.length === 0) continue
    const rec: Partial<ParsedContact> = {}
    tokens.forEach((token, col) => {
      const field = columns[col]
      if (!field) return
      let value = token.trim()
      if (field === 'nickname') value = value.replace(/^"+|"+$/g, '')
      if (value !== '') rec[field] = value
    })
    const done = finish(rec)
    if (done) out.push(done)
  }
  return out
}

// ---- vCard ----------------------------------------------------------------

interface VLine {
  prop: string
  params: Map<string, string>
  types: string[]
  value: string
}

const BARE_ENCODINGS = new Set(['quoted-printable', 'base64', '8bit', '7bit', 'b'])

function parseVLine(line: string): VLine | null {
  const colon = line.indexOf(':')
  if (colon === -1) return null
  const [head, ...pieces] = line.slice(0, colon).split(';')
  // "item1.EMAIL": the group name before the dot is no part of the property.
  const prop = head.slice(head.lastIndexOf('.') + 1).trim().toUpperCase()
  const params = new Map<string, string>()
  const types: string[] = []
  for (const piece of pieces) {
    const eq = piece.indexOf('=')
    if (eq === -1) {
      // vCard 2.1 writes bare parameters: "TEL;CELL:", "…;QUOTED-PRINTABLE:".
      const bare = piece.trim().toLowerCase()
      if (BARE_ENCODINGS.has(bare)) params.set('encoding', bare)
      else if (bare) types.push(bare)
      continue
    }
    const key = piece.slice(0, eq).trim().toLowerCase()
    const value = piece.slice(eq + 1).trim().toLowerCase()
    if (key === 'type') types.push(...value.split(',').map((t) => t.trim().replace(/^"|"$/g, '')))
    else params.set(key, value)
  }
  return { prop, params, types, value: line.slice(colon + 1) }
}

function decoderFor(charset: string | undefined): TextDecoder {
  try {
    return new TextDecoder(charset || 'utf-8')
  } catch {
    return new TextDecoder('utf-8')
  }
}

/** Quoted-printable bytes "=E5=BC=A0" in the declared character set. */
function decodeQuotedPrintable(value: string, charset: string | undefined): string {
  const bytes: number[] = []
  for (let i = 0; i < value.length; i++) {
    const c = value[i]
    if (c === '=' && /^[0-9A-Fa-f]{2}$/.test(value.slice(i + 1, i + 3))) {
      bytes.push(parseInt(value.slice(i + 1, i + 3), 16))
      i += 2
    } else if (c === '=' && i === value.length - 1) {
      // a soft line break left at the very end
    } else {
      const code = c.codePointAt(0)!
      if (code < 0x80) bytes.push(code)
      else {
        for (const b of new TextEncoder().encode(String.fromCodePoint(code))) bytes.push(b)
        if (code > 0xffff) i++
      }
    }
  }
  return decoderFor(charset).decode(new Uint8Array(bytes))
}

/** Splits at ";" that no backslash escapes, keeping the escapes for unescape(). */
function splitUnescaped(value: string): string[] {
  const parts: string[] = []
  let cur = ''
  for (let i = 0; i < value.length; i++) {
    const c = value[i]
    if (c === '\\' && i + 1 < value.length) {
      cur += c + value[i + 1]
      i++
    } else if (c === ';') {
      parts.push(cur)
      cur = ''
    } else cur += c
  }
  parts.push(cur)
  return parts
}

function unescapeText(value: string): string {
  return value.replace(/\\([\\,;nN])/g, (_m, c: string) => (c === 'n' || c === 'N' ? '\n' : c))
}

const HAN = /\p{Script=Han}/u

function vcardLines(text: string): string[] {
  const unfolded = stripBom(text ?? '')
    .replace(/\r\n?/g, '\n')
    .replace(/\n[ \t]/g, '')
  const raw = unfolded.split('\n')
  const lines: string[] = []
  for (let i = 0; i < raw.length; i++) {
    let line = raw[i]
    // A quoted-printable value ending in "=" goes on in the next line.
    if (/ENCODING=QUOTED-PRINTABLE|;QUOTED-PRINTABLE[;:]/i.test(line.slice(0, line.indexOf(':') + 1))) {
      while (line.endsWith('=') && i + 1 < raw.length) line = line.slice(0, -1) + raw[++i]
    }
    if (line !== '') lines.push(line)
  }
  return lines
}

export function parseVCard(text: string): ParsedContact[] {
  const out: ParsedContact[] = []
  let card: Partial<ParsedContact> | null = null
  const close = () => {
    if (card) {
      const done = finish(card)
      if (done) out.push(done)
    }
    card = null
  }
  for (const raw of vcardLines(text)) {
    const line = parseVLine(raw)
    if (!line) continue
    if (line.prop === 'BEGIN' && line.value.trim().toUpperCase() === 'VCARD') {
      card = {}
      continue
    }
    if (line.prop === 'END' && line.value.trim().toUpperCase() === 'VCARD') {
      close()
      continue
    }
    if (!card) continue
    const c: Partial<ParsedContact> = card
    let value = line.value
    if (line.params.get('encoding') === 'quoted-printable') value = decodeQuotedPrintable(value, line.params.get('charset'))
    const parts = () => splitUnescaped(value).map((p) => unescapeText(p).trim())
    const text = unescapeText(value).trim()
    const set = (field: Field, v: string | undefined) => {
      if (v) c[field] = v
    }
    switch (line.prop) {
      case 'N': {
        const [family = '', given = ''] = parts()
        const nick =
          family && given && HAN.test(family) && HAN.test(given)
            ? family + given
            : [given, family].filter((p) => p !== '').join(' ')
        if (nick) c.nickname = nick
        break
      }
      case 'FN':
        set('name', text)
        break
      case 'ORG':
        set('company', parts()[0])
        break
      case 'TITLE':
        set('title', text)
        break
      case 'ADR':
        set('address', parts().slice(2, 7).filter((p) => p !== '').join(', '))
        break
      case 'EMAIL':
        set('email', text)
        break
      case 'TEL': {
        const mobile = line.types.some((t) => t.includes('cell') || t.includes('mobile'))
        if (!c.phone || mobile) set('phone', text)
        break
      }
      case 'X-WECHAT':
      case 'X-WX':
        set('wechat', text)
        break
      default:
        break
    }
  }
  close()
  return out
}

// ---- file bytes -----------------------------------------------------------

/** UTF-16 by its byte-order mark; else UTF-8 (mark removed) when valid; else GB18030. */
export function decodeImportBytes(input: ArrayBuffer | Uint8Array): string {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input)
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes)
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes)
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes)
  } catch {
    return new TextDecoder('gb18030').decode(bytes)
  }
}

/** Parses a file's text by its name: ".vcf" and ".vcard" as vCard, anything else as CSV. */
export function parseContactFile(fileName: string, text: string): ParsedContact[] {
  return /\.(vcf|vcard)$/i.test(fileName) ? parseVCard(text) : parseCsv(text)
}
