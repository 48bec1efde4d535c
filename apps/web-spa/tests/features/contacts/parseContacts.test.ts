import { describe, expect, it } from 'vitest'
import {
  CSV_HEADER_ALIASES,
  decodeImportBytes,
  parseContactFile,
  parseCsv,
  parseVCard,
  type ParsedContact,
} from '../../../src/features/contacts/parseContacts'
import { importSummary } from '../../../src/features/contacts/importSummary'

const hex = (h: string) => new Uint8Array(h.match(/../g)!.map((b) => parseInt(b, 16)))

describe('parseCsv', () => {
  it.each<[string, string, ParsedContact[]]>([
    ['only 姓名: the name becomes the nickname', '姓名\n张三\n李四\n', [{ nickname: '张三' }, { nickname: '李四' }]],
    ['电话 and 手机: rightmost non-empty wins', '昵称,电话,手机\nA,111,222\nB,333,\n', [
      { nickname: 'A', phone: '222' },
      { nickname: 'B', phone: '333' },
    ]],
    ['quoted comma, line break and doubled quotes', '昵称,地址\r\n"A","Main St, 1\nFloor ""2"""\r\n', [
      { nickname: 'A', address: 'Main St, 1\nFloor "2"' },
    ]],
    ['nickname in escaped quotes', 'nickname\n"""Ann"""\n', [{ nickname: 'Ann' }]],
    ['byte-order mark before the first header', '\uFEFFnickname,email\nA,a@x.cn\n', [{ nickname: 'A', email: 'a@x.cn' }]],
    ['headers trimmed and lower-cased; unknown columns ignored', ' NickName , E-Mail ,notes\n A , a@x.cn , hi\n', [
      { nickname: 'A', email: 'a@x.cn' },
    ]],
    ['rows without nickname and name are skipped', '昵称,公司\n,Acme\nB,\n', [{ nickname: 'B' }]],
    ['CR-only line ends and empty rows', '昵称\r\rA\r\rB', [{ nickname: 'A' }, { nickname: 'B' }]],
    ['a comma ending the row adds no token', '昵称,微信,\nA,wx1,\n', [{ nickname: 'A', wechat: 'wx1' }]],
    ['text after a closing quote starts its own token', '昵称,公司\n"A"x,Acme\n', [{ nickname: 'A', company: 'x' }]],
    ['every alias column of each field', '短名,全名,组织,职务,所在地,mail,telephone,wx\nn,f,o,t,l,m,p,w\n', [
      { nickname: 'n', name: 'f', company: 'o', title: 't', address: 'l', email: 'm', phone: 'p', wechat: 'w' },
    ]],
  ])('%s', (_name, text, records) => {
    expect(parseCsv(text)).toEqual(records)
  })

  it.each([[''], ['昵称,电话'], ['昵称\n\n\n'], ['公司\nAcme\n'], ['\uFEFF']])('%j yields no record', (text) => {
    expect(parseCsv(text)).toEqual([])
  })

  it('knows every header alias', () => {
    expect(Object.keys(CSV_HEADER_ALIASES)).toEqual(['nickname', 'name', 'company', 'title', 'address', 'email', 'phone', 'wechat'])
  })
})

