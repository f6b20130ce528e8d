// Qorva Vault run watch: the extension's service worker. While a capture run goes on, an alarm
// wakes it; when the run's note is still stored but no console holds the run lock, the console
// died (its tab closed, crashed or was discarded) without clearing up: the toolbar badge and
// the held power go, and the user is told. The next console clears the rest.
(function () {
  'use strict';

  importScripts('capture-rules.js');
  const { RUN_LOCK, RUN_RECORD_KEY, RUN_WATCH_ALARM, RUN_LOST_NOTICE_ID, runLostNotice } = Q7CaptureRules;

  async function runLockHeld() {
    const { held } = await navigator.locks.query();
    return held.some((lock) => lock.name === RUN_LOCK);
  }

  async function checkRun() {
    const record = (await chrome.storage.local.get(RUN_RECORD_KEY))[RUN_RECORD_KEY];
    if (!record || typeof record !== 'object') {
      await chrome.alarms.clear(RUN_WATCH_ALARM);
      return;
    }
    if (await runLockHeld()) return;
    await chrome.alarms.clear(RUN_WATCH_ALARM);
    try {
      chrome.power.releaseKeepAwake();
    } catch (_) {
      // Nothing was held.
    }
    await chrome.action.setBadgeText({ text: '' }).catch(() => {});
    const notice = runLostNotice();
    await chrome.notifications.create(RUN_LOST_NOTICE_ID, {
      type: 'basic',
      iconUrl: 'icon128.png',
      title: notice.title,
      message: notice.message,
    }).catch(() => {});
  }

  chrome.alarms.onAlarm.addListener((alarm) => {
    if (alarm.name === RUN_WATCH_ALARM) checkRun().catch(() => {});
  });

  chrome.notifications.onClicked.addListener((id) => {
    if (id === RUN_LOST_NOTICE_ID) chrome.tabs.create({ url: chrome.runtime.getURL('capture.html') }).catch(() => {});
  });
})();
