#!/usr/bin/python3
"""Writes platform/dao/pl_cpmac.cpp: the upper halves (bytes 0x80 to 0xFF) of
the Mac code pages an Excel 5.0/95 workbook may declare that ICU has no
converter for, from Python's codecs (Apple's mapping files):

  /usr/bin/python3 tools/mac_pages.py > platform/dao/pl_cpmac.cpp

Their lower halves are ASCII.
"""

PAGES = [(10004, "mac_arabic", "Mac Arabic"), (10010, "mac_romanian", "Mac Romanian"),
         (10079, "mac_iceland", "Mac Icelandic"), (10082, "mac_croatian", "Mac Croatian")]


def main():
    print("// Written by tools/mac_pages.py from Python's codecs (Apple's mapping files):")
    print("// do not edit.")
    print('#include "platform/dao/pl_cpmac.hpp"')
    print()
    print("namespace platform::dao {")
    print()
    print("const mac_page mac_pages[mac_page_count] = {")
    for number, codec, name in PAGES:
        for b in range(0x80):
            assert bytes([b]).decode(codec) == chr(b), (codec, b)
        units = [ord(bytes([b]).decode(codec)) for b in range(0x80, 0x100)]
        print("    {%d, // %s" % (number, name))
        print("     {")
        for row in range(0, 128, 8):
            print("         " + " ".join("0x%04X," % u for u in units[row:row + 8]))
        print("     }},")
    print("};")
    print()
    print("} // namespace platform::dao")


main()
