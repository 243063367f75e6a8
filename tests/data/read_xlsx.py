#!/usr/bin/env python3
"""Dumps a workbook as a spreadsheet program reads it, for the export tests to compare.

    read_xlsx.py FILE

One line per sheet, in order, followed by one line per cell of that sheet, in row order:

    sheet <name as UTF-8 hex>
    cell <address> s <text as UTF-8 hex>
    cell <address> n <number as the shortest text that reads back as the same double>

Texts are decoded as Excel and LibreOffice decode them: every "_xHHHH_" stands for the character
of that code (so "_x005F_" is an underscore). openpyxl 3.0 leaves those escapes in place (and
removes "x005F_" on its own), so its string reading is replaced by that one decoding pass.
"""
import re
import sys

import openpyxl
import openpyxl.reader.excel
from openpyxl.cell.text import Text
from openpyxl.worksheet._reader import WorkSheetParser
from openpyxl.xml.constants import SHEET_MAIN_NS
from openpyxl.xml.functions import iterparse

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def decode(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def read_string_table(xml_source):
    tag = "{%s}si" % SHEET_MAIN_NS
    strings = []
    for _, node in iterparse(xml_source):
        if node.tag == tag:
            strings.append(decode(Text.from_tree(node).content))
            node.clear()
    return strings


_parse_cell = WorkSheetParser.parse_cell


def parse_cell(self, element):
    cell = _parse_cell(self, element)
    if element.get("t") == "inlineStr" and isinstance(cell["value"], str):
        cell["value"] = decode(cell["value"])
    return cell


openpyxl.reader.excel.read_string_table = read_string_table
WorkSheetParser.parse_cell = parse_cell


def main():
    workbook = openpyxl.load_workbook(sys.argv[1])
    out = []
    for sheet in workbook.worksheets:
        out.append("sheet " + sheet.title.encode().hex())
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                if cell.data_type == "s":
                    out.append(f"cell {cell.coordinate} s {cell.value.encode().hex()}")
                elif cell.data_type == "n":
                    out.append(f"cell {cell.coordinate} n {float(cell.value)!r}")
                else:
                    out.append(f"cell {cell.coordinate} {cell.data_type} ?")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
