// Search inside a response body, in every display mode: one bar, and each
// view marks the matches its own way (marks in the drawn rows or in text, the
// matching table cells, marks in the sandboxed HTML preview).

import { useEffect, useRef, type KeyboardEvent } from "react";
import { ChevronDown, ChevronUp, Search, X } from "lucide-react";
import { IconButton } from "../../ui/Button";
import { findMatches, markSegments, matchCountLabel, stepMatch } from "./search";

export interface SearchState {
  query: string;
  /** Index of the current match. */
  current: number;
}

export interface SearchReport {
  /** Called by the view with the number of matches it found, or null while it is still searching. */
  onCount: (count: number | null) => void;
}

export function BodySearchBar({
  search,
  count,
  onChange,
  onClose,
}: {
  search: SearchState;
  /** Matches found; null while the view is still searching. */
  count: number | null;
  onChange: (next: SearchState) => void;
  onClose: () => void;
}) {
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);
  const found = count ?? 0;
  const step = (direction: 1 | -1) => onChange({ ...search, current: stepMatch(search.current, found, direction) });
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    }
  };
  return (
    <div
      className="vt-body-search"
      role="search"
      aria-label="Search in response body"
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopPropagation();
        onClose();
      }}
    >
      <Search size={13} aria-hidden="true" />
      <input
        ref={inputRef}
        className="vt-body-search__input"
        aria-label="Search in response body"
        placeholder="Search in body"
        spellCheck={false}
        autoComplete="off"
        value={search.query}
        onChange={(event) => onChange({ query: event.target.value, current: 0 })}
        onKeyDown={onKeyDown}
      />
      <span className="vt-body-search__count" aria-live="polite">
        {search.query === ""
          ? ""
          : count === null
            ? "Searching…"
            : matchCountLabel(Math.min(search.current, Math.max(0, count - 1)), count)}
      </span>
      <IconButton
        size="xs"
        label="Previous match"
        icon={<ChevronUp size={14} />}
        disabled={found === 0}
        onClick={() => step(-1)}
      />
      <IconButton
        size="xs"
        label="Next match"
        icon={<ChevronDown size={14} />}
        disabled={found === 0}
        onClick={() => step(1)}
      />
      <IconButton size="xs" label="Close search" icon={<X size={14} />} onClick={onClose} />
    </div>
  );
}

/** Selectable preformatted text with the matches marked. */
export function MarkedText({
  text,
  search,
  report,
}: {
  text: string;
  search: SearchState | null;
  report: SearchReport;
}) {
  const query = search?.query ?? "";
  const matches = findMatches(text, query);
  const current = Math.min(search?.current ?? 0, matches.length - 1);
  const currentRef = useRef<HTMLElement>(null);
  useEffect(() => {
    if (query !== "") report.onCount(matches.length);
    currentRef.current?.scrollIntoView?.({ block: "nearest" });
  });
  if (matches.length === 0) return <pre className="vt-preview-text">{text}</pre>;
  return (
    <pre className="vt-preview-text">
      {markSegments(text, matches).map((segment, index) =>
        segment.match === null ? (
          segment.text
        ) : (
          <mark
            key={index}
            ref={segment.match === current ? currentRef : undefined}
            className={segment.match === current ? "vt-search-match vt-search-match--current" : "vt-search-match"}
          >
            {segment.text}
          </mark>
        ),
      )}
    </pre>
  );
}
