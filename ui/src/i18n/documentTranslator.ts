import type { Language } from './tables';
import type { TranslateText } from './translate';

/** The attributes translated besides text nodes, in this order. */
export const TRANSLATED_ATTRIBUTES = ['aria-label', 'placeholder', 'title', 'alt', 'aria-valuetext'] as const;

interface Shown {
  source: string;
  shown: string;
}

const NO_TRANSLATE = '[translate="no"]';
const NO_TEXT = `${NO_TRANSLATE}, script, style, textarea`;

export interface DocumentTranslator {
  /** Restores the Chinese sources, then translates `root` into `language` and keeps it translated. */
  start(language: Language, root?: Node): void;
  language(): Language;
  /** The Chinese source of a text node, or of an element's attribute, as the translator knows it. */
  sourceOf(node: Node, attribute?: string): string | null;
}

/**
 * The document translator: rewrites text nodes and five attributes in place, remembering each
 * source so that a change of language starts again from the Chinese. Records live in weak maps and
 * the restore sets hold weak references, so nodes the interface drops are not kept alive. A text
 * node shows its translation as `showText` dresses it for display (attributes show it as it is).
 */
export function createDocumentTranslator(translateText: TranslateText, showText: TranslateText = (text) => text): DocumentTranslator {
  let current: Language = 'zh-CN';
  let observer: MutationObserver | null = null;
  let texts = new WeakMap<Text, Shown>();
  let attributes = new WeakMap<Element, Map<string, Shown>>();
  let textRefs = new Set<WeakRef<Text>>();
  let elementRefs = new Set<WeakRef<Element>>();

  const translateTextNode = (node: Text) => {
    const parent = node.parentElement;
    if (!parent || parent.closest(NO_TEXT)) return;
    const record = texts.get(node);
    const now = node.data;
    const source = record && now === record.shown ? record.source : now;
    const translated = translateText(source, current);
    const result = translated === source ? translated : showText(translated, current);
    if (result === source && !record) return;
    texts.set(node, { source, shown: result });
    if (!record) textRefs.add(new WeakRef(node));
    if (now !== result) node.data = result;
  };

  const translateAttribute = (element: Element, name: string) => {
    const now = element.getAttribute(name);
    if (now === null || element.closest(NO_TRANSLATE)) return;
    let records = attributes.get(element);
    const record = records?.get(name);
    const source = record && now === record.shown ? record.source : now;
    const result = translateText(source, current);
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
      if (node && record && node.data === record.shown) node.data = record.source;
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
    textRefs = new Set();
    elementRefs = new Set();
  };

  const onMutations = (records: MutationRecord[]) => {
    for (const record of records) {
      if (record.type === 'characterData' && record.target.nodeType === Node.TEXT_NODE) {
        translateTextNode(record.target as Text);
      } else if (record.type === 'attributes' && record.attributeName && record.target.nodeType === Node.ELEMENT_NODE) {
        translateAttribute(record.target as Element, record.attributeName);
      } else {
        record.addedNodes.forEach(translateSubtree);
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
