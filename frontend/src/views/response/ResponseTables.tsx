import { useEffect, useRef, useState } from "react";
import { Check, Cookie as CookieIcon, Copy } from "lucide-react";
import { copyToClipboard } from "../../bridge/backend";
import type { Cookie } from "../../store";
import { EmptyState } from "./EmptyState";

/** Name and value per header in the response's order; no column titles. */
export function HeadersTable({ headers }: { headers: readonly { key: string; value: string }[] }) {
  return (
    <div className="vt-response-scroll">
      <table className="vt-response-headers" aria-label="Response headers">
        <tbody>
          {headers.map((header, index) => (
            <tr key={`${index}:${header.key}`} className="vt-response-headers__row">
              <th scope="row" className="vt-response-headers__name">
                {header.key}
              </th>
              <td className="vt-response-headers__value">
                {header.value}
                <CopyValueButton name={header.key} value={header.value} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** Copies one header's value; a check mark shows for a moment when it worked. */
function CopyValueButton({ name, value }: { name: string; value: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const label = `Copy value of ${name}`;
  return (
    <button
      type="button"
      className="vt-response-headers__copy"
      aria-label={copied ? "Copied" : label}
      title={copied ? "Copied" : label}
      onClick={() =>
        void copyToClipboard(value).then((ok) => {
          if (!ok) return;
          clearTimeout(timer.current);
          setCopied(true);
          timer.current = setTimeout(() => setCopied(false), 1500);
        })
      }
    >
      {copied ? <Check size={12} aria-hidden="true" /> : <Copy size={12} aria-hidden="true" />}
    </button>
  );
}

const COOKIE_COLUMNS = ["Name", "Value", "Domain", "Path", "Expires", "HttpOnly", "Secure"];

export function CookiesTable({ cookies }: { cookies: readonly Cookie[] }) {
  if (cookies.length === 0) {
    return (
      <EmptyState
        icon={<CookieIcon size={28} />}
        title="No cookies received"
        description="The server did not set any cookies with this response."
      />
    );
  }
  return (
    <div className="vt-response-scroll">
      <table className="vt-response-cookies" aria-label="Response cookies">
        <thead>
          <tr>
            {COOKIE_COLUMNS.map((column) => (
              <th key={column} scope="col">
                {column}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {cookies.map((cookie, index) => (
            <tr key={`${index}:${cookie.name}`}>
              <td className="vt-mono">{cookie.name}</td>
              <td className="vt-mono vt-response-cookies__value" title={cookie.value}>
                {cookie.value}
              </td>
              <td>{cookie.domain}</td>
              <td>{cookie.path}</td>
              <td>{cookie.expires}</td>
              <td>{String(cookie.httpOnly)}</td>
              <td>{String(cookie.secure)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
