/* The Windows side of the fidelity runs: many scenarios in one Wine session.
 *
 *   driver.exe BOXREADER SCENARIO-FILE
 *
 * Each line of SCENARIO-FILE is one scenario, its fields separated by tabs:
 *   ID VERSION RELEASEID DENY LOADER-FOLDER CONTROL-FOLDER TEMP UTF8 SHORT
 * - VERSION: a Wine preset ("win95" ... "win10"), set as HKCU\Software\Wine
 *   "Version", or "nt:MAJOR.MINOR:BUILD:SERVICEPACK", an NT version that Wine
 *   takes from the registry values that hold it when no preset is set.
 * - RELEASEID: "-" for no value, else the value's bytes in hexadecimal (a
 *   REG_SZ written exactly so, its NUL included when the scenario has one).
 * - DENY: 1 runs the loader with the Administrators group for deny only.
 * - LOADER-FOLDER: the loader's folder, the current folder it starts in.
 * - CONTROL-FOLDER: holds "cmdline", the loader's command line; the driver
 *   writes boxreader's report there ("boxreader.txt"), the probe its record
 *   ("probe.txt"), and the driver "after.txt": whether the probe's record
 *   was there when the loader had ended ("probe-at-exit=0|1") and boxreader's
 *   exit code ("boxreader-rc=N", 124 after a time-out).
 * - TEMP: the temporary folder (TMP and TEMP).
 * - UTF8: 1 when the command line file holds UTF-8, which reaches the loader
 *   through the wide calls (boxreader -utf8).
 * - SHORT: "-", or paths separated by '|' whose short forms, as
 *   GetShortPathNameW gives them, go to "short.txt" in the control folder
 *   ("LONG<tab>SHORT" lines), for the simulation to use the same names.
 * Folders and the temporary folder are UTF-8.
 *
 * Wine reads the version settings when a process starts, so each scenario's
 * settings are made through the registry API just before its loader starts.
 * The registry values are written in the driver's own view, which is the one
 * the loader of the same bitness reads; the NT version values in the 64-bit
 * view as well. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef KEY_WOW64_64KEY
#define KEY_WOW64_64KEY 0x0100
#endif

#define RUN_TIMEOUT_MS 60000
#define PROBE_WAIT_MS 5000
#define PROBE_SLEEP "150"

static const char kVersionKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
static const char kWindowsKey[] = "System\\CurrentControlSet\\Control\\Windows";

static void SetString(HKEY root, const char *key, REGSAM view, const char *name, const char *value)
{
    HKEY handle;
    if (RegCreateKeyExA(root, key, 0, NULL, 0, KEY_SET_VALUE | view, NULL, &handle, NULL) == ERROR_SUCCESS) {
        RegSetValueExA(handle, name, 0, REG_SZ, (const BYTE *)value, (DWORD)strlen(value) + 1);
        RegCloseKey(handle);
    }
}

static void SetDword(HKEY root, const char *key, REGSAM view, const char *name, DWORD value)
{
    HKEY handle;
    if (RegCreateKeyExA(root, key, 0, NULL, 0, KEY_SET_VALUE | view, NULL, &handle, NULL) == ERROR_SUCCESS) {
        RegSetValueExA(handle, name, 0, REG_DWORD, (const BYTE *)&value, sizeof value);
        RegCloseKey(handle);
    }
}

static void DeleteValue(HKEY root, const char *key, REGSAM view, const char *name)
{
    HKEY handle;
    if (RegOpenKeyExA(root, key, 0, KEY_SET_VALUE | view, &handle) == ERROR_SUCCESS) {
        RegDeleteValueA(handle, name);
        RegCloseKey(handle);
    }
}

static void SetVersion(const char *version)
{
    unsigned major, minor, build, servicePack;
    char text[32], csd[32];
    REGSAM views[2] = {0, KEY_WOW64_64KEY};
    int v;
    if (sscanf(version, "nt:%u.%u:%u:%u", &major, &minor, &build, &servicePack) != 4) {
        SetString(HKEY_CURRENT_USER, "Software\\Wine", 0, "Version", version);
        return;
    }
    DeleteValue(HKEY_CURRENT_USER, "Software\\Wine", 0, "Version");
    snprintf(text, sizeof text, "%u.%u", major, minor);
    if (servicePack)
        snprintf(csd, sizeof csd, "Service Pack %u", servicePack);
    else
        csd[0] = 0;
    for (v = 0; v < 2; v++) {
        SetString(HKEY_LOCAL_MACHINE, kVersionKey, views[v], "CurrentVersion", text);
        snprintf(text + 16, 16, "%u", build);
        SetString(HKEY_LOCAL_MACHINE, kVersionKey, views[v], "CurrentBuildNumber", text + 16);
        SetString(HKEY_LOCAL_MACHINE, kVersionKey, views[v], "CSDVersion", csd);
        SetDword(HKEY_LOCAL_MACHINE, kWindowsKey, views[v], "CSDVersion", servicePack << 8);
    }
}

static void SetReleaseId(const char *hex)
{
    HKEY handle;
    BYTE bytes[512];
    DWORD count = 0;
    if (strcmp(hex, "-") == 0) {
        DeleteValue(HKEY_LOCAL_MACHINE, kVersionKey, 0, "ReleaseId");
        return;
    }
    while (hex[0] && hex[1] && count < sizeof bytes) {
        char pair[3] = {hex[0], hex[1], 0};
        bytes[count++] = (BYTE)strtoul(pair, NULL, 16);
        hex += 2;
    }
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, NULL, 0, KEY_SET_VALUE, NULL, &handle, NULL) ==
        ERROR_SUCCESS) {
        RegSetValueExA(handle, "ReleaseId", 0, REG_SZ, bytes, count);
        RegCloseKey(handle);
    }
}

/* `utf8` as a wide string in `wide` (of `size` characters). */
static void Wide(const char *utf8, WCHAR *wide, int size)
{
    if (!MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, size))
        wide[0] = 0;
}

