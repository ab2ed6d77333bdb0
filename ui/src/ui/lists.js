// Long lists render in steps: the first rows at once, further ones when the player scrolls near
// the end of what is shown. Rows already shown stay as they are when the list is filtered.
import { Component } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

const sameProps = (a, b) => {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => Object.is(a[k], b[k]));
};

// A row component that renders again only when `same(old, new)` says its props changed
// (by default: any prop is another value).
export function keptRow(render, same = sameProps) {
  return class KeptRow extends Component {
    shouldComponentUpdate(next) { return !same(this.props, next); }
    render(props) { return render(props); }
  };
}

export const FIRST_STEP = 30;
export const NEXT_STEP = 60;
// How far below the visible part of the stage the next rows are made ready.
const AHEAD = '0px 0px 300px 0px';

// Answers [how many of `count` rows to render, ref for a marker placed after them (null when all
// are rendered)]. Another `view` (a new search or filter) starts again with the first step.
export function useSteps(count, view = null, first = FIRST_STEP, step = NEXT_STEP) {
  const [steps, setSteps] = useState({ view, limit: first });
  const marker = useRef(null);
  const limit = steps.view === view ? steps.limit : first;
  const more = limit < count;
  useLayoutEffect(() => {
    const el = marker.current;
    if (!more || !el || typeof IntersectionObserver !== 'function') return undefined;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setSteps({ view, limit: limit + step });
    }, { root: el.closest('.screen'), rootMargin: AHEAD });
    observer.observe(el);
    return () => observer.disconnect();
  }, [more, limit, step, view]);
  return [Math.min(limit, count), more ? marker : null];
}
