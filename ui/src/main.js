import './boot.js';
import './style.css';
import { mount } from './app.js';

mount(document.getElementById('root'));
