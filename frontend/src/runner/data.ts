// Data files of a run: CSV with a header row, or JSON holding an array of
// objects. Each row feeds one iteration's `pm.iterationData` and `{{column}}`
// references. Bad files fail with a message naming what is wrong.

import { parse } from "csv-parse/browser/esm/sync";
import type { DataRow } from "./types";

export type DataFormat = "csv" | "json";

/** The format a file name suggests, else a guess from the text. */
export function dataFormatOf(fileName: string, text: string): DataFormat {
  const lower = fileName.toLowerCase();
  if (lower.endsWith(".json")) return "json";
  if (lower.endsWith(".csv")) return "csv";
  const start = text.replace(/^\uFEFF/, "").trimStart()[0];
  return start === "[" || start === "{" ? "json" : "csv";
}

export function parseDataFile(text: string, format: DataFormat): DataRow[] {
  const clean = text.replace(/^\uFEFF/, "");
  if (format === "json") {
    let value: unknown;
    try {
      value = JSON.parse(clean);
    } catch (error) {
      throw new Error(`data file is not valid JSON: ${error instanceof Error ? error.message : String(error)}`, {
        cause: error,
      });
    }
    if (!Array.isArray(value)) throw new Error("data file must hold a JSON array of objects");
    return value.map((row, index) => {
      if (typeof row !== "object" || row === null || Array.isArray(row)) {
        throw new Error(`data file row ${index + 1} is not an object`);
      }
      return { ...(row as DataRow) };
    });
  }
  try {
    return parse(clean, {
      columns: true,
      skip_empty_lines: true,
      relax_column_count: true,
      trim: false,
    }) as DataRow[];
  } catch (error) {
    throw new Error(`data file is not valid CSV: ${error instanceof Error ? error.message : String(error)}`, {
      cause: error,
    });
  }
}

/** The row of an iteration: rows in order, the last one again when there are more iterations than rows. */
export function rowFor(rows: readonly DataRow[], iteration: number): DataRow {
  if (rows.length === 0) return {};
  return rows[Math.min(iteration, rows.length - 1)];
}
