// Whole texts whose Taiwan form the area files do not give: texts that no dictionary holds because
// they are never translated into en, ja or ko (the language buttons show their own names).
export const ownZhTWPhrases: Readonly<Record<string, string>> = {
  简体中文: '簡體中文',
};