describe('parseVCard', () => {
  it.each<[string, string, ParsedContact[]]>([
    ['N gives "given family"; FN is the name', 'BEGIN:VCARD\nN:Smith;John;;;\nFN:John Smith\nEND:VCARD', [
      { nickname: 'John Smith', name: 'John Smith' },
    ]],
    ['Han family and given name join without a blank', 'BEGIN:VCARD\nN:张;三;;;\nEND:VCARD', [{ nickname: '张三' }]],
    ['Han family with a Latin given name keeps the blank', 'BEGIN:VCARD\nN:张;Tom;;;\nEND:VCARD', [{ nickname: 'Tom 张' }]],
    ['only FN becomes the nickname', 'BEGIN:VCARD\r\nFN:Ann Lee\r\nEND:VCARD\r\n', [{ nickname: 'Ann Lee' }]],
    ['plain TEL then CELL keeps the CELL', 'BEGIN:VCARD\nFN:A\nTEL;TYPE=HOME:1\nTEL;TYPE=CELL:2\nEND:VCARD', [
      { nickname: 'A', phone: '2' },
    ]],
    ['two plain TELs keep the first', 'BEGIN:VCARD\nFN:A\nTEL:1\nTEL:2\nEND:VCARD', [{ nickname: 'A', phone: '1' }]],
    ['2.1 bare parameter TEL;CELL is mobile', 'BEGIN:VCARD\nVERSION:2.1\nFN:A\nTEL;HOME:1\nTEL;CELL:2\nEND:VCARD', [
      { nickname: 'A', phone: '2' },
    ]],
    ['ADR components three to seven', 'BEGIN:VCARD\nFN:A\nADR:;;Main St 1;Springfield;;12345;USA\nEND:VCARD', [
      { nickname: 'A', address: 'Main St 1, Springfield, 12345, USA' },
    ]],
    ['escaped ";" and "," stay inside one component', 'BEGIN:VCARD\nN:O\\;Neil;Pat\nORG:Acme\\, Inc.;R&D\nADR:;;A\\;B;C\\,D;;;\nNOTE:x\nEND:VCARD', [
      { nickname: 'Pat O;Neil', company: 'Acme, Inc.', address: 'A;B, C,D' },
    ]],
    ['escaped backslash and line break', 'BEGIN:VCARD\nFN:A\nTITLE:CEO\\\\CTO\\nboss\nEND:VCARD', [{ nickname: 'A', title: 'CEO\\CTO\nboss' }]],
    ['quoted-printable in UTF-8', 'BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0;=E4=B8=89;;;\nEND:VCARD', [
      { nickname: '张三' },
    ]],
    ['quoted-printable in GB2312 with the bare parameter', 'BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=GB2312;QUOTED-PRINTABLE:=D5=C5=C8=FD\nEND:VCARD', [
      { nickname: '张三' },
    ]],
    ['quoted-printable soft line break joins the next line', 'BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE:=E5=BC=\n=A0=E4=B8=89\nEND:VCARD', [
      { nickname: '张三' },
    ]],
    ['unknown charset falls back to UTF-8', 'BEGIN:VCARD\nFN;CHARSET=X-NOPE;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0\nEND:VCARD', [{ nickname: '张' }]],
    ['folded lines are unfolded', 'BEGIN:VCARD\nFN:Ann\n  Lee\nEMAIL:a@\n\tx.cn\nEND:VCARD', [{ nickname: 'Ann Lee', email: 'a@x.cn' }]],
    ['a later EMAIL replaces an earlier one; WeChat from X-WX', 'BEGIN:VCARD\nFN:A\nEMAIL:1@x\nEMAIL:2@x\nX-WX:wx\nEND:VCARD', [
      { nickname: 'A', email: '2@x', wechat: 'wx' },
    ]],
    ['a missing END still yields the last card', 'BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN:B', [{ nickname: 'A' }, { nickname: 'B' }]],
    ['BEGIN inside an open card drops the open one', 'BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nFN:B\nEND:VCARD', [{ nickname: 'B' }]],
    ['lines outside a card and lines without ":" are ignored', 'FN:X\nBEGIN:vcard\nnonsense\nfn:A\nend:vcard\nFN:Y', [{ nickname: 'A' }]],
    ['group prefixes are no part of the property', 'BEGIN:VCARD\nFN:A\nitem1.EMAIL;TYPE=INTERNET:a@x.cn\nEND:VCARD', [
      { nickname: 'A', email: 'a@x.cn' },
    ]],
    ['a card without N and FN is dropped', 'BEGIN:VCARD\nEMAIL:a@x\nEND:VCARD', []],
  ])('%s', (_name, text, records) => {
    expect(parseVCard(text)).toEqual(records)
  })
})

describe('import file decoding', () => {
  const utf8 = new TextEncoder().encode('昵称\n张三\n')
  it.each<[string, Uint8Array, string]>([
    ['UTF-8', utf8, '昵称\n张三\n'],
    ['UTF-8 with a byte-order mark (removed)', new Uint8Array([0xef, 0xbb, 0xbf, ...utf8]), '昵称\n张三\n'],
    ['GBK', hex('eac7b3c62cb5e7bbb00ad5c5c8fd2c31333830303030303030300a'), '昵称,电话\n张三,13800000000\n'],
    ['UTF-16LE with its mark', new Uint8Array([0xff, 0xfe, 0x35, 0x66, 0xf0, 0x79, 0x0a, 0x00]), '昵称\n'],
    ['UTF-16BE with its mark', new Uint8Array([0xfe, 0xff, 0x66, 0x35, 0x79, 0xf0]), '昵称'],
  ])('%s', (_name, bytes, text) => {
    expect(decodeImportBytes(bytes)).toBe(text)
  })

  it('a GBK CSV reads as contacts; a .vcf name selects vCard', () => {
    const text = decodeImportBytes(hex('eac7b3c62cb5e7bbb00ad5c5c8fd2c31333830303030303030300a'))
    expect(parseContactFile('通讯录.CSV', text)).toEqual([{ nickname: '张三', phone: '13800000000' }])
    expect(parseContactFile('a.VCF', 'BEGIN:VCARD\nFN:A\nEND:VCARD')).toEqual([{ nickname: 'A' }])
    expect(parseContactFile('a.vcard', 'nickname\nA')).toEqual([])
  })
})

