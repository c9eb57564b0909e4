/* Prints the best-fit characters of an ANSI code page, as the tables in
 * platform/simulated/BestFit1252.cpp and BestFit932.cpp hold them: for every
 * character from U+0080 to U+FFFF that the code page lacks, the bytes
 * WideCharToMultiByte puts for it without WC_NO_BEST_FIT_CHARS, when they are
 * not '?'. One "UUUU BB" (or "UUUU BBBB") line each, in hexadecimal.
 *
 *   i686-w64-mingw32-gcc -O2 -o bestfit.exe bestfit.c
 *   wine bestfit.exe 1252 > bestfit1252.txt */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    unsigned unit, codePage = argc > 1 ? (unsigned)atoi(argv[1]) : 1252;
    for (unit = 0x80; unit <= 0xFFFF; unit++) {
        WCHAR wide = (WCHAR)unit, back = 0;
        char bytes[4];
        int n;
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        n = WideCharToMultiByte(codePage, 0, &wide, 1, bytes, sizeof bytes, NULL, NULL);
        if (n < 1 || n > 2 || (n == 1 && bytes[0] == '?'))
            continue;
        MultiByteToWideChar(codePage, 0, bytes, n, &back, 1);
        if (back == wide)
            continue;
        if (n == 1)
            printf("%04X %02X\n", unit, (unsigned char)bytes[0]);
        else
            printf("%04X %02X%02X\n", unit, (unsigned char)bytes[0], (unsigned char)bytes[1]);
    }
    return 0;
}
