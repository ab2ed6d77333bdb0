// The page root hands its store, calling layer, toaster and clock to every view.
import { createContext } from 'preact';
import { useContext, useLayoutEffect, useState } from 'preact/hooks';

export const RootContext = createContext(null);

export const useRoot = () => useContext(RootContext);

// The current state, re-rendering the view whenever the store changes.
export function useRootState() {
  const root = useRoot();
  const [state, setState] = useState(root.store.get());
  // Subscribed right after the first render; a change made before that is caught up at once.
  useLayoutEffect(() => {
    const stop = root.store.subscribe(setState);
    setState(root.store.get());
    return stop;
  }, [root.store]);
  return state;
}
