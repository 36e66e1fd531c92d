#!/usr/bin/python3
"""Opens a workbook written by the export with readers that share no code
with the writer: zipfile checks the container and every member's CRC,
openpyxl reads the sheet back.

usage: check_xlsx.py WORKBOOK EXPECTED_JSON

EXPECTED_JSON holds: members (names in archive order), sheet, headers,
widths, rows (cell values: JSON numbers for number cells, strings for text
cells), rowCount and lastColumn. Exit 0 when everything matches, 1 with a
list of differences, 77 when openpyxl is not available.
"""
import json
import sys
import zipfile

try:
    import openpyxl
    from openpyxl.utils import get_column_letter
except ImportError as error:
    print("openpyxl is not available: %s" % error)
    sys.exit(77)


def main():
    path, expected_path = sys.argv[1], sys.argv[2]
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    problems = []

    def check(condition, message):
        if not condition:
            problems.append(message)

    if not zipfile.is_zipfile(path):
        print("not a ZIP archive")
        return 1
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        check(bad is None, "CRC mismatch in member %r" % bad)
        infos = archive.infolist()
        check([i.filename for i in infos] == expected["members"],
              "members %r" % [i.filename for i in infos])
        for info in infos:
            check(info.compress_type == zipfile.ZIP_STORED,
                  "%s: compression %d" % (info.filename, info.compress_type))
            check(info.flag_bits & 0x0800, "%s: name not flagged UTF-8" % info.filename)
            check(info.date_time == (1980, 1, 1, 0, 0, 0),
                  "%s: time stamp %r" % (info.filename, info.date_time))
            check(info.file_size == info.compress_size,
                  "%s: sizes differ" % info.filename)

    if problems:
        print("\n".join(problems))
        return 1
    try:
        workbook = openpyxl.load_workbook(path)
    except Exception as error:  # any reader failure is the finding
        print("openpyxl cannot open the workbook: %r" % error)
        return 1
    check(workbook.sheetnames == [expected["sheet"]], "sheets %r" % workbook.sheetnames)
    sheet = workbook.worksheets[0]
    check(sheet.max_row == expected["rowCount"], "max_row %d" % sheet.max_row)
    check(sheet.max_column == len(expected["headers"]), "max_column %d" % sheet.max_column)
    check(get_column_letter(sheet.max_column) == expected["lastColumn"],
          "last column %s" % get_column_letter(sheet.max_column))
    check(sheet.dimensions == "A1:%s%d" % (expected["lastColumn"], expected["rowCount"]),
          "dimensions %s" % sheet.dimensions)

    for index, width in enumerate(expected["widths"], start=1):
        letter = get_column_letter(index)
        actual = sheet.column_dimensions[letter].width
        check(actual == width, "column %s width %r, expected %r" % (letter, actual, width))

    header = [cell.value for cell in sheet[1]]
    check(header == expected["headers"], "header row %r" % header)

    for r, values in enumerate(expected["rows"], start=2):
        cells = sheet[r]
        check(len(cells) == len(values), "row %d has %d cells" % (r, len(cells)))
        for cell, want in zip(cells, values):
            got = cell.value
            if isinstance(want, str):
                ok = isinstance(got, str) and got == want
            else:
                ok = isinstance(got, (int, float)) and not isinstance(got, bool) and got == want
            check(ok, "%s%d: %r (%s), expected %r (%s)" % (
                cell.column_letter, r, got, type(got).__name__, want, type(want).__name__))

    if problems:
        print("\n".join(problems[:50]))
        if len(problems) > 50:
            print("... and %d more" % (len(problems) - 50))
        return 1
    print("ok: %d rows, %d columns" % (sheet.max_row, sheet.max_column))
    return 0


if __name__ == "__main__":
    sys.exit(main())
