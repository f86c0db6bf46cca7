const path = require('path');
const fs = require('fs');
const browser = require('./browser');
(async () => {
  const chrome = await browser.launch(browser.findChromium());
  const { page } = await browser.openPage(chrome, process.argv[2]);
  const file = process.argv[3];
  await browser.chooseFile(page, file);
  await browser.chooseFile(page, file);
  await page.tracing.start({ path: '/tmp/trace.json', categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing', 'toplevel'] });
  const t = await browser.chooseFile(page, file);
  await new Promise((r) => setTimeout(r, 300));
  await page.tracing.stop();
  console.log(JSON.stringify(t));
  await chrome.close();
  const events = JSON.parse(fs.readFileSync('/tmp/trace.json')).traceEvents;
  // main thread of the renderer: find CrRendererMain
  const names = {};
  for (const e of events) if (e.name === 'thread_name') names[e.pid + ':' + e.tid] = e.args.name;
  const main = Object.keys(names).filter((k) => names[k] === 'CrRendererMain');
  const isMain = (e) => main.includes(e.pid + ':' + e.tid);
  const tasks = events.filter((e) => isMain(e) && e.ph === 'X' && (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && e.dur > 5000);
  const t0 = Math.min(...events.filter(isMain).filter((e) => e.ts).map((e) => e.ts));
  for (const task of tasks) {
    const inner = events.filter((e) => isMain(e) && e.ph === 'X' && e.ts >= task.ts && e.ts + (e.dur||0) <= task.ts + task.dur && e !== task && e.dur > 1000);
    const by = {};
    for (const e of inner) { const k = e.name + (e.args && e.args.data && e.args.data.functionName ? ':' + e.args.data.functionName : ''); by[k] = (by[k] || 0) + e.dur; }
    console.log(`task at ${((task.ts - t0) / 1000).toFixed(0)} ms: ${(task.dur / 1000).toFixed(1)} ms  ` + Object.entries(by).sort((a, b) => b[1] - a[1]).slice(0, 12).map(([k, v]) => `${k} ${(v / 1000).toFixed(1)}`).join(', '));
  }
})();
