// Programs as filters on Windows: CreateProcessW on two pipes of our own,
// whose ends on this side are overlapped, so that one wait with the time left
// to the deadline serves the input being written and the output being read.
// The program's name is found in the absolute folders of PATH and given to
// CreateProcessW whole: no shell, no search of the working folder. The
// descriptors of a run (m_to, m_from) are the C runtime's over the pipes'
// handles; m_pid holds the process's handle.
#include "system/filter.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <mutex>

#include "frame/win32/wide.h"

namespace n_system {

namespace {

using n_frame::t_wide;

std::int64_t now_ms() { return static_cast<std::int64_t>(GetTickCount64()); }

HANDLE handle_of(int fd) { return fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE; }

// Whether the first length characters of a PATH entry are an absolute folder:
// a drive and its root ("C:\...") or a network share ("\\server\...").
bool is_absolute_folder(const wchar_t* at, std::size_t length) {
  if (length >= 3 && ((at[0] >= L'A' && at[0] <= L'Z') || (at[0] >= L'a' && at[0] <= L'z')) && at[1] == L':' &&
      (at[2] == L'\\' || at[2] == L'/'))
    return true;
  return length >= 3 && (at[0] == L'\\' || at[0] == L'/') && (at[1] == L'\\' || at[1] == L'/');
}

// The program ("dot": dot.exe) in the first absolute folder of PATH that
// holds it as a file, into found; a relative folder (the empty one too) is
// never searched, so that a book's folder cannot bring the program that its
// compile starts. An entry may stand in double quotes.
bool found_on_path(t_wide& found, const char* program) {
  t_wide name;
  if (name.assign_utf8_failed(program) || name.append_failed(L".exe")) return false;
  DWORD room = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (room == 0) return false;
  t_wide path;
  wchar_t* buffer = path.reserve(room);
  if (!buffer || GetEnvironmentVariableW(L"PATH", buffer, room) >= room) return false;
  for (const wchar_t* at = buffer; *at;) {
    const wchar_t* end = at;
    while (*end && *end != L';') ++end;
    const wchar_t* from = at;
    const wchar_t* to = end;
    if (to - from >= 2 && *from == L'"' && to[-1] == L'"') {
      ++from;
      --to;
    }
    std::size_t length = static_cast<std::size_t>(to - from);
    if (is_absolute_folder(from, length)) {
      wchar_t* candidate = found.reserve(static_cast<std::uint32_t>(length + 1 + name.length()));
      if (!candidate) return false;
      std::wmemcpy(candidate, from, length);
      if (candidate[length - 1] != L'\\' && candidate[length - 1] != L'/') candidate[length++] = L'\\';
      std::wmemcpy(candidate + length, name.chars(), name.length() + 1);
      DWORD attributes = GetFileAttributesW(candidate);
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    }
    at = *end ? end + 1 : end;
  }
  return false;
}

// One argument as the C runtime of the program splits its command line back:
// in double quotes when it holds a blank or a quote (or is empty), a quote
// and the backslashes before it escaped.
bool append_argument_failed(t_wide& line, const wchar_t* argument) {
  bool plain = *argument != 0;
  for (const wchar_t* at = argument; *at; ++at) {
    if (*at == L' ' || *at == L'\t' || *at == L'\n' || *at == L'\v' || *at == L'"') plain = false;
  }
  if (line.length() != 0 && line.append_failed(L" ")) return true;
  if (plain) return line.append_failed(argument);
  if (line.append_failed(L"\"")) return true;
  for (const wchar_t* at = argument;; ++at) {
    std::uint32_t backslashes = 0;
    while (*at == L'\\') {
      ++backslashes;
      ++at;
    }
    // Before a quote and before the closing quote the backslashes are doubled.
    std::uint32_t shown = *at == L'"' || *at == 0 ? backslashes * 2 : backslashes;
    for (std::uint32_t i = 0; i < shown; ++i) {
      if (line.append_failed(L"\\")) return true;
    }
    if (*at == 0) break;
    wchar_t one[3] = {*at, 0, 0};
    if (*at == L'"') {
      one[0] = L'\\';
      one[1] = L'"';
    }
    if (line.append_failed(one)) return true;
  }
  return line.append_failed(L"\"");
}

// A pipe between this program and the one it starts: our end overlapped
// (written to when outbound), the program's end plain; neither inherited
// until the start hands the program's end over.
bool make_pipe_failed(HANDLE& ours, HANDLE& theirs, bool outbound) {
  static std::atomic<unsigned> made{0};
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\yqtb-filter-%lu-%lu-%u",
                static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long>(GetCurrentThreadId()),
                made.fetch_add(1) + 1);
  ours = CreateNamedPipeW(name, (outbound ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
                                    FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                          65536, 0, nullptr);
  if (ours == INVALID_HANDLE_VALUE) {
    theirs = INVALID_HANDLE_VALUE;
    return true;
  }
  theirs = CreateFileW(name, outbound ? GENERIC_READ : GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (theirs == INVALID_HANDLE_VALUE) {
    CloseHandle(ours);
    ours = INVALID_HANDLE_VALUE;
    return true;
  }
  return false;
}

void close_handle(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// Handles are inheritable only while this is held, from just before a start
// to just after it: a program started meanwhile by another run gets none of
// this run's handles (which would keep its pipes open).
std::mutex g_starting;

// Starts application (its full name) with the command line, its standard
// streams input, output and error (inheritable by now) and nothing else of
// ours: the process's handle, or null.
HANDLE create_process(const wchar_t* application, wchar_t* line, HANDLE input, HANDLE output, HANDLE error) {
  STARTUPINFOEXW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  // The three handles alone go with it where the system takes such a list.
  HANDLE handed[3] = {input, output, error};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  LPPROC_THREAD_ATTRIBUTE_LIST list =
      size ? static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size)) : nullptr;
  bool listed = list && InitializeProcThreadAttributeList(list, 1, 0, &size);
  if (listed && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                                           nullptr)) {
    DeleteProcThreadAttributeList(list);
    listed = false;
  }
  // A console program started from one without a console opens no window.
  DWORD flags = GetConsoleWindow() ? 0 : CREATE_NO_WINDOW;
  PROCESS_INFORMATION started;
  ZeroMemory(&started, sizeof started);
  bool created = false;
  if (listed) {
    startup.lpAttributeList = list;
    created = CreateProcessW(application, line, nullptr, nullptr, TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                             nullptr, &startup.StartupInfo, &started);
    DeleteProcThreadAttributeList(list);
  }
  if (!created) {
    // Without the list: the lock keeps every other handle of ours uninherited.
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    created = CreateProcessW(application, line, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                             &started);
  }
  if (list) HeapFree(GetProcessHeap(), 0, list);
  if (!created) return nullptr;
  CloseHandle(started.hThread);
  return started.hProcess;
}

// A pending read or write of one of our ends, and the event its end signals.
struct t_operation {
  OVERLAPPED overlapped;
  bool pending = false;
  t_operation() {
    ZeroMemory(&overlapped, sizeof overlapped);
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  t_operation(const t_operation&) = delete;
  t_operation& operator=(const t_operation&) = delete;
  ~t_operation() {
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }
  // Ends it at once when it is pending: the bytes it moved, 0 when none.
  DWORD cancel(HANDLE handle) {
    if (!pending) return 0;
    pending = false;
    CancelIoEx(handle, &overlapped);
    DWORD moved = 0;
    return GetOverlappedResult(handle, &overlapped, &moved, TRUE) ? moved : 0;
  }
};

bool is_end_of_pipe(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

t_filter::~t_filter() { end_run(); }

void t_filter::end_run() {
  if (m_to >= 0) _close(m_to);
  if (m_from >= 0) _close(m_from);
  m_to = m_from = -1;
  if (m_pid <= 0) return;
  HANDLE process = reinterpret_cast<HANDLE>(m_pid);
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
  }
  CloseHandle(process);
  m_pid = -1;
}

e_filter t_filter::start(const char* program, const char* const* arguments, std::uint32_t deadline_ms) {
  end_run();
  m_output.clear().mark_handled();
  m_over = e_filter::failed;
  t_wide application;
  if (!found_on_path(application, program)) return m_over = e_filter::not_found;
  t_wide line;
  if (append_argument_failed(line, application.chars())) return m_over;
  for (unsigned count = 0; arguments && arguments[count] && count < 14; ++count) {
    t_wide argument;
    if (argument.assign_utf8_failed(arguments[count]) || append_argument_failed(line, argument.chars())) return m_over;
  }

  HANDLE to = INVALID_HANDLE_VALUE, their_input = INVALID_HANDLE_VALUE;
  HANDLE from = INVALID_HANDLE_VALUE, their_output = INVALID_HANDLE_VALUE;
  if (make_pipe_failed(to, their_input, true) || make_pipe_failed(from, their_output, false)) {
    close_handle(to);
    close_handle(their_input);
    return m_over;
  }
  // Its standard error is ours; the null device when this process has none.
  HANDLE error = INVALID_HANDLE_VALUE;
  HANDLE own_error = GetStdHandle(STD_ERROR_HANDLE);
  if (own_error == nullptr || own_error == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), own_error, GetCurrentProcess(), &error, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    error = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE process = nullptr;
  if (error != INVALID_HANDLE_VALUE) {
    std::lock_guard<std::mutex> starting(g_starting);
    if (SetHandleInformation(their_input, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
        SetHandleInformation(their_output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
        SetHandleInformation(error, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      process = create_process(application.chars(), line.buffer(), their_input, their_output, error);
    }
    close_handle(their_input);
    close_handle(their_output);
    close_handle(error);
  } else {
    close_handle(their_input);
    close_handle(their_output);
  }
  if (!process) {
    close_handle(to);
    close_handle(from);
    return m_over;
  }
  m_pid = reinterpret_cast<std::intptr_t>(process);
  m_to = _open_osfhandle(reinterpret_cast<intptr_t>(to), _O_WRONLY | _O_BINARY);
  if (m_to < 0) CloseHandle(to);
  m_from = _open_osfhandle(reinterpret_cast<intptr_t>(from), _O_RDONLY | _O_BINARY);
  if (m_from < 0) CloseHandle(from);
  if (m_to < 0 || m_from < 0) {
    end_run();
    return m_over;
  }
  m_deadline = now_ms() + deadline_ms;
  return m_over = e_filter::done;
}

e_filter t_filter::exchange(const char* input, std::uint32_t size) {
  HANDLE to = handle_of(m_to);
  HANDLE from = handle_of(m_from);
  t_operation writing, reading;
  if (!writing.overlapped.hEvent || !reading.overlapped.hEvent) return m_over = e_filter::failed;
  unsigned char block[16384];
  std::uint32_t written = 0;
  e_filter outcome = e_filter::done;
  // Closes our end of the input or of the output after error; true when
  // the error is only the program's end of that pipe (its input: a program
  // that stops reading early has what it wanted).
  auto ended = [&](int& fd, HANDLE& handle, DWORD error) {
    _close(fd);
    fd = -1;
    handle = INVALID_HANDLE_VALUE;
    if (is_end_of_pipe(error)) return true;
    outcome = m_over = e_filter::failed;
    return false;
  };
  // Takes what a finished read brought; false when memory ran out.
  auto keep = [&](DWORD got) {
    if (got == 0) return true;
    auto grown = m_output.insert(m_output.count(), block, got);
    if (!grown.failed()) return true;
    grown.mark_handled();
    return false;
  };
  for (;;) {
    bool more = m_to >= 0 && written < size;
    // Fed: all written (the input stays open). Finished: the output ended.
    if (!writing.pending && (m_to >= 0 ? !more : m_from < 0)) break;
    if (more && !writing.pending) {
      DWORD offered = size - written < 65536 ? size - written : 65536;
      ResetEvent(writing.overlapped.hEvent);
      if (!WriteFile(to, input + written, offered, nullptr, &writing.overlapped) && GetLastError() != ERROR_IO_PENDING) {
        ended(m_to, to, GetLastError());
        break;
      }
      writing.pending = true;
    }
    if (m_from >= 0 && !reading.pending) {
      ResetEvent(reading.overlapped.hEvent);
      if (!ReadFile(from, block, sizeof block, nullptr, &reading.overlapped) && GetLastError() != ERROR_IO_PENDING) {
        if (!ended(m_from, from, GetLastError())) break;
        continue;
      }
      reading.pending = true;
    }
    std::int64_t left = m_deadline - now_ms();
    if (left <= 0) {
      outcome = m_over = e_filter::timed_out;
      break;
    }
    HANDLE events[2];
    DWORD count = 0;
    if (writing.pending) events[count++] = writing.overlapped.hEvent;
    if (reading.pending) events[count++] = reading.overlapped.hEvent;
    DWORD waited = WaitForMultipleObjects(count, events, FALSE, left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left));
    if (waited == WAIT_TIMEOUT) continue;  // the deadline, seen above
    if (waited == WAIT_FAILED) {
      outcome = m_over = e_filter::failed;
      break;
    }
    DWORD moved = 0;
    if (writing.pending && WaitForSingleObject(writing.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
      writing.pending = false;
      if (!GetOverlappedResult(to, &writing.overlapped, &moved, FALSE)) {
        ended(m_to, to, GetLastError());
        break;
      }
      written += moved;
    }
    if (reading.pending && WaitForSingleObject(reading.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
      reading.pending = false;
      if (!GetOverlappedResult(from, &reading.overlapped, &moved, FALSE)) {
        if (!ended(m_from, from, GetLastError())) break;
      } else if (!keep(moved)) {
        outcome = m_over = e_filter::failed;
        break;
      }
    }
  }
  // Nothing stays pending past this call: block and the input are its own.
  writing.cancel(to);
  if (!keep(reading.cancel(from)) && outcome == e_filter::done) outcome = m_over = e_filter::failed;
  return outcome;
}

e_filter t_filter::feed(const void* bytes, std::uint32_t size) {
  if (m_over != e_filter::done || m_pid <= 0) return m_over == e_filter::done ? e_filter::failed : m_over;
  return exchange(static_cast<const char*>(bytes), size);
}

e_filter t_filter::finish(int& status) {
  status = -1;
  if (m_to >= 0) _close(m_to);
  m_to = -1;
  if (m_pid <= 0) return m_over == e_filter::done ? e_filter::failed : m_over;
  if (m_over == e_filter::done) exchange(nullptr, 0);
  // Its output closed, it may still run: its end is awaited until the deadline.
  HANDLE process = reinterpret_cast<HANDLE>(m_pid);
  if (m_over == e_filter::done) {
    std::int64_t left = m_deadline - now_ms();
    DWORD waited = left <= 0 ? WAIT_TIMEOUT
                             : WaitForSingleObject(process, left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left));
    if (waited == WAIT_TIMEOUT) m_over = e_filter::timed_out;
    else if (waited != WAIT_OBJECT_0) m_over = e_filter::failed;
  }
  DWORD code = 0;
  if (m_over == e_filter::done && !GetExitCodeProcess(process, &code)) m_over = e_filter::failed;
  if (m_over != e_filter::done) {
    end_run();
    return m_over;
  }
  end_run();
  m_over = e_filter::failed;  // nothing more to finish
  // An exception that ended it leaves its code (an NTSTATUS error) as the status.
  status = static_cast<int>(code);
  return code >= 0xC0000000u ? e_filter::crashed : e_filter::done;
}

}  // namespace n_system
