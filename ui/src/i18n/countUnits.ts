import { isSingular } from './plural';

// A figure and its unit are often two nodes ("3,000" in bold, then " 次"), so the unit's
// translation cannot see its count. The node that shows it can: the text before it is looked at.
//
// Korean writes a counter right after an Arabic figure: "3,000회", "30일", "3명". The translation
// keeps the source's space before the unit; when a node holds the counter alone and the text before
// it ends in a figure, that space goes.
//
// English takes the singular for a count of one: a unit node after "1" reads " call", not " calls".

const KOREAN_COUNTER = /^\s+(회|명|건|일|개|번|분|초|시간|개월|년|주)$/;
const FIGURE_AT_END = /\d\s*$/;
const LAST_FIGURE = /([\d,.]+)\s*$/;

/** The English units that stand as nodes of their own, each with its singular. */
const ENGLISH_UNITS: Readonly<Record<string, string>> = { calls: 'call', days: 'day' };
const ENGLISH_UNIT = /^(\s+)(\S+)$/;

// How far up the tree the text before a unit is looked for: the unit's own element ("<span> 次</span>"
// after "<strong>3,000</strong>") and the one around it.
const LEVELS = 2;

/** The text that stands right before `node` within its nearest elements, or "" when there is none. */
function textBefore(node: Node): string {
  let at: Node | null = node;
  for (let level = 0; at && level <= LEVELS; level++, at = at.parentNode) {
    for (let sibling = at.previousSibling; sibling; sibling = sibling.previousSibling) {
      const text = sibling.textContent ?? '';
      if (text.trim() !== '') return text;
    }
  }
  return '';
}

/** `text`, the Korean translation that `node` shows, without the space between a figure and its counter. */
export function koreanCount(text: string, node: Node): string {
  return KOREAN_COUNTER.test(text) && FIGURE_AT_END.test(textBefore(node)) ? text.trimStart() : text;
}

/** `text`, the English translation that `node` shows, with a unit in the singular after a count of one. */
export function englishCount(text: string, node: Node): string {
  const unit = ENGLISH_UNIT.exec(text);
  const singular = unit && ENGLISH_UNITS[unit[2]];
  if (!singular) return text;
  const figure = LAST_FIGURE.exec(textBefore(node));
  return figure && isSingular(figure[1], 'en') ? unit[1] + singular : text;
}
