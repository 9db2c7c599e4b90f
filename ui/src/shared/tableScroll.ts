/** The drawn scrollbar of a table body: whether it shows, its thumb's length and offset. */
export interface ScrollThumb {
  visible: boolean;
  track: number;
  length: number;
  offset: number;
}

/** For a body `visible` px high holding `content` px, scrolled by `scrollTop`. */
export function scrollThumb(visible: number, content: number, scrollTop: number): ScrollThumb {
  const track = Math.max(0, visible - 8);
  if (!(content > visible + 1 && track > 0)) return { visible: false, track, length: 0, offset: 0 };
  const length = Math.min(track, Math.max(28, (track * visible) / content));
  const offset = ((track - length) * Math.min(Math.max(scrollTop, 0), content - visible)) / (content - visible);
  return { visible: true, track, length, offset };
}
