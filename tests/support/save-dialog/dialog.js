'use strict';
// A stand-in for the browser's "Ask where to save each file" dialog. While this page is open,
// every download waits for its name until the test answers with answer(name), as a user
// answering the dialog would. The browser itself names a download after 15 seconds without an
// answer.
window.asked = [];
const waiting = [];

chrome.downloads.onDeterminingFilename.addListener((item, suggest) => {
  window.asked.push({ id: item.id, at: Date.now() });
  waiting.push(suggest);
  return true;
});

/** Answers the oldest open question with `filename` (relative to the downloads folder). */
window.answer = (filename) => {
  const suggest = waiting.shift();
  if (!suggest) return false;
  suggest({ filename, conflictAction: 'uniquify' });
  return true;
};
