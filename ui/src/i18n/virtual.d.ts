// The zh-TW character table, made by the build from OpenCC's data (ui/scripts/zhTWCharTable.ts).
declare module 'virtual:oxtaven-zh-tw-chars' {
  const pairs: string;
  export default pairs;
}

// The zh-TW word tables, made by the build from OpenCC's data and the interface's own words
// (ui/scripts/zhTWWordTable.ts).
declare module 'virtual:oxtaven-zh-tw-words' {
  export const words: string;
  export const ownWords: [string, string][];
  export const outsideWords: [string, string][];
  export const rareWords: import('./zhTWWords').RareWords;
  export const ambiguous: string;
  export const wordCosts: string;
  export const outsideCosts: string;
  export const rareCosts: string;
  export const context: Record<string, string>;
  export const unknownCost: number;
}

// opencc-js ships each of OpenCC's dictionaries as a module whose default export is one text:
// entries separated by "|", each a key and its forms separated by spaces. The table's generator reads them.
declare module 'opencc-js/dict/*' {
  const entries: string;
  export default entries;
}
