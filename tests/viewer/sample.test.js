'use strict';
// The page as it first opens: preview records, navigation and the fixed texts, both from a local
// file and over HTTP, and clearing the preview.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  NBSP, startViewer, text, texts, isHidden, cardIds, showView, rows, integrityBoxes,
} = require('./viewer-support.js');

const HEADLINES = {
  overview: ['COMMAND CENTER', 'Your history.', 'Preserved forever.', 'Every clock pushed. Every benchmark conquered. Every photo worth saving.'],
  submissions: ['SUBMISSIONS', 'Every run.', 'Every record.', 'Search your complete collection by benchmark, hardware, score, or year.'],
  gallery: ['MEDIA GALLERY', 'Behind every score.', 'A story worth keeping.', 'Every preserved setup photo and verification image, in one place.'],
  integrity: ['INTEGRITY REPORT', 'Nothing overlooked.', 'Nothing forgotten.', 'Know which files are preserved and which still need recovery.'],
};

async function headline(page) {
  return page.evaluate(() => {
    const h = document.getElementById('mainTitle');
    const em = h.querySelector('em');
    const first = [...h.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('').trim();
    return [document.getElementById('sectionTitle').textContent, first, em && em.textContent,
      document.getElementById('pageDescription').textContent, !!h.querySelector('br')];
  });
}

const familyRows = (page) => page.$$eval('#familyBreakdown .family-item', (els) => els.map((e) => {
  const kids = [...e.children];
  const bar = e.querySelector('.bar');
  const fill = e.querySelector('.bar-fill');
  return {
    name: kids[0].textContent.trim(),
    title: kids[0].getAttribute('title') || e.getAttribute('title'),
    count: kids[kids.length - 1].textContent.trim(),
    fill: Math.round(fill.getBoundingClientRect().width / bar.getBoundingClientRect().width * 100),
  };
}));

const options = (page, sel) => page.$$eval(`${sel} option`, (els) => els.map((o) => [o.textContent, o.value]));

for (const mode of ['file', 'http']) {
  describe(`viewer preview mode (${mode})`, () => {
    let env;
    before(async () => { env = await startViewer({ mode }); });
    after(async () => { await env?.close(); });

    test('the overview shows the six preview records exactly', async () => {
      const page = await env.open();
      assert.equal(await text(page, '#statSubmissions'), '6');
      assert.equal(await text(page, '#statMedia'), '0');
      assert.equal(await text(page, '#statSpan'), '2009–2026');
      assert.equal(await text(page, '#statHealth'), 'DEMO');
      assert.equal(await text(page, '#healthSubtitle'), 'Load real files to verify');
      assert.deepEqual(await cardIds(page, '#recentCards'), ['preview-01', 'preview-05', 'preview-04']);
      assert.deepEqual(await familyRows(page), [
        { name: '3DMark', title: '3DMark', count: '2', fill: 100 },
        { name: 'SuperPi', title: 'SuperPi', count: '1', fill: 50 },
        { name: 'CPU Frequency', title: 'CPU Frequency', count: '1', fill: 50 },
        { name: 'Cinebench', title: 'Cinebench', count: '1', fill: 50 },
        { name: 'Memory', title: 'Memory', count: '1', fill: 50 },
      ]);
      assert.equal(await isHidden(page, '#demoBanner'), false);
      assert.equal(await text(page, '#sidebarOwner'), 'Preview mode');
      assert.equal(await text(page, '#sidebarStatus'), 'No real archive loaded');
      assert.deepEqual(await headline(page), [...HEADLINES.overview, true]);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });

    test('preview cards carry their texts, art classes and card semantics', async () => {
      const page = await env.open();
      await showView(page, 'submissions');
      assert.equal(await text(page, '#resultCount'), '6 results');
      assert.deepEqual(await cardIds(page, '#submissionCards'),
        ['preview-01', 'preview-05', 'preview-04', 'preview-06', 'preview-02', 'preview-03']);
      const cards = await page.$$eval('#submissionCards .bench-card', (els) => Object.fromEntries(els.map((c) => {
        const t = (s) => c.querySelector(s).textContent;
        const art = c.querySelector('.card-art');
        return [c.getAttribute('data-record'), {
          art: ['art-gpu', 'art-memory'].filter((k) => art.classList.contains(k)),
          label: t('.art-label'), year: t('.art-year'), rings: t('.art-rings'), date: t('.card-date'),
          title: t('.card-title'), hardware: t('.card-hardware'), score: t('.card-score'), media: t('.card-media'),
          tag: c.tagName, role: c.getAttribute('role'), tab: c.tabIndex,
        }];
      })));
      assert.deepEqual(cards['preview-02'], {
        art: [], label: 'SUPERPI', year: '2012', rings: `◈ ${NBSP} Q7`,
        date: `Nov 8, 2012 ${NBSP} · ${NBSP} #preview-02`,
        title: 'SuperPi 1M', hardware: 'Desktop CPU · Extreme cooling', score: 'Illustrative time',
        media: `▧ ${NBSP}0 files`, tag: 'DIV', role: 'button', tab: 0,
      });
      assert.equal(cards['preview-01'].date, `Aug 11, 2026 ${NBSP} · ${NBSP} #preview-01`);
      assert.equal(cards['preview-01'].label, '3DMARK');
      assert.equal(cards['preview-03'].label, 'CPU FREQUENCY');
      const art = Object.fromEntries(Object.entries(cards).map(([id, c]) => [id, c.art.join(' ')]));
      assert.deepEqual(art, {
        'preview-01': 'art-gpu', 'preview-02': '', 'preview-03': '',
        'preview-04': '', 'preview-05': 'art-gpu', 'preview-06': 'art-memory',
      });
      assert.deepEqual(await options(page, '#familyFilter'), [
        ['All families', ''], ['3DMark', '3DMark'], ['CPU Frequency', 'CPU Frequency'],
        ['Cinebench', 'Cinebench'], ['Memory', 'Memory'], ['SuperPi', 'SuperPi'],
      ]);
      assert.deepEqual(await options(page, '#yearFilter'), [
        ['All years', ''], ['2026', '2026'], ['2024', '2024'], ['2023', '2023'],
        ['2017', '2017'], ['2012', '2012'], ['2009', '2009'],
      ]);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });

    test('each view sets its headline; the gallery and the report stay empty in preview', async () => {
      const page = await env.open();
      for (const view of ['submissions', 'gallery', 'integrity', 'overview']) {
        await showView(page, view);
        assert.deepEqual(await headline(page), [...HEADLINES[view], true], view);
        const visible = await page.$$eval('.view', (els) => els.filter((e) => !e.classList.contains('hidden')).map((e) => e.id));
        assert.deepEqual(visible, [`${view}View`]);
        const active = await page.$$eval('.nav-item.active', (els) => els.map((e) => e.dataset.view));
        assert.deepEqual(active, [view]);
      }
      assert.equal(await text(page, '#galleryCount'), '0 preserved originals');
      const galleryEmpty = await text(page, '#mediaGrid .empty');
      assert.match(galleryEmpty, /No local images imported/);
      assert.match(galleryEmpty, /Import a Qorva Vault package containing preserved verification screenshots or setup photography\./);
      assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '0', 'VERIFIED IMAGE FILES': '0', 'UNRESOLVED MEDIA': '0' });
      assert.equal((await text(page, '#packageList')).trim(), 'No real archives imported.');
      assert.equal((await text(page, '#missingList')).trim(),
        'No explicitly failed files reported. This does not prove that every original photo was discovered.');

      // The overview's two shortcut buttons switch views without a redraw.
      await page.click('[data-go="submissions"]');
      assert.equal(await text(page, '#sectionTitle'), 'SUBMISSIONS');
      await showView(page, 'overview');
      await page.click('[data-go="gallery"]');
      assert.equal(await text(page, '#sectionTitle'), 'MEDIA GALLERY');
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });

    test('"Clear preview ×" empties every view but keeps the current one', async () => {
      const page = await env.open();
      assert.equal(await page.getAttribute('#dismissDemo', 'title'), 'Clear sample records');
      assert.equal((await text(page, '#dismissDemo')).trim(), 'Clear preview ×');
      await showView(page, 'submissions');
      await page.click('#dismissDemo');
      assert.equal(await isHidden(page, '#demoBanner'), true);
      assert.equal(await text(page, '#sectionTitle'), 'SUBMISSIONS');
      assert.equal(await isHidden(page, '#submissionsView'), false);
      assert.equal(await text(page, '#resultCount'), '0 results');
      assert.match(await text(page, '#submissionCards .empty'), /No matching submissions[\s\S]*Try another search or import an archive\./);
      assert.deepEqual(await options(page, '#yearFilter'), [['All years', '']]);
      assert.deepEqual(await options(page, '#familyFilter'), [['All families', '']]);
      assert.equal(await text(page, '#statSubmissions'), '0');
      assert.equal(await text(page, '#statMedia'), '0');
      assert.equal(await text(page, '#statSpan'), '—');
      assert.equal(await text(page, '#statHealth'), 'ZIP OK');
      assert.equal(await text(page, '#healthSubtitle'), 'Local file integrity checked; remote coverage unknown');
      assert.match(await text(page, '#recentCards .empty'), /Your collection is ready[\s\S]*Import a \.zip archive exported by Qorva Vault to begin\./);
      assert.match(await text(page, '#familyBreakdown .empty'), /No records yet[\s\S]*Import to display benchmark families/);
      assert.equal(await text(page, '#sidebarOwner'), 'Archive viewer');
      assert.equal(await text(page, '#sidebarStatus'), '0 saved submissions');
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });

    test(`"Get Windows app" is ${mode === 'file' ? 'hidden for a local file' : 'offered over HTTP'}`, async () => {
      const page = await env.open();
      assert.equal(await isHidden(page, '#getDesktopApp'), mode === 'file');
      if (mode === 'http') {
        const link = await page.$eval('#getDesktopApp', (a) => [a.getAttribute('href'), a.hasAttribute('download'), a.textContent.trim()]);
        assert.deepEqual(link, ['downloads/QorvaVault_Setup_v0.2.0.exe', true, '↓ Get Windows app']);
      }
      await page.close();
    });
  });
}

