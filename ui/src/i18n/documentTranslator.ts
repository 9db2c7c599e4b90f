import type { Language } from './tables';
import type { TranslateText } from './translate';

/** The attributes translated besides text nodes, in this order. */
export const TRANSLATED_ATTRIBUTES = ['aria-label', 'placeholder', 'title', 'alt', 'aria-valuetext'] as const;

interface Shown {
  source: string;
  shown: string;
}

/**
 * How a text node shows its translation: as text, or as nodes (the phrases of a Japanese text with
 * the line breaks between them). Given the node, so that the form may follow what stands before it.
 */
export type ShowText = (text: string, language: Language, node: Text) => string | DocumentFragment;

/** The element that shows a text node's translation as nodes, right after the emptied text node. */
const SHOWN_BESIDE = 'data-ox-shown-beside';

const NO_TRANSLATE = '[translate="no"]';

/**
 * The attribute that marks what people wrote (a support message): shown as written in every
 * language, converted in zh-TW as any text from outside.
 */
export const WRITTEN_ATTRIBUTE = 'data-written';
const WRITTEN = `[${WRITTEN_ATTRIBUTE}]`;
const NO_TEXT = `${NO_TRANSLATE}, script, style, textarea`;

// How far from a changed figure its unit is looked for: up to the figure's great-grandparent, and
// the first few non-empty texts after it.
const FIGURE_LEVELS = 2;
const FIGURE_FOLLOWERS = 2;

export interface DocumentTranslator {
  /** Restores the Chinese sources, then translates `root` into `language` and keeps it translated. */
  start(language: Language, root?: Node): void;
  language(): Language;
  /** The Chinese source of a text node, or of an element's attribute, as the translator knows it. */
  sourceOf(node: Node, attribute?: string): string | null;
}

/**
 * The document translator: rewrites text nodes and five attributes in place (through
 * `translateWritten` inside an element marked `data-written`), remembering each
 * source so that a change of language starts again from the Chinese. Records live in weak maps and
 * the restore sets hold weak references, so nodes the interface drops are not kept alive. A text
 * node shows its translation as `showText` gives it (attributes show it as it is). When that is a
 * set of nodes, the text node itself stays where the interface put it, empty, and an element of the
 * translator's own right after it holds them: the interface keeps its node, and the element goes
 * when the node goes or shows a text again.
 */
