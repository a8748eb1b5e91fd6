// Dynamic variables: references such as {{$guid}} or {{$timestamp}} that name no
// stored variable but a value made fresh at each use. Scripts' replaceIn and the
// collection runner resolve them; a name outside the table stays as written.

const DYNAMIC_REFERENCE = /\{\{\s*(\$[A-Za-z]+)\s*\}\}/g;

function randomUuid(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c?.randomUUID) return c.randomUUID();
  // Version 4 layout from Math.random where no secure source exists.
  return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, (ch) => {
    const r = Math.floor(Math.random() * 16);
    return (ch === "x" ? r : (r & 0x3) | 0x8).toString(16);
  });
}

const pick = <T>(list: readonly T[]): T => list[Math.floor(Math.random() * list.length)];
const WORDS = ["alpha", "bravo", "delta", "echo", "lima", "nova", "orbit", "pixel", "quartz", "vector"];
const FIRST_NAMES = ["Ada", "Alan", "Grace", "Linus", "Margaret", "Ken", "Barbara", "Dennis"];
const LAST_NAMES = ["Lovelace", "Turing", "Hopper", "Torvalds", "Hamilton", "Thompson", "Liskov", "Ritchie"];

const GENERATORS: Readonly<Record<string, () => string>> = {
  $guid: randomUuid,
  $randomUUID: randomUuid,
  $timestamp: () => String(Math.floor(Date.now() / 1000)),
  $isoTimestamp: () => new Date().toISOString(),
  $randomInt: () => String(Math.floor(Math.random() * 1001)),
  $randomBoolean: () => String(Math.random() < 0.5),
  $randomWord: () => pick(WORDS),
  $randomFirstName: () => pick(FIRST_NAMES),
  $randomLastName: () => pick(LAST_NAMES),
  $randomFullName: () => `${pick(FIRST_NAMES)} ${pick(LAST_NAMES)}`,
  $randomEmail: () => `${pick(FIRST_NAMES).toLowerCase()}.${pick(LAST_NAMES).toLowerCase()}@example.com`,
  $randomAlphaNumeric: () => "abcdefghijklmnopqrstuvwxyz0123456789"[Math.floor(Math.random() * 36)],
};

export const DYNAMIC_VARIABLE_NAMES: readonly string[] = Object.keys(GENERATORS);

/** Replaces every known dynamic reference with a fresh value. */
export function replaceDynamicVariables(text: string): string {
  if (!text.includes("{{")) return text;
  return text.replace(DYNAMIC_REFERENCE, (whole, name: string) => {
    const generate = GENERATORS[name];
    return generate ? generate() : whole;
  });
}
