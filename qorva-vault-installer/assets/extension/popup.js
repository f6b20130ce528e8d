(function () {
  'use strict';

  async function openConsole() {
    // Created without options so the new tab comes to the front; the popup closes after.
    await chrome.tabs.create({ url: chrome.runtime.getURL('capture.html') });
    window.close();
  }

  document.getElementById('launch').addEventListener('click', openConsole);
})();