export function createDocumentTranslator(
  translateText: TranslateText,
  showText: ShowText = (text) => text,
  translateWritten: TranslateText = (text) => text,
): DocumentTranslator {
  let current: Language = 'zh-CN';
  let observer: MutationObserver | null = null;
  let texts = new WeakMap<Text, Shown>();
  let attributes = new WeakMap<Element, Map<string, Shown>>();
  let textRefs = new Set<WeakRef<Text>>();
  let elementRefs = new Set<WeakRef<Element>>();
  let beside = new WeakMap<Text, Element>();

  const dropBeside = (node: Text) => {
    beside.get(node)?.remove();
    beside.delete(node);
  };

  const showBeside = (node: Text, nodes: DocumentFragment) => {
    let holder = beside.get(node);
    if (!holder) {
      holder = node.ownerDocument.createElement('span');
      holder.setAttribute(SHOWN_BESIDE, '');
      holder.setAttribute('translate', 'no');
      beside.set(node, holder);
    }
    holder.replaceChildren(nodes);
    if (node.nextSibling !== holder) node.after(holder);
  };

  const translateTextNode = (node: Text) => {
    const parent = node.parentElement;
    if (!parent || parent.closest(NO_TEXT)) return;
    const record = texts.get(node);
    const now = node.data;
    // Its own write seen again: the nodes beside it show the translation already.
    if (record && now === record.shown && node.nextSibling === beside.get(node)) return;
    const source = record && now === record.shown ? record.source : now;
    const translated = (parent.closest(WRITTEN) ? translateWritten : translateText)(source, current);
    const shown = translated === source ? translated : showText(translated, current, node);
    const result = typeof shown === 'string' ? shown : '';
    if (result === source && !record) return;
    texts.set(node, { source, shown: result });
    if (!record) textRefs.add(new WeakRef(node));
    if (typeof shown === 'string') dropBeside(node);
    else showBeside(node, shown);
    if (now !== result) node.data = result;
  };

  // A unit shown in the form its count takes ("1" then " call") is shown again when the count
  // changes: the few texts that follow a changed figure, near it in the tree, are looked at again.
  const followFigure = (node: Text) => {
    if (!/\d/.test(node.data)) return;
    let scope: Node = node;
    for (let level = 0; level <= FIGURE_LEVELS && scope.parentNode; level++) scope = scope.parentNode;
    const walker = node.ownerDocument.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
    walker.currentNode = node;
    for (let seen = 0, at = walker.nextNode(); at && seen < FIGURE_FOLLOWERS; at = walker.nextNode()) {
      if ((at as Text).data.trim() === '') continue;
      seen += 1;
      if (texts.has(at as Text)) translateTextNode(at as Text);
    }
  };

  // The interface moved or removed a text node shown beside itself: its element follows it.
  const followText = (node: Text) => {
    const holder = beside.get(node);
    if (!holder) return;
    if (!node.parentNode) dropBeside(node);
    else if (node.nextSibling !== holder) node.after(holder);
  };

  const translateAttribute = (element: Element, name: string) => {
    const now = element.getAttribute(name);
    if (now === null || element.closest(NO_TRANSLATE)) return;
    let records = attributes.get(element);
    const record = records?.get(name);
    const source = record && now === record.shown ? record.source : now;
    const result = (element.closest(WRITTEN) ? translateWritten : translateText)(source, current);
    if (result === source && !record) return;
    if (!records) {
      records = new Map();
      attributes.set(element, records);
      elementRefs.add(new WeakRef(element));
    }
    records.set(name, { source, shown: result });
    if (now !== result) element.setAttribute(name, result);
  };

  const translateElement = (element: Element) => {
    for (const name of TRANSLATED_ATTRIBUTES) if (element.hasAttribute(name)) translateAttribute(element, name);
  };

  const translateSubtree = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) return translateTextNode(node as Text);
    const kind = node.nodeType;
    if (kind !== Node.ELEMENT_NODE && kind !== Node.DOCUMENT_FRAGMENT_NODE && kind !== Node.DOCUMENT_NODE) return;
    const doc = node.ownerDocument ?? (node as Document);
    const walker = doc.createTreeWalker(node, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let at: Node | null = walker.currentNode; at; at = walker.nextNode()) {
      if (at.nodeType === Node.TEXT_NODE) translateTextNode(at as Text);
      else if (at.nodeType === Node.ELEMENT_NODE) translateElement(at as Element);
    }
  };

  const restoreAll = () => {
    for (const ref of textRefs) {
      const node = ref.deref();
      const record = node && texts.get(node);
      if (!node || !record) continue;
      dropBeside(node);
      if (node.data === record.shown) node.data = record.source;
    }
    for (const ref of elementRefs) {
      const element = ref.deref();
      const records = element && attributes.get(element);
      if (!element || !records) continue;
      for (const [name, record] of records) {
        if (element.getAttribute(name) === record.shown) element.setAttribute(name, record.source);
      }
    }
    // Dropping the maps drops every record at once, including those of nodes already gone.
    texts = new WeakMap();
    attributes = new WeakMap();
    beside = new WeakMap();
    textRefs = new Set();
    elementRefs = new Set();
  };

  const onMutations = (records: MutationRecord[]) => {
    for (const record of records) {
      if (record.type === 'characterData' && record.target.nodeType === Node.TEXT_NODE) {
        const node = record.target as Text;
        // The interface emptied a node that showed its translation beside itself: the translator
        // never writes an empty text over an empty one, so this is the interface's own empty text.
        if (record.oldValue === '' && node.data === '' && beside.has(node)) {
          dropBeside(node);
          texts.set(node, { source: '', shown: '' });
        }
        translateTextNode(node);
        followFigure(node);
      } else if (record.type === 'attributes' && record.attributeName && record.target.nodeType === Node.ELEMENT_NODE) {
        translateAttribute(record.target as Element, record.attributeName);
      } else {
        record.removedNodes.forEach((node) => {
          if (node.nodeType === Node.TEXT_NODE) followText(node as Text);
        });
        record.addedNodes.forEach((node) => {
          if (node.nodeType === Node.TEXT_NODE) followText(node as Text);
          translateSubtree(node);
        });
      }
    }
  };

  return {
    start(language, root = document.body) {
      observer?.disconnect();
      observer = null;
      restoreAll();
      current = language;
      if (language === 'zh-CN' || typeof MutationObserver === 'undefined' || !root) return;
      translateSubtree(root);
      observer = new MutationObserver(onMutations);
      observer.observe(root, {
        subtree: true,
        childList: true,
        characterData: true,
        characterDataOldValue: true,
        attributes: true,
        attributeFilter: [...TRANSLATED_ATTRIBUTES],
      });
    },
    language: () => current,
    sourceOf(node, attribute) {
      if (attribute === undefined) {
        if (node.nodeType !== Node.TEXT_NODE) return null;
        const text = node as Text;
        const record = texts.get(text);
        return record && record.shown === text.data ? record.source : text.data;
      }
      if (node.nodeType !== Node.ELEMENT_NODE) return null;
      const element = node as Element;
      const now = element.getAttribute(attribute);
      const record = attributes.get(element)?.get(attribute);
      return record && record.shown === now ? record.source : now;
    },
  };
}
