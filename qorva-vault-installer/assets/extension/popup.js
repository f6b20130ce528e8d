(function () {
  'use strict';

  /** The tab that already shows the console, if any: two consoles would compete for one queue. */
  function consoleTab(tabs, address) {
    return tabs.find((tab) => {
      const shown = String(tab.url || tab.pendingUrl || '');
      return shown === address || shown.startsWith(address + '#') || shown.startsWith(address + '?');
    });
  }

  async function openConsole() {
    const address = chrome.runtime.getURL('capture.html');
    const open = consoleTab(await chrome.tabs.query({}), address);
    try {
      if (!open) throw new Error('no console tab');
      await chrome.tabs.update(open.id, { active: true });
      await chrome.windows.update(open.windowId, { focused: true });
    } catch (_) {
      // Created without options so the new tab comes to the front; the popup closes after.
      await chrome.tabs.create({ url: address });
    }
    window.close();
  }

  document.getElementById('launch').addEventListener('click', openConsole);
})();