describe('import summary', () => {
  const ok = { status: 'fulfilled', value: 1 } as const
  const bad = (reason: unknown) => ({ status: 'rejected', reason }) as const
  it.each<[string, PromiseSettledResult<unknown>[], string]>([
    ['all created', [ok, ok, ok], '导入完成：成功 3 个联系人。'],
    ['one failed', [ok, bad('email taken'), ok], '导入完成：成功 2 / 失败 1。\n失败原因：\n· email taken（1 个）'],
    [
      'three most frequent reasons first',
      [bad('a'), bad('b'), bad('b'), bad('c'), bad('c'), bad('c'), bad('d'), bad(new Error('b')), bad(undefined)],
      '导入完成：成功 0 / 失败 9。\n失败原因：\n· b（3 个）\n· c（3 个）\n· a（1 个）',
    ],
  ])('%s', (_name, outcomes, text) => {
    expect(importSummary(outcomes)).toBe(text)
  })
})

/** A small seeded generator, so a failing case can be replayed. */
function rng(seed: number) {
  let s = seed >>> 0
  return () => {
    s = (s + 0x6d2b79f5) >>> 0
    let t = s
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const ALPHABET = ['a', 'Z', '9', ' ', ',', ';', ':', '"', '\\', '\n', '\r', '\t', '=', '张', '😀', 'BEGIN:VCARD', 'END:VCARD', 'N:', 'TEL;CELL:', '=E5', 'ENCODING=QUOTED-PRINTABLE', '\uFEFF']

describe('parser properties', () => {
  it('never throw on random text, and always give records with a nickname', () => {
    const next = rng(20261213)
    for (let i = 0; i < 2000; i++) {
      const len = Math.floor(next() * 60)
      let text = ''
      for (let j = 0; j < len; j++) text += ALPHABET[Math.floor(next() * ALPHABET.length)]
      for (const parse of [parseCsv, parseVCard]) {
        const out = parse(text)
        for (const r of out) expect(r.nickname.length).toBeGreaterThan(0)
      }
    }
  })

  it('records written as fully quoted CSV parse back unchanged', () => {
    const next = rng(7)
    const fields = ['nickname', 'name', 'company', 'title', 'address', 'email', 'phone', 'wechat'] as const
    const piece = ['张', 'a', ',', '"', '\n', '\r\n', ' x ', '😀', ';', 'b']
    const value = () => {
      let v = ''
      const n = 1 + Math.floor(next() * 8)
      for (let i = 0; i < n; i++) v += piece[Math.floor(next() * piece.length)]
      return v.trim()
    }
    // A nickname loses its outer quotes on import, so it is written without them.
    const nick = () => {
      let v = value()
      while (v !== v.replace(/^"+|"+$/g, '').trim()) v = v.replace(/^"+|"+$/g, '').trim()
      return v
    }
    for (let round = 0; round < 200; round++) {
      const records: ParsedContact[] = []
      for (let k = 0; k < 1 + Math.floor(next() * 5); k++) {
        let nickname = ''
        while (nickname === '') nickname = nick()
        const r: ParsedContact = { nickname }
        for (const f of fields.slice(1)) {
          const v = next() < 0.6 ? value() : ''
          if (v !== '') r[f] = v
        }
        records.push(r)
      }
      const q = (s: string) => `"${s.replace(/"/g, '""')}"`
      const csv = [fields.map(q).join(','), ...records.map((r) => fields.map((f) => q(r[f] ?? '')).join(','))].join('\r\n')
      expect(parseCsv(csv)).toEqual(records)
    }
  })
})
