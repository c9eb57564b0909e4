/* Prints the best-fit characters of code page 1252, as the table in
 * platform/simulated/BestFit1252.cpp holds them: for every character from
 * U+0080 to U+FFFF that the code page lacks, the byte WideCharToMultiByte
 * puts for it without WC_NO_BEST_FIT_CHARS, when that byte is not '?'.
 * One "UUUU BB" line each, in hexadecimal.
 *
 *   i686-w64-mingw32-gcc -O2 -o bestfit1252.exe bestfit1252.c
 *   wine bestfit1252.exe > bestfit1252.txt */
#include <windows.h>
#include <stdio.h>

int main(void)
{
    unsigned unit;
    for (unit = 0x80; unit <= 0xFFFF; unit++) {
        WCHAR wide = (WCHAR)unit, back = 0;
        char byte[4];
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        if (WideCharToMultiByte(1252, 0, &wide, 1, byte, sizeof byte, NULL, NULL) != 1 || byte[0] == '?')
            continue;
        MultiByteToWideChar(1252, 0, byte, 1, &back, 1);
        if (back != wide)
            printf("%04X %02X\n", unit, (unsigned char)byte[0]);
    }
    return 0;
}
