'use strict';
// The completeness ledger as tables: the console's inventory export read with and without the
// part and capture time of each entry, the parts a package says it is, and what is missing.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');

const R = viewer().Q7ViewerRules;

const entry = (id, status, part, issue = '') => ({ id, url: `https://esports.hwbot.org/submissions/${id}`, summary: '', status, issue,
  ...(part === undefined ? {} : { part, capturedAt: '2025-01-01T00:00:00.000Z' }) });

/** An inventory of 10 entries: 8 archived in parts 1 to 4, one flagged, one skipped. */
function inventory(over = {}) {
  return {
    schema: 'q7vault.inventory/1', savedAt: '2025-02-01T00:00:00.000Z', owner: 'rigmaster',
    queue: [
      entry('1', 'saved', 1), entry('2', 'saved', 1), entry('3', 'saved', 2), entry('4', 'saved', 2),
      entry('5', 'saved', 3), entry('6', 'saved', 3), entry('7', 'saved', 4), entry('8', 'saved', 4),
      entry('9', 'error', undefined, 'Owner could not be determined'), entry('10', 'skipped', undefined, 'Submission belongs to teammate_rk'),
    ],
    parts: 4, missingOrigins: [], batch: 2, delay: 8000, ...over,
  };
}

describe('the completeness ledger', () => {
  test('parts 1, 2 and 4 imported: part 3 and its submissions are missing; flagged and skipped with their reasons', () => {
    const ledger = R.ledgerOf(R.inventoryOf(inventory({ expectedTotal: 12 })), new Set(['1', '2', '3', '4', '7', '8']), new Set([1, 2, 4]));
    assert.deepEqual({ ...ledger, missingParts: ledger.missingParts.map((m) => ({ ...m, ids: [...m.ids] })) }, {
      known: 10, expectedTotal: 12, archived: 8, archivedImported: 6,
      missingParts: [{ part: 3, label: 'part0003', file: '', ids: ['5', '6'] }],
      unplaced: [], gaps: [],
      flagged: [{ id: '9', issue: 'Owner could not be determined' }],
      neverArchived: [],
      skipped: [{ id: '10', issue: 'Submission belongs to teammate_rk' }],
    });
    assert.equal(R.ledgerLine(ledger), '6 of 8 archived and imported (12 on the profile); 1 part not imported: part0003');
  });

  test('an inventory whose entries carry no part: the numbers no imported part has are missing from the numbering', () => {
    const old = inventory();
    old.queue = old.queue.map(({ part, capturedAt, ...rest }) => rest);
    const ledger = R.ledgerOf(R.inventoryOf(old), new Set(['1', '2', '7', '8']), new Set([1, 4]));
    assert.deepEqual(ledger.missingParts, []);
    assert.deepEqual(ledger.unplaced, ['3', '4', '5', '6']);
    assert.deepEqual(ledger.gaps, [2, 3]);
    assert.equal(ledger.expectedTotal, null);
    assert.equal(R.ledgerLine(ledger), '4 of 8 archived and imported; missing from the numbering: part0002, part0003');
  });

  test('without an inventory, the numbering of the imported parts alone shows its gaps', () => {
    const ledger = R.ledgerOf(null, new Set(['1']), new Set([1, 2, 5]));
    assert.deepEqual([ledger.known, ledger.archived, ledger.gaps], [0, 0, [3, 4]]);
  });

  test('inventoryOf refuses what is no inventory and reads entries leniently', () => {
    assert.throws(() => R.inventoryOf({ schema: 'q7vault.archive/1', records: [] }), { message: R.MESSAGE.badSchema });
    assert.throws(() => R.inventoryOf({ schema: 'q7vault.inventory/1' }), { message: R.MESSAGE.badSchema });
    const read = R.inventoryOf({ schema: 'q7vault.inventory/1', queue: [null, { id: '' }, { id: 5, part: 2.5, status: 'saved' }, { id: '6', part: 3 }],
      parts: -1, expectedTotal: '12' });
    assert.deepEqual(read.entries.map((e) => [e.id, e.part, e.status]), [['5', null, 'saved'], ['6', 3, '']]);
    assert.deepEqual([read.parts, read.expectedTotal], [null, null]);
  });

  test('a missing part is named by the file the console saved it as: only a plain file name of a part is believed', () => {
    // 255 characters, the most a file name on the user's disk can have.
    const long = 'x'.repeat(251) + '.zip';
    for (const [partFiles, file] of [
      [{ 3: 'QorvaVault_rigmaster_part0003_2025-01-03.zip' }, 'QorvaVault_rigmaster_part0003_2025-01-03.zip'],
      [{ 3: 'QorvaVault_Ærø_part0003_2025-01-03 (1).ZIP' }, 'QorvaVault_Ærø_part0003_2025-01-03 (1).ZIP'],
      [{ 3: long }, long],
      [{ '3': 'a.zip', '03': 'b.zip', '3.0': 'c.zip', ' 3': 'd.zip', '-3': 'e.zip' }, 'a.zip'],
      [{ '03': 'b.zip' }, ''],
      [{ 3: 'x' + long }, ''],
      [{ 3: 'QorvaVault/part0003.zip' }, ''],
      [{ 3: 'C:\\Downloads\\part0003.zip' }, ''],
      [{ 3: '../part0003.zip' }, ''],
      [{ 3: 'part0003.zip\u0000.exe' }, ''],
      [{ 3: 'part0003\n.zip' }, ''],
      [{ 3: 'part\u202egpj.zip' }, ''],
      [{ 3: '<img src=x onerror=alert(1)>.zip' }, ''],
      [{ 3: 'part0003.exe' }, ''],
      [{ 3: '.zip' }, ''],
      [{ 3: ' part0003.zip' }, ''],
      [{ 3: 3 }, ''], [{ 3: ['a.zip'] }, ''], [{ 3: { name: 'a.zip' } }, ''], [{ 3: null }, ''],
      [['a.zip', 'b.zip', 'c.zip', 'd.zip'], ''],
      [JSON.parse('{"__proto__": "a.zip", "constructor": "b.zip", "3": "c.zip"}'), 'c.zip'],
      ['{"3":"a.zip"}', ''], [null, ''], [undefined, ''],
    ]) {
      const ledger = R.ledgerOf(R.inventoryOf(inventory({ partFiles })), new Set(['1', '2', '3', '4', '7', '8']), new Set([1, 2, 4]));
      assert.deepEqual(ledger.missingParts.map((m) => [m.part, m.file]), [[3, file]], JSON.stringify(partFiles));
    }
  });

  test('the part a package says it is: its notice first, then its file name', () => {
    for (const [name, notice, part] of [
      ['QorvaVault_rigmaster_part0012_2025-01-01.zip', '', 12],
      ['QorvaVault_rigmaster_part0012_2025-01-01 (1).zip', '', 12],
      ['QorvaVault_my_part_rig_part10000_2025-01-01.zip', '', 10000],
      ['renamed.zip', 'QORVA VAULT - PERSONAL ARCHIVE\nOwner: me\nPart: 7\nCaptured: x\n', 7],
      ['QorvaVault_me_part0003_2025-01-01.zip', 'Part: 4\n', 4],
      ['holiday-photos.zip', '', null],
      ['QorvaVault_me_part0000_2025-01-01.zip', '', null],
    ]) assert.equal(R.partNumberOf(name, notice), part, name);
  });

  test('a part already imported: the same index, and the same bytes or the same name', () => {
    const row = { name: 'part0003.zip', size: 100, print: 'abc:10' };
    for (const [found, same] of [
      [{ name: 'part0003.zip', size: 100, print: 'abc:10' }, true],
      [{ name: 'part0003 (1).zip', size: 100, print: 'abc:10' }, true],
      [{ name: 'part0003.zip', size: 90, print: 'abc:10' }, true],
      [{ name: 'other.zip', size: 90, print: 'abc:10' }, false],
      [{ name: 'part0003.zip', size: 100, print: 'def:10' }, false],
    ]) assert.equal(R.samePart(row, found), same, JSON.stringify(found));
  });

  test('a part kept by an earlier viewer (no print): the same name and the same captures, never the name alone', () => {
    const capture = (id, capturedAt) => ({ id, capturedAt, benchmark: 'B' });
    const held = [capture('1', '2025-03-01T10:00:00.000Z'), capture('2', '2025-03-01T10:00:05.000Z')];
    const row = { name: 'part0003.zip', count: 2, integrity: 'CRC32 checked' };
    const read = (records, over = {}) => ({ name: 'part0003.zip', size: 100, print: 'abc:10', records, ...over });
    for (const [what, keptRow, records, found, same] of [
      ['the same captures in another order', row, held, read([held[1], held[0]]), true],
      ['with the capture time written with white space', row, held, read([capture('1', ' 2025-03-01T10:00:00.000Z'), held[1]]), true],
      ['another name', row, held, read(held, { name: 'part0003 (1).zip' }), false],
      ['a newer capture of one submission', row, held, read([capture('1', '2025-06-01T10:00:00.000Z'), held[1]]), false],
      ['another submission', row, held, read([held[0], capture('3', '2025-03-01T10:00:05.000Z')]), false],
      ['one capture more', { ...row, count: 3 }, [...held, held[1]], read([...held, held[0]]), false],
      ['fewer captures', row, held, read([held[0]]), false],
      ['a row that counted other records', { ...row, count: 3 }, held, read(held), false],
      ['a row with another size', { ...row, size: 90 }, held, read(held), false],
      ['captures that say no time', row, [capture('1', ''), capture('2', '')], read([capture('1', ''), capture('2', '')]), false],
      ['an empty part', { ...row, count: 0 }, [], read([]), false],
      ['no records known of the row', row, undefined, read(held), false],
    ]) assert.equal(R.samePart(keptRow, found, records), same, what);
  });
});
