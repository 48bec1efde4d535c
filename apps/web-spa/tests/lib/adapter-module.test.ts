import { describe, expect, it, vi } from 'vitest'
import { installFakeIpc, LOCAL_USER } from '../support/fakeIpc'

describe('choosing the adapter', () => {
  it('makes one DesktopAdapter inside the shell and returns it every time', async () => {
    vi.resetModules()
    const ipc = installFakeIpc({ get_local_user: LOCAL_USER })
    const mod = await import('../../src/lib/adapter')
    expect(mod.isDesktopShell).toBe(true)
    expect(mod.adapter).toBeInstanceOf(mod.DesktopAdapter)
    expect(mod.createAdapter()).toBe(mod.adapter)
    expect(mod.createDefaultAdapter()).toBe(mod.createAdapter())
    expect(mod.adapter.baseUrl).toBe('files://localhost')
    // The id is resolved once, at load.
    await mod.adapter.tags.list('x').catch(() => undefined)
    expect(ipc.calls.filter((c) => c.cmd === 'get_local_user')).toHaveLength(1)
  })

  it('is not in the shell without the bridge object', async () => {
    vi.resetModules()
    const mod = await import('../../src/lib/adapter')
    expect(mod.isDesktopShell).toBe(false)
    expect(mod.adapter).toBeInstanceOf(mod.HttpAdapter)
  })

  it('rejects the participant calls in a plain browser like every other', async () => {
    const { HttpAdapter } = await import('../../src/lib/adapter/http')
    const http = new HttpAdapter()
    for (const run of [() => http.eventParticipants.list('e1'), () => http.eventParticipants.add('e1', 'c1'), () => http.eventParticipants.remove('e1', 'c1')]) {
      await expect(run()).rejects.toThrow('浏览器模式尚未提供')
    }
  })
})
