/*
 * Maps an existing file into memory once, at construction, and hands the mapped words to
 * recordTick for each tick. Any step that fails leaves m_words null, which turns record() and the
 * destructor into no-ops.
 */
#include "tick_log.h"

#include "tick_ring.h"

#include <windows.h>

TickLog::TickLog()
{
    wchar_t path[MAX_PATH] {};
    const DWORD length = GetEnvironmentVariableW(L"VELMORA_TICK_LOG", path, MAX_PATH);
    // A path that does not fit returns the size it needs, so MAX_PATH or more means no usable
    // path.
    if (length == 0 || length >= MAX_PATH)
        return;
    const HANDLE file
            = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size {};
    // Whole 8-byte words: 8000 bytes make 1000, the first kept apart and 999 as slots.
    const std::uint64_t words = GetFileSizeEx(file, &size) ? size.QuadPart / 8 : 0;
    // The mapping and its view keep the file open.
    const HANDLE mapping = words >= 2
            ? CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr)
            : nullptr;
    CloseHandle(file);
    if (!mapping)
        return;
    m_words = static_cast<std::uint64_t *>(
            MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, SIZE_T(words * 8)));
    CloseHandle(mapping);
    if (!m_words)
        return;
    m_slots = words - 1;
    m_words[0] = 0;
}

TickLog::~TickLog()
{
    if (m_words)
        UnmapViewOfFile(m_words);
}

void TickLog::record()
{
    if (m_words)
        recordTick(m_words, m_slots);
}
