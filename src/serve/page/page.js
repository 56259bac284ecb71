// The reader's live page: one card per meter, updated from the reader's WebSocket as each
// reading arrives, with the last hour drawn on a canvas. Nothing is fetched from elsewhere.
'use strict';

const TEXTS = {
  en: {
    title: 'clampmeter', live: 'live', offline: 'reconnecting…', linked: 'linked',
    notLinked: 'not linked', alarm: 'ALARM', noAlarm: 'no alarm', min: 'min', max: 'max',
    mean: 'mean', device: 'device', noMeters: 'No meter yet.',
  },
  zh: {
    title: '钳形表', live: '实时', offline: '正在重新连接…', linked: '已连接',
    notLinked: '未连接', alarm: '报警', noAlarm: '无报警', min: '最小', max: '最大',
    mean: '平均', device: '设备', noMeters: '尚无电表。',
  },
};
const lang = (navigator.language || 'en').toLowerCase().startsWith('zh') ? 'zh' : 'en';
const T = TEXTS[lang];
const HOUR_MS = 3600 * 1000;
const STEP_MS = 5 * 60 * 1000;

const state = { meters: [], silenceMs: 5000 };
const cards = [];

function token() {
  return new URLSearchParams(location.search).get('token');
}

function figure(value) {
  if (value === null || value === undefined) return '–';
  const digits = Math.abs(value) >= 1000 ? 0 : Math.abs(value) >= 100 ? 1 : 2;
  return value.toFixed(digits) + ' A';
}

function card(index) {
  while (cards.length <= index) {
    const node = document.getElementById('meter-card').content.firstElementChild.cloneNode(true);
    node.id = 'meter-' + cards.length;
    node.querySelector('.min-label').textContent = T.min;
    node.querySelector('.max-label').textContent = T.max;
    node.querySelector('.mean-label').textContent = T.mean;
    document.getElementById('meters').appendChild(node);
    cards.push(node);
  }
  return cards[index];
}

function show(index) {
  const meter = state.meters[index];
  const node = card(index);
  node.querySelector('.name').textContent = meter.name;
  const link = node.querySelector('.link');
  link.textContent = meter.linked ? T.linked : T.notLinked;
  link.className = 'link ' + (meter.linked ? 'on' : 'off');
  const alarm = node.querySelector('.alarm');
  alarm.textContent = meter.alarmsWatched ? (meter.alarm ? T.alarm : T.noAlarm) : '';
  alarm.className = 'alarm ' + (meter.alarm ? 'on' : 'idle');
  node.classList.toggle('alarming', !!meter.alarm);
  const current = meter.current;
  node.querySelector('.value').textContent = current ? current.display : '----';
  node.querySelector('.unit').textContent = current ? current.unit : '';
  node.querySelector('.acdc').textContent = current ? current.acdc : '';
  node.querySelector('.acdc').hidden = !current;
  node.classList.toggle('stale', !current);
  node.querySelector('.min').textContent = figure(meter.min);
  node.querySelector('.max').textContent = figure(meter.max);
  node.querySelector('.mean').textContent = figure(meter.mean);
  node.querySelector('.device').textContent = T.device + ': ' + (meter.device || '–');
  draw(index);
}

function draw(index) {
  const meter = state.meters[index];
  const canvas = card(index).querySelector('.chart');
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth, height = canvas.clientHeight;
  if (canvas.width !== Math.round(width * ratio)) canvas.width = Math.round(width * ratio);
  if (canvas.height !== Math.round(height * ratio)) canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);
  const points = meter.history || [];
  const end = points.length ? Math.max(points[points.length - 1][0], Date.now()) : Date.now();
  // The last hour; while less has been read, the time there is, in steps of five minutes.
  const held = points.length ? end - points[0][0] : 0;
  const span = Math.min(HOUR_MS, Math.max(1, Math.ceil(held / STEP_MS)) * STEP_MS);
  const start = end - span;
  let low = Infinity, high = -Infinity;
  for (const [, a] of points) {
    if (a === null) continue;
    low = Math.min(low, a);
    high = Math.max(high, a);
  }
  if (low === Infinity) { low = 0; high = 1; }
  if (high - low < 0.1) { high += 0.05; low -= 0.05; }
  const pad = (high - low) * 0.1;
  low -= pad; high += pad;
  const left = 44, right = width - 6, top = 6, bottom = height - 18;
  const x = (t) => left + (right - left) * (t - start) / span;
  const y = (a) => bottom - (bottom - top) * (a - low) / (high - low);
  g.font = '11px system-ui, sans-serif';
  g.fillStyle = '#667085';
  g.strokeStyle = '#eaecf0';
  g.lineWidth = 1;
  for (let i = 0; i <= 4; ++i) {
    const a = low + (high - low) * i / 4;
    const yy = Math.round(y(a)) + 0.5;
    g.beginPath(); g.moveTo(left, yy); g.lineTo(right, yy); g.stroke();
    g.textAlign = 'right'; g.textBaseline = 'middle';
    g.fillText(a.toFixed(Math.abs(high - low) < 5 ? 2 : 0), left - 4, yy);
  }
  g.textAlign = 'center'; g.textBaseline = 'top';
  const minutes = span / 60000;
  const every = [1, 2, 5, 10, 15].find((m) => minutes / m <= 6) || 15;
  for (let ago = 0; ago <= minutes; ago += every) {
    const label = ago === 0 ? '0' : '-' + ago + ' min';
    // The oldest label starts at the axis, the newest ends at it: none runs into its neighbour.
    g.textAlign = ago === minutes ? 'left' : ago === 0 ? 'right' : 'center';
    g.fillText(label, x(end - ago * 60000), bottom + 3);
  }
  g.strokeStyle = '#1570ef';
  g.lineWidth = 1.5;
  g.beginPath();
  let drawing = false;
  for (const [t, a] of points) {
    if (t < start || a === null) { drawing = false; continue; }
    if (drawing) g.lineTo(x(t), y(a)); else g.moveTo(x(t), y(a));
    drawing = true;
  }
  g.stroke();
}

function take(message) {
  if (message.type === 'snapshot') {
    state.meters = message.meters;
    state.meters.forEach((_, i) => show(i));
    return;
  }
  if (message.type === 'update') {
    const old = state.meters[message.index] || { history: [] };
    const meter = message.meter;
    meter.history = old.history || [];
    if (message.point) {
      meter.history.push(message.point);
      const start = message.point[0] - HOUR_MS;
      while (meter.history.length && meter.history[0][0] < start) meter.history.shift();
    }
    state.meters[message.index] = meter;
    show(message.index);
  }
}

function connect() {
  const status = document.getElementById('connection');
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  const key = token();
  const socket = new WebSocket(scheme + location.host + '/live' +
                               (key ? '?token=' + encodeURIComponent(key) : ''));
  socket.onopen = () => { status.textContent = T.live; status.className = 'connection'; };
  socket.onmessage = (event) => take(JSON.parse(event.data));
  socket.onclose = () => {
    status.textContent = T.offline;
    status.className = 'connection off';
    setTimeout(connect, 2000);
  };
}

document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
document.getElementById('title').textContent = T.title;
document.title = T.title;
window.addEventListener('resize', () => state.meters.forEach((_, i) => draw(i)));
connect();
