/* resprobe FILE [KEY...]: what Windows itself reads of a program's version
 * resource and icons, the way Explorer's Properties and the shell get them.
 * Prints, one "name=value" a line:
 *   versionSize       GetFileVersionInfoSizeA's answer (0: no version resource)
 *   fileVersion, productVersion   the fixed fields, as a.b.c.d
 *   translation       the first language and code page, as 8 hexadecimal digits
 *   string.KEY        each KEY of that translation's string table, read with
 *                     VerQueryValueA (ANSI), bytes outside ASCII as \xHH
 *   iconGroups        ExtractIconExA's count of icon groups
 *   largeIcon, smallIcon   the sizes ExtractIconExA gives for the first group,
 *                     and the colour of the middle pixel (RRGGBB)
 *   icon48, icon256   the same from PrivateExtractIconsA asked for those sizes
 * Exit code 0, or 2 for a wrong command line. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

static void PrintAnsi(const char* name, const char* text) {
  printf("%s=", name);
  for (; *text; ++text) {
    unsigned char c = (unsigned char)*text;
    if (c >= 0x20 && c < 0x7F && c != '\\') putchar(c);
    else printf("\\x%02X", c);
  }
  putchar('\n');
}

static void PrintIconSize(const char* name, HICON icon) {
  ICONINFO info;
  BITMAP bitmap;
  if (!icon || !GetIconInfo(icon, &info)) {
    printf("%s=none\n", name);
    return;
  }
  HBITMAP shown = info.hbmColor ? info.hbmColor : info.hbmMask;
  if (GetObjectA(shown, sizeof bitmap, &bitmap)) {
    const long width = bitmap.bmWidth, height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    printf("%s=%ldx%ld", name, width, height);
    // The middle pixel, read as a top-down 32-bit DIB: whose picture it is.
    BITMAPINFO dib = {{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}}};
    DWORD* pixels = (DWORD*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)width * height * 4);
    HDC screen = GetDC(NULL);
    if (info.hbmColor && pixels && GetDIBits(screen, info.hbmColor, 0, (UINT)height, pixels, &dib, DIB_RGB_COLORS))
      printf(" middle=%06lx", (unsigned long)(pixels[(height / 2) * width + width / 2] & 0xFFFFFF));
    putchar('\n');
    ReleaseDC(NULL, screen);
    if (pixels) HeapFree(GetProcessHeap(), 0, pixels);
  } else {
    printf("%s=unreadable\n", name);
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

static void PrintExtracted(const char* name, const char* path, int size) {
  HICON icon = NULL;
  UINT id = 0;
  UINT got = PrivateExtractIconsA(path, 0, size, size, &icon, &id, 1, 0);
  if (got == 0 || got == 0xFFFFFFFF) icon = NULL;
  PrintIconSize(name, icon);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: resprobe FILE [KEY...]\n");
    return 2;
  }
  const char* path = argv[1];
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  printf("versionSize=%lu\n", (unsigned long)size);
  if (size != 0) {
    char* block = (char*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    if (block && GetFileVersionInfoA(path, 0, size, block)) {
      VS_FIXEDFILEINFO* fixed = NULL;
      UINT length = 0;
      if (VerQueryValueA(block, "\\", (void**)&fixed, &length) && fixed && length >= sizeof *fixed) {
        printf("fileVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        printf("productVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
               HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
      }
      WORD* translation = NULL;
      if (VerQueryValueA(block, "\\VarFileInfo\\Translation", (void**)&translation, &length) && length >= 4) {
        printf("translation=%04x%04x\n", translation[0], translation[1]);
        for (int i = 2; i < argc; ++i) {
          char query[256], name[128];
          char* value = NULL;
          snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], argv[i]);
          snprintf(name, sizeof name, "string.%s", argv[i]);
          if (VerQueryValueA(block, query, (void**)&value, &length) && value) PrintAnsi(name, value);
          else printf("%s=(none)\n", name);
        }
      }
    }
  }
  printf("iconGroups=%u\n", ExtractIconExA(path, -1, NULL, NULL, 0));
  // Each size on its own: Wine, asked for both at once, scales the small
  // icon from the large image instead of taking the small one.
  HICON large = NULL, small = NULL;
  ExtractIconExA(path, 0, &large, NULL, 1);
  ExtractIconExA(path, 0, NULL, &small, 1);
  PrintIconSize("largeIcon", large);
  PrintIconSize("smallIcon", small);
  PrintExtracted("icon48", path, 48);
  PrintExtracted("icon256", path, 256);
  return 0;
}