describe('viewer page structure', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('head, picker and dialog carry their fixed attributes', async () => {
    const page = await env.open();
    const facts = await page.evaluate(() => {
      const meta = (n) => document.querySelector(`meta[name="${n}"]`)?.getAttribute('content');
      const input = document.getElementById('archiveFiles');
      const box = document.querySelector('#recordModal .modal');
      return {
        lang: document.documentElement.lang,
        title: document.title,
        theme: meta('theme-color'),
        viewport: meta('viewport'),
        icon: document.querySelector('link[rel~="icon"]')?.getAttribute('href'),
        input: [input.type, input.multiple, input.accept],
        inputVisible: input.getBoundingClientRect().width > 1 && getComputedStyle(input).display !== 'none' && getComputedStyle(input).visibility !== 'hidden' && getComputedStyle(input).opacity !== '0',
        label: document.querySelector('label[for="archiveFiles"]')?.textContent.trim(),
        dialog: [document.getElementById('recordModal').className, box.getAttribute('role'), box.getAttribute('aria-modal'), box.getAttribute('aria-label')],
        close: [document.getElementById('modalClose').getAttribute('aria-label'), document.getElementById('modalClose').textContent.trim()],
        toast: [document.getElementById('toast').classList.contains('hidden'), document.getElementById('toast').getAttribute('role')],
        scripts: [...document.scripts].map((s) => s.getAttribute('src')),
        bg: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
      };
    });
    assert.equal(facts.lang, 'en');
    assert.equal(facts.title, 'Qorva Vault — Preserve the MHz');
    assert.equal(facts.theme, '#080c12');
    assert.equal(facts.viewport, 'width=device-width, initial-scale=1');
    assert.equal(facts.icon, 'favicon.svg');
    assert.deepEqual(facts.input, ['file', true, '.zip,.q7vault,.json,application/zip,application/json']);
    assert.equal(facts.inputVisible, false);
    assert.match(facts.label, /^＋\s*Import archive$/);
    assert.deepEqual(facts.dialog, ['modal-backdrop hidden', 'dialog', 'true', 'Submission details']);
    assert.deepEqual(facts.close, ['Close', '×']);
    assert.deepEqual(facts.toast, [true, 'status']);
    assert.deepEqual(facts.scripts, ['zip.js', 'viewer-rules.js', 'viewer-collection.js', 'viewer-chart.js', 'viewer-import.js', 'viewer-views.js', 'viewer-list.js', 'viewer-dialog.js', 'viewer-images.js', 'viewer-listing.js', 'viewer-keeping.js', 'viewer-batch.js', 'library.js', 'app.js']);
    assert.equal(facts.bg, '#080c12');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
