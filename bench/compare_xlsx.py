#!/usr/bin/env python3
"""Compares two workbooks: every part read by zipfile (testzip clean), every
XML part parsed, the first sheet's cells (shared strings resolved, inline
strings read as text) with their styles, the rows' heights, the columns'
widths, the links; and which parts are byte for byte the same."""
import sys, zipfile, xml.etree.ElementTree as ET
NS = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'

def load(path):
    z = zipfile.ZipFile(path)
    bad = z.testzip()
    assert bad is None, f'{path}: {bad} is damaged'
    parts = {n: z.read(n) for n in z.namelist()}
    for n, b in parts.items():
        if n.endswith(('.xml', '.rels')):
            ET.fromstring(b)
    sst = []
    if 'xl/sharedStrings.xml' in parts:
        for si in ET.fromstring(parts['xl/sharedStrings.xml']).iter(NS + 'si'):
            sst.append(''.join(t.text or '' for t in si.iter(NS + 't')))
    sheet = ET.fromstring(parts['xl/worksheets/sheet1.xml'])
    cells, rows = {}, {}
    for row in sheet.iter(NS + 'row'):
        rows[row.get('r')] = (row.get('ht'), row.get('customHeight'), row.get('s'))
        for c in row.iter(NS + 'c'):
            t = c.get('t')
            if t == 's':
                value = ('str', sst[int(c.find(NS + 'v').text)])
            elif t == 'inlineStr':
                value = ('str', ''.join(x.text or '' for x in c.find(NS + 'is').iter(NS + 't')))
            else:
                v = c.find(NS + 'v')
                value = (t or 'n', v.text if v is not None else None)
            cells[c.get('r')] = (value, c.get('s'))
    cols = [dict(c.attrib) for c in sheet.iter(NS + 'col')]
    links = [dict(h.attrib) for h in sheet.iter(NS + 'hyperlink')]
    views = ET.tostring(sheet.find(NS + 'sheetViews')) if sheet.find(NS + 'sheetViews') is not None else b''
    return parts, cells, rows, cols, links, views, len(sst)

a, b = load(sys.argv[1]), load(sys.argv[2])
ok = True
for i, what in enumerate(['parts', 'cells', 'rows', 'cols', 'links', 'views']):
    if i == 0:
        continue
    if a[i] != b[i]:
        ok = False
        if what == 'cells':
            diff = [r for r in set(a[1]) | set(b[1]) if a[1].get(r) != b[1].get(r)]
            print(f'cells differ: {len(diff)}, e.g. {sorted(diff)[:5]}')
        else:
            print(f'{what} differ')
same = sorted(n for n in a[0] if n in b[0] and a[0][n] == b[0][n])
differ = sorted(n for n in set(a[0]) | set(b[0]) if a[0].get(n) != b[0].get(n))
print(f'{len(a[1])} cells, {len(a[2])} rows, {len(a[3])} column widths, {len(a[4])} links, '
      f'{a[6]} shared strings in the first, {b[6]} in the second; styles.xml equal: {a[0].get("xl/styles.xml") == b[0].get("xl/styles.xml")}')
print(f'parts byte for byte the same: {len(same)}; differing: {differ}')
print('cells, styles, rows, widths, links and views: ' + ('the same' if ok else 'DIFFERENT'))
sys.exit(0 if ok else 1)
