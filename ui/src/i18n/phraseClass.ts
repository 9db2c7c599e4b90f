/** The class of a phrase piece that must not wrap inside: a Latin word with the Japanese after it. */
export const GLUED_CLASS = 'ox-phrase-glued';
