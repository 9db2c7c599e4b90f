export type PhraseTable = Readonly<Record<string, readonly [en: string, ja: string, ko: string, zhTW?: string]>>;
export type PatternTable = ReadonlyArray<readonly [source: RegExp, en: string, ja: string, ko: string, zhTW?: string]>;
