// htm bound to Preact: tagged templates build the views; text children become text nodes.
import { h } from 'preact';
import htm from 'htm';

export const html = htm.bind(h);
