// A local date-time field ("datetime-local") that looks empty while it holds
// no time: the web view draws an empty field's parts with a time of its own
// in grey, which reads as a value.  Focused, the parts show, to be typed in.

import type { InputHTMLAttributes } from 'react'

export type DateTimeInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value'> & { value: string }

export function DateTimeInput({ value, className = 'input', ...rest }: DateTimeInputProps) {
  return <input {...rest} type="datetime-local" value={value} className={value === '' ? `${className} input--empty` : className} />
}
