import { Link } from 'react-router'

export default function NotFound() {
  return (
    <div className="page not-found">
      <h1 className="not-found__title">页面不存在</h1>
      <p className="not-found__text">这个地址没有对应的页面，可能链接已失效。</p>
      <Link to="/today" className="btn btn--primary">
        返回今日
      </Link>
    </div>
  )
}
