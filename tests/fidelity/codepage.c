/* Prints how Windows converts between an ANSI code page and UTF-16, whole,
 * for comparing with the simulated Windows (`fidelity codepage CP` prints
 * the same lines):
 *   M BB[BB] UUUU[,UUUU]  MultiByteToWideChar of every byte from 0x80 and
 *                         of every lead byte alone and with every second
 *                         byte (a NUL included)
 *   W UUUU BB[BB]         WideCharToMultiByte of every unit from U+0080
 *                         (best-fit characters allowed)
 *   N UUUU BB[BB] D       the same with WC_NO_BEST_FIT_CHARS; D is 1 when
 *                         the default character was used
 *
 *   x86_64-w64-mingw32-gcc -O2 -o codepage.exe codepage.c
 *   wine64 codepage.exe 932 > wine932.txt */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static void bytes_to_wide(unsigned codePage, const unsigned char *bytes, int n)
{
    WCHAR wide[4];
    int k = MultiByteToWideChar(codePage, 0, (const char *)bytes, n, wide, 4), i;
    printf("M ");
    for (i = 0; i < n; i++) printf("%02X", bytes[i]);
    printf(" ");
    for (i = 0; i < k; i++) printf("%s%04X", i ? "," : "", wide[i]);
    printf("\n");
}

static void wide_to_bytes(unsigned codePage, unsigned unit, int exact)
{
    WCHAR wide = (WCHAR)unit;
    unsigned char bytes[4];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(codePage, exact ? WC_NO_BEST_FIT_CHARS : 0, &wide, 1, (char *)bytes, 4, NULL,
                                exact ? &usedDefault : NULL), i;
    printf("%c %04X ", exact ? 'N' : 'W', unit);
    for (i = 0; i < n; i++) printf("%02X", bytes[i]);
    if (exact) printf(" %d", usedDefault ? 1 : 0);
    printf("\n");
}

int main(int argc, char **argv)
{
    unsigned codePage = argc > 1 ? (unsigned)atoi(argv[1]) : 1252, unit;
    unsigned char bytes[2];
    int lead, trail;
    for (lead = 0x80; lead <= 0xFF; lead++) {
        bytes[0] = (unsigned char)lead;
        if (!IsDBCSLeadByteEx(codePage, (BYTE)lead)) {
            bytes_to_wide(codePage, bytes, 1);
            continue;
        }
        bytes_to_wide(codePage, bytes, 1);
        for (trail = 0x00; trail <= 0xFF; trail++) {
            bytes[1] = (unsigned char)trail;
            bytes_to_wide(codePage, bytes, 2);
        }
    }
    for (unit = 0x80; unit <= 0xFFFF; unit++) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        wide_to_bytes(codePage, unit, 0);
        wide_to_bytes(codePage, unit, 1);
    }
    return 0;
}
