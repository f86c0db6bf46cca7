const browser = require('./browser');
(async () => {
  const chrome = await browser.launch(browser.findChromium());
  const { page } = await browser.openPage(chrome, process.argv[2]);
  const file = process.argv[3];
  await browser.chooseFile(page, file);
  const session = await page.target().createCDPSession();
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 50 });
  await session.send('Profiler.start');
  for (let k = 0; k < 3; ++k) await browser.chooseFile(page, file);
  const { profile } = await session.send('Profiler.stop');
  require('fs').writeFileSync('/tmp/main.cpuprofile', JSON.stringify(profile));
  await chrome.close();
})();
