/* The setup program of the fidelity runs. Both payload slots of a package
 * carry this program with a marker appended after its image ("FIDELITY-SLOT="
 * and the slot's number), which Windows does not load; the program reads the
 * marker back from its own file, so a run shows which slot was decoded even
 * when both slots hold the same build.
 *
 * It sleeps LOADER_PROBE_SLEEP milliseconds first (so the harness can tell
 * whether the loader waited for it), then writes to the file that
 * LOADER_PROBE_OUT names, under a temporary name renamed at the end:
 *   bits=32|64, slot=32|64|?, cmdline=, cwd=, self=, done=1 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads the marker through the wide calls: the program's own path may hold
 * names the ANSI code page cannot spell. */
static const char *SlotOf(void)
{
    static char slot[8];
    char tail[64];
    WCHAR self[MAX_PATH * 2];
    HANDLE file;
    self[0] = 0;
    GetModuleFileNameW(NULL, self, MAX_PATH * 2);
    file = CreateFileW(self, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    DWORD size, got = 0;
    const char *marker;
    strcpy(slot, "?");
    if (file == INVALID_HANDLE_VALUE)
        return slot;
    size = GetFileSize(file, NULL);
    if (size >= sizeof tail - 1 && SetFilePointer(file, (LONG)(size - (sizeof tail - 1)), NULL, FILE_BEGIN) !=
                                       INVALID_SET_FILE_POINTER &&
        ReadFile(file, tail, sizeof tail - 1, &got, NULL)) {
        tail[got] = 0;
        for (marker = tail; marker + 14 <= tail + got; marker++)
            if (memcmp(marker, "FIDELITY-SLOT=", 14) == 0) {
                lstrcpynA(slot, marker + 14, 3);
                break;
            }
    }
    CloseHandle(file);
    return slot;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR args, int show)
{
    char out[MAX_PATH + 8], partial[MAX_PATH + 16], buffer[32];
    char cwd[MAX_PATH + 1], self[MAX_PATH + 1];
    DWORD length;
    FILE *file;

    length = GetEnvironmentVariableA("LOADER_PROBE_SLEEP", buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer)
        Sleep((DWORD)strtoul(buffer, NULL, 10));

    length = GetEnvironmentVariableA("LOADER_PROBE_OUT", out, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    snprintf(partial, sizeof partial, "%s.part", out);

    cwd[0] = self[0] = 0;
    GetCurrentDirectoryA(sizeof cwd, cwd);
    GetModuleFileNameA(NULL, self, sizeof self);

    file = fopen(partial, "wb");
    if (!file)
        return 3;
    fprintf(file, "bits=%d\n", (int)(sizeof(void *) * 8));
    fprintf(file, "slot=%s\n", SlotOf());
    fprintf(file, "cmdline=%s\n", GetCommandLineA());
    fprintf(file, "cwd=%s\n", cwd);
    fprintf(file, "self=%s\n", self);
    fprintf(file, "done=1\n");
    fclose(file);
    DeleteFileA(out);
    return MoveFileA(partial, out) ? 0 : 4;
}
