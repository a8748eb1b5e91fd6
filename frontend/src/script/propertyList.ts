// The list type scripts meet for headers, query parameters and cookies: an
// ordered list of records found by a key, with the methods Postman scripts call
// on such lists. It works in place on the array it is given, which the sandbox
// owns, so changes reach the script's output.

export interface Keyed {
  key: string;
}

export interface PropertyListOptions<T extends Keyed> {
  /** Names compare without regard to letter case (headers). */
  caseInsensitive?: boolean;
  /** Turns a script's argument into a record; throws a TypeError for nonsense. */
  toItem: (arg: unknown) => T;
  /** The value `get` and `toObject` give for a record. */
  valueOf: (item: T) => unknown;
  /** A record as `each`, `all` and friends hand it out: a copy, so the list changes only through its methods. */
  copy?: (item: T) => T;
  /** Called after every change. */
  changed?: () => void;
}

type Predicate<T> = (item: T, index: number) => unknown;

export class PropertyList<T extends Keyed> {
  readonly #items: T[];
  readonly #options: PropertyListOptions<T>;

  constructor(items: T[], options: PropertyListOptions<T>) {
    this.#items = items;
    this.#options = options;
  }

  #same(a: string, b: string): boolean {
    return this.#options.caseInsensitive ? a.toLowerCase() === b.toLowerCase() : a === b;
  }

  #indexOfKey(key: unknown): number {
    const wanted = String(key);
    return this.#items.findIndex((item) => this.#same(item.key, wanted));
  }

  #copy(item: T): T {
    return this.#options.copy ? this.#options.copy(item) : { ...item };
  }

  #changed(): void {
    this.#options.changed?.();
  }

  /** The value of the first record of that key, or undefined. */
  get(key: unknown): unknown {
    const index = this.#indexOfKey(key);
    return index < 0 ? undefined : this.#options.valueOf(this.#items[index]);
  }

  /** The first record of that key (a copy), or undefined. */
  one(key: unknown): T | undefined {
    const index = this.#indexOfKey(key);
    return index < 0 ? undefined : this.#copy(this.#items[index]);
  }

  /** Whether a record of that key exists; with a value, whether one has that value too. */
  has(key: unknown, value?: unknown): boolean {
    const wanted = String(key);
    return this.#items.some(
      (item) => this.#same(item.key, wanted) && (value === undefined || this.#options.valueOf(item) === value),
    );
  }

  add(item: unknown): void {
    this.#items.push(this.#options.toItem(item));
    this.#changed();
  }

  append(item: unknown): void {
    this.add(item);
  }

  prepend(item: unknown): void {
    this.#items.unshift(this.#options.toItem(item));
    this.#changed();
  }

  /** Inserts before the record of that key, or at the end when there is none. */
  insert(item: unknown, before?: unknown): void {
    const index =
      before === undefined ? -1 : this.#indexOfKey(typeof before === "object" ? (before as Keyed)?.key : before);
    if (index < 0) this.#items.push(this.#options.toItem(item));
    else this.#items.splice(index, 0, this.#options.toItem(item));
    this.#changed();
  }

  /** Replaces the first record of that key, or appends. */
  upsert(item: unknown): void {
    const next = this.#options.toItem(item);
    const index = this.#indexOfKey(next.key);
    if (index < 0) this.#items.push(next);
    else this.#items[index] = next;
    this.#changed();
  }

  /** Removes every record of that key, or every record a predicate picks. */
  remove(keyOrPredicate: unknown): void {
    const picks =
      typeof keyOrPredicate === "function"
        ? (item: T, index: number) => Boolean((keyOrPredicate as Predicate<T>)(this.#copy(item), index))
        : (item: T) =>
            this.#same(
              item.key,
              String(
                typeof keyOrPredicate === "object" && keyOrPredicate !== null
                  ? (keyOrPredicate as Keyed).key
                  : keyOrPredicate,
              ),
            );
    for (let i = this.#items.length - 1; i >= 0; i--) if (picks(this.#items[i], i)) this.#items.splice(i, 1);
    this.#changed();
  }

  clear(): void {
    this.#items.splice(0, this.#items.length);
    this.#changed();
  }

  /** Replaces the whole list. */
  repopulate(items: unknown): void {
    const next = Array.isArray(items) ? items.map((item) => this.#options.toItem(item)) : [];
    this.#items.splice(0, this.#items.length, ...next);
    this.#changed();
  }

  populate(items: unknown): void {
    if (Array.isArray(items)) for (const item of items) this.#items.push(this.#options.toItem(item));
    this.#changed();
  }

  count(): number {
    return this.#items.length;
  }

  idx(index: number): T | undefined {
    const item = this.#items[index];
    return item === undefined ? undefined : this.#copy(item);
  }

  indexOf(keyOrItem: unknown): number {
    return this.#indexOfKey(typeof keyOrItem === "object" && keyOrItem !== null ? (keyOrItem as Keyed).key : keyOrItem);
  }

  /** Key to value; for repeated keys the last wins. */
  toObject(): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    for (const item of this.#items) out[item.key] = this.#options.valueOf(item);
    return out;
  }

  all(): T[] {
    return this.#items.map((item) => this.#copy(item));
  }

  each(fn: (item: T, index: number) => void): void {
    this.all().forEach((item, index) => fn(item, index));
  }

  filter(fn: Predicate<T>): T[] {
    return this.all().filter((item, index) => fn(item, index));
  }

  find(fn: Predicate<T>): T | undefined {
    return this.all().find((item, index) => fn(item, index));
  }

  map<U>(fn: (item: T, index: number) => U): U[] {
    return this.all().map((item, index) => fn(item, index));
  }

  reduce<U>(fn: (accumulator: U, item: T, index: number) => U, initial: U): U {
    return this.all().reduce((accumulator, item, index) => fn(accumulator, item, index), initial);
  }

  toJSON(): T[] {
    return this.all();
  }

  [Symbol.iterator](): Iterator<T> {
    return this.all()[Symbol.iterator]();
  }
}
