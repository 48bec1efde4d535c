import { lazy, Suspense, useState, type ComponentType } from 'react'
import { ErrorBoundary } from './ErrorBoundary'

/**
 * A page's code that could not be fetched (offline, or a file a newer build
 * replaced).  Told apart from a failure of the page itself, which still goes
 * to the window's own error box.
 */
export class ChunkLoadError extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause))
    this.name = 'ChunkLoadError'
  }
}

export const CHUNK_FAILED_TEXT = '页面文件未能加载，可能已离线。请连上网络后重试。'

/** A component whose chunk `preload` fetches ahead. */
export type Preloadable<P = object> = ComponentType<P> & {
  preload: () => Promise<void>
  /** After the chunk failed to load: the next render fetches it again. */
  retry: () => void
}
/** A page loaded as a chunk of its own when first shown; `preload` fetches it ahead. */
export type LazyPage = Preloadable

/**
 * A component loaded as a chunk of its own when first shown, inside a
 * Suspense boundary of the caller's.  Once its module is in (fetched ahead
 * by `preload`, or shown before), it renders at once instead of
 * suspending: React.lazy suspends on the first render even for a module
 * already loaded, and React holds back the reveal after a shown fallback
 * for a few hundred milliseconds.
 */
export function preloadable<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): Preloadable<P> {
  let loading: Promise<{ default: ComponentType<P> }> | null = null
  let loaded: ComponentType<P> | null = null
  const loadOnce = () =>
    (loading ??= load().then(
      (m) => {
        loaded = m.default
        return m
      },
      (err: unknown) => {
        // A failed fetch is tried again by the next caller (React keeps a
        // lazy component's failure: `retry` gives the next render a fresh one).
        loading = null
        failed = true
        throw new ChunkLoadError(err)
      },
    ))
  let Lazy = lazy(loadOnce)
  let failed = false
  function Part(props: P) {
    // Fixed per mount, so the tree keeps its shape when the module arrives.
    const [Ready] = useState(() => loaded)
    return Ready ? <Ready {...props} /> : <Lazy {...props} />
  }
  return Object.assign(Part, {
    retry: () => {
      if (!failed) return
      failed = false
      Lazy = lazy(loadOnce)
    },
    preload: () =>
      loadOnce().then(
        () => undefined,
        () => undefined,
      ),
  })
}

/** The page's place when its code could not be fetched: the frame stays, 重试 fetches again. */
function chunkFailure(error: Error, retry: () => void) {
  // Anything else the page threw is the window's error box's to show.
  if (!(error instanceof ChunkLoadError)) throw error
  return (
    <div className="page">
      <div className="error-banner" role="alert">
        {CHUNK_FAILED_TEXT}
      </div>
      <button type="button" className="btn btn--secondary btn--sm" onClick={retry}>
        重试
      </button>
    </div>
  )
}

/**
 * A page loaded as a chunk of its own when first shown, with the loading
 * line meanwhile, and a message in its place when the chunk cannot be had.
 */
export function lazyPage(load: () => Promise<{ default: ComponentType }>): LazyPage {
  const Page = preloadable(load)
  function LazyPage() {
    return (
      <ErrorBoundary
        fallback={(error, reset) =>
          chunkFailure(error, () => {
            Page.retry()
            reset()
          })
        }
      >
        <Suspense fallback={<p className="loading-line">加载中</p>}>
          <Page />
        </Suspense>
      </ErrorBoundary>
    )
  }
  return Object.assign(LazyPage, { preload: Page.preload, retry: Page.retry })
}