static void WriteShortPaths(const char *queries, const char *control)
{
    char path[MAX_PATH], query[1024], shortUtf8[1024];
    WCHAR wide[MAX_PATH * 2], shortWide[MAX_PATH * 2];
    const char *next = queries;
    FILE *out;
    snprintf(path, sizeof path, "%s\\short.txt", control);
    out = fopen(path, "wb");
    if (!out)
        return;
    while (strcmp(queries, "-") != 0 && *next) {
        size_t length = strcspn(next, "|");
        if (length >= sizeof query)
            length = sizeof query - 1;
        memcpy(query, next, length);
        query[length] = 0;
        next += length + (next[length] == '|');
        Wide(query, wide, MAX_PATH * 2);
        if (!GetShortPathNameW(wide, shortWide, MAX_PATH * 2) ||
            !WideCharToMultiByte(CP_UTF8, 0, shortWide, -1, shortUtf8, sizeof shortUtf8, NULL, NULL))
            shortUtf8[0] = 0;
        fprintf(out, "%s\t%s\n", query, shortUtf8);
    }
    fclose(out);
}

static BOOL Exists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static HANDLE OpenForChild(const char *path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

static BOOL ReportHas(const char *path, const char *key)
{
    char line[1024];
    BOOL found = FALSE;
    FILE *file = fopen(path, "rb");
    if (!file)
        return FALSE;
    while (!found && fgets(line, sizeof line, file))
        found = strncmp(line, key, strlen(key)) == 0;
    fclose(file);
    return found;
}

/* Runs boxreader with `commandLine` in `caseFolder`, its report going to
 * `report`; returns its exit code, 124 after a time-out. */
static DWORD RunBoxreader(char *commandLine, const char *caseFolder, const char *control, const char *report)
{
    char path[MAX_PATH];
    WCHAR wideLine[2048], wideFolder[MAX_PATH * 2];
    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    DWORD rc = 3, waited;

    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = NULL;
    startup.hStdOutput = OpenForChild(report);
    snprintf(path, sizeof path, "%s\\boxreader.err", control);
    startup.hStdError = OpenForChild(path);
    memset(&info, 0, sizeof info);
    Wide(commandLine, wideLine, 2048);
    Wide(caseFolder, wideFolder, MAX_PATH * 2);
    if (CreateProcessW(NULL, wideLine, NULL, NULL, TRUE, 0, NULL, wideFolder, &startup, &info)) {
        waited = WaitForSingleObject(info.hProcess, RUN_TIMEOUT_MS);
        if (waited != WAIT_OBJECT_0) {
            TerminateProcess(info.hProcess, 124);
            WaitForSingleObject(info.hProcess, 5000);
        }
        GetExitCodeProcess(info.hProcess, &rc);
        if (waited != WAIT_OBJECT_0)
            rc = 124;
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    return rc;
}

static void RunScenario(const char *boxreader, char **field)
{
    const char *id = field[0], *caseFolder = field[4], *control = field[5];
    char commandLine[1024], path[MAX_PATH], report[MAX_PATH], probe[MAX_PATH];
    WCHAR temp[MAX_PATH * 2];
    DWORD rc = 3, i;
    int attempt;
    BOOL atExit;
    FILE *after;

    SetVersion(field[1]);
    SetReleaseId(field[2]);
    Wide(field[6], temp, MAX_PATH * 2);
    WriteShortPaths(field[8], control);
    snprintf(probe, sizeof probe, "%s\\probe.txt", control);
    snprintf(report, sizeof report, "%s\\boxreader.txt", control);
    SetEnvironmentVariableW(L"TMP", temp);
    SetEnvironmentVariableW(L"TEMP", temp);
    SetEnvironmentVariableA("LOADER_PROBE_OUT", probe);
    SetEnvironmentVariableA("LOADER_PROBE_SLEEP", PROBE_SLEEP);

    snprintf(commandLine, sizeof commandLine, "\"%s\"%s%s \"%s\\cmdline\"", boxreader,
             strcmp(field[3], "1") == 0 ? " -deny-admins" : "", strcmp(field[7], "1") == 0 ? " -utf8" : "", control);
    /* Wine now and then fails to start a debuggee (boxreader's exit code 3,
     * error 1359): once more then, before the loader has run at all. */
    for (attempt = 0; attempt < 2 && rc == 3; attempt++)
        rc = RunBoxreader(commandLine, caseFolder, control, report);

    atExit = Exists(probe);
    /* A start without a box: let a setup program that runs on after the
     * loader has ended write its record before the next scenario. */
    if (!atExit && !ReportHas(report, "MessageBoxA.text=") &&
        (ReportHas(report, "CreateProcessA.cmdline=") || ReportHas(report, "ShellExecuteExA.file=")))
        for (i = 0; i < PROBE_WAIT_MS / 50 && !Exists(probe); i++)
            Sleep(50);

    snprintf(path, sizeof path, "%s\\after.txt", control);
    after = fopen(path, "wb");
    if (after) {
        fprintf(after, "probe-at-exit=%d\nboxreader-rc=%lu\n", atExit ? 1 : 0, (unsigned long)rc);
        fclose(after);
    }
    printf("%s\n", id);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    static char line[65536];
    FILE *scenarios;
    if (argc != 3) {
        fprintf(stderr, "usage: driver BOXREADER SCENARIO-FILE\n");
        return 2;
    }
    scenarios = fopen(argv[2], "rb");
    if (!scenarios) {
        fprintf(stderr, "driver: cannot read %s\n", argv[2]);
        return 2;
    }
    while (fgets(line, sizeof line, scenarios)) {
        char *field[9];
        int n = 0;
        char *p = line;
        line[strcspn(line, "\r\n")] = 0;
        if (!line[0])
            continue;
        while (n < 9) {
            field[n++] = p;
            p = strchr(p, '\t');
            if (!p)
                break;
            *p++ = 0;
        }
        if (n != 9) {
            fprintf(stderr, "driver: bad scenario line\n");
            continue;
        }
        RunScenario(argv[1], field);
    }
    fclose(scenarios);
    return 0;
}
