import { describe, expect, it } from 'vitest'
import { startRedirect } from '../../src/platform/navigate'

describe('start-up address', () => {
  it.each([
    [{ protocol: 'tandrel:', hostname: 'localhost', pathname: '/' }, '/today'],
    [{ protocol: 'http:', hostname: 'tandrel.localhost', pathname: '/' }, '/today'],
    [{ protocol: 'http:', hostname: 'localhost', pathname: '/' }, '/today'],
    [{ protocol: 'http:', hostname: '127.0.0.1', pathname: '/' }, '/today'],
    // A browser served from any host starts at the today page too.
    [{ protocol: 'https:', hostname: 'app.example.com', pathname: '/' }, '/today'],
    [{ protocol: 'https:', hostname: 'app.example.com', pathname: '/login' }, null],
    [{ protocol: 'tandrel:', hostname: 'localhost', pathname: '/contacts' }, null],
  ])('%j', (loc, expected) => {
    expect(startRedirect(loc)).toBe(expected)
  })
})
