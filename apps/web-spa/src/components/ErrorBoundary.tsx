// Catches a failure while showing the pages, so the whole app never turns
// into a blank window.

import { Component, type ErrorInfo, type ReactNode } from 'react'
import { navigateOutside } from '../platform/navigate'

export interface ErrorBoundaryProps {
  children?: ReactNode
  fallback?: (error: Error, reset: () => void) => ReactNode
  /** A change of this value clears a caught error (the address, for one). */
  resetKey?: unknown
}

interface State {
  error: Error | null
  key: unknown
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { error: null, key: this.props.resetKey }

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) }
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: State): Partial<State> | null {
    if (props.resetKey !== state.key) return { key: props.resetKey, error: null }
    return null
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[ErrorBoundary] render failure:', error, info.componentStack)
  }

  reset = () => this.setState({ error: null })

  // Under the router the new address clears the error (resetKey), so the
  // failing page is not shown again on the way.
  goHome = () => {
    navigateOutside('/today')
    if (this.props.resetKey === undefined) this.reset()
  }

  render() {
    const { error } = this.state
    if (!error) return this.props.children
    if (this.props.fallback) return this.props.fallback(error, this.reset)
    return (
      <div role="alert" className="error-boundary">
        <h2 className="error-boundary__title">页面渲染出错</h2>
        <p>当前页面遇到未捕获的异常，已阻止整个应用变成白屏。请截图右侧错误信息反馈给开发者。</p>
        <pre className="error-boundary__detail">
          {`${error.name}: ${error.message}\n\n${error.stack || '(no stack)'}`}
        </pre>
        <div className="error-boundary__actions">
          <button type="button" className="btn btn--primary btn--sm" onClick={this.reset}>
            重试
          </button>
          <button type="button" className="btn btn--secondary btn--sm" onClick={this.goHome}>
            返回首页
          </button>
        </div>
      </div>
    )
  }
}
