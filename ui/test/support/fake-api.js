// A calling layer whose operations answer from `answers`: a value, a function of the arguments
// (may return a promise), or a function that throws (a rejection). Every call is recorded.
export function fakeApi(answers = {}) {
  const calls = [];
  const api = new Proxy({}, {
    get: (_, name) => (args = {}, ...rest) => {
      calls.push([name, args]);
      const a = answers[name];
      try {
        return Promise.resolve(typeof a === 'function' ? a(args, ...rest) : a);
      } catch (e) {
        return Promise.reject(e);
      }
    },
  });
  return { api, calls, names: () => calls.map(([n]) => n) };
}

export const fail = (text) => () => { throw text; };
