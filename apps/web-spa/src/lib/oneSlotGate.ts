// At most one call of a kind in flight, and at most one waiting behind it.
//
// The shell answers ordinary commands one at a time, so a slow search that is
// queued behind another delays every other call of the page.  A newer
// request displaces the one waiting (it is never sent); a request whose
// signal aborts while waiting is dropped and sends nothing.  A call already
// sent keeps the slot until its answer arrives, even when nobody waits for it
// any more.

export class SupersededError extends Error {
  constructor() {
    super('superseded by a newer request')
    this.name = 'AbortError'
  }
}

interface Waiter {
  start: () => void
  drop: (err: Error) => void
}

export class OneSlotGate {
  private busy = false
  private waiter: Waiter | null = null
  /** How many calls were actually started (for tests and measurements). */
  started = 0

  /** Runs `call` once the slot is free; rejects without calling it when displaced or aborted. */
  run<T>(call: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    if (signal?.aborted) return Promise.reject(new SupersededError())
    if (!this.busy) return this.start(call)
    this.waiter?.drop(new SupersededError())
    return new Promise<T>((resolve, reject) => {
      const w: Waiter = {
        start: () => {
          signal?.removeEventListener('abort', onAbort)
          this.start(call).then(resolve, reject)
        },
        drop: (err) => {
          signal?.removeEventListener('abort', onAbort)
          reject(err)
        },
      }
      const onAbort = () => {
        if (this.waiter !== w) return
        this.waiter = null
        w.drop(new SupersededError())
      }
      signal?.addEventListener('abort', onAbort)
      this.waiter = w
    })
  }

  private start<T>(call: () => Promise<T>): Promise<T> {
    this.busy = true
    this.started++
    let p: Promise<T>
    try {
      p = call()
    } catch (err) {
      p = Promise.reject(err)
    }
    const release = () => {
      const next = this.waiter
      this.waiter = null
      this.busy = false
      next?.start()
    }
    p.then(release, release)
    return p
  }
}
