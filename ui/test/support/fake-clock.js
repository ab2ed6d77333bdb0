// A clock for flow tests: timers run only when the test advances time; promises settle between.
export function fakeClock(start = 1_000_000) {
  let now = start;
  let seq = 0;
  const timers = new Map();
  const flush = async () => { for (let i = 0; i < 20; i++) await Promise.resolve(); };
  const clock = {
    now: () => now,
    setTimeout(fn, ms) { seq += 1; timers.set(seq, { at: now + ms, fn, every: 0 }); return seq; },
    clearTimeout(id) { timers.delete(id); },
    setInterval(fn, ms) { seq += 1; timers.set(seq, { at: now + ms, fn, every: ms }); return seq; },
    clearInterval(id) { timers.delete(id); },
    pending: () => timers.size,
    flush,
    async advance(ms) {
      const end = now + ms;
      await flush();
      for (;;) {
        let nextId = null;
        for (const [id, t] of timers) if (t.at <= end && (nextId === null || t.at < timers.get(nextId).at)) nextId = id;
        if (nextId === null) break;
        const t = timers.get(nextId);
        now = t.at;
        if (t.every) t.at += t.every; else timers.delete(nextId);
        t.fn();
        await flush();
      }
      now = end;
      await flush();
    },
  };
  return clock;
}

// A promise the test settles by hand.
export function held() {
  let resolve;
  let reject;
  const promise = new Promise((ok, bad) => { resolve = ok; reject = bad; });
  return { promise, resolve, reject };
}
