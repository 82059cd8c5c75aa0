// The log's own formatter and its CR LF writer.
#include "common/log_stream.h"

#include <charconv>
#include <cstring>

#include "os/os_calls.h"

namespace qel {

#if defined(_WIN32)
const char* const kLogPath = "modules\\Qel.log";
const char* const kPortFilePath = "modules\\Qel.ini";
#else
const char* const kLogPath = "modules/Qel.log";
const char* const kPortFilePath = "modules/Qel.ini";
#endif

namespace {

void Flush(LogStream* log) {
  if (log->used != 0) std::fwrite(log->pending, 1, log->used, log->file);
  log->used = 0;
}

// Text that would overflow the buffer flushes it first, so bytes keep their order. With used 2000
// and length 100, the buffer is flushed and the text is copied at 0. Text of 2048 bytes or more
// then bypasses the buffer.
void PutRaw(LogStream* log, const char* text, std::size_t length) {
  if (length == 0) return;
  // A stream whose file never opened drops everything written to it.
  if (log->file == nullptr) return;
  if (log->used + length > sizeof log->pending) Flush(log);
  if (length >= sizeof log->pending) {
    std::fwrite(text, 1, length, log->file);
    return;
  }
  std::memcpy(log->pending + log->used, text, length);
  log->used += length;
}

// Text mode: each LF goes out as CR LF.
void Put(LogStream* log, const char* text, std::size_t length) {
  // Each line piece is written raw and every LF is replaced by "\r\n": "a\nb" goes out as "a",
  // "\r\n", "b".
  const char* end = text + length;
  while (text < end) {
    const char* newline = static_cast<const char*>(std::memchr(text, '\n', end - text));
    if (newline == nullptr) {
      PutRaw(log, text, end - text);
      return;
    }
    PutRaw(log, text, newline - text);
    PutRaw(log, "\r\n", 2);
    text = newline + 1;
  }
}

void PutPadded(LogStream* log, const char* digits, std::size_t length, int width, char pad) {
  // A '-' sign goes before zero padding, as printf puts it.
  if (pad == '0' && length > 0 && digits[0] == '-') {
    Put(log, digits, 1);
    ++digits;
    --length;
    --width;
  }
  // Padding goes on the left, and only up to `width`. For "-5" with width 4 and pad '0', the sign
  // goes first and width drops to 3, so the result is "-005".
  for (int i = static_cast<int>(length); i < width; ++i) Put(log, &pad, 1);
  Put(log, digits, length);
}

}  // namespace

void LogFormatArgs(LogStream* log, const char* format, const log_format::Arg* args,
                   std::size_t count) {
  using log_format::Kind;
  if (log == nullptr || log->file == nullptr) return;
  std::size_t next = 0;
  // `run` marks the literal text not yet written. It is emitted up to each '%' and again after the
  // last conversion.
  const char* run = format;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    Put(log, run, p - run);
    ++p;
    char pad = ' ';
    if (*p == '0') {
      pad = '0';
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    // "%%" writes one percent sign and takes no argument.
    if (*p == '%') {
      Put(log, "%", 1);
      run = p + 1;
      continue;
    }
    // The format was checked against its arguments while compiling; this guards
    // only against reading past them.
    if (*p == '\0' || next == count) return;
    const log_format::Arg& arg = args[next++];
    // Wide enough for any double in fixed notation with six decimals.
    char number[400];
    char* end = number;
    switch (arg.kind) {
      case Kind::kSigned:
        end = std::to_chars(number, number + sizeof number, arg.whole).ptr;
        break;
      case Kind::kUnsigned:
        end = std::to_chars(number, number + sizeof number, arg.natural).ptr;
        break;
      case Kind::kReal:
        // Reals are written in fixed notation with six decimals, as %f would: 1.5 becomes
        // "1.500000".
        end = std::to_chars(number, number + sizeof number, arg.real, std::chars_format::fixed, 6)
                  .ptr;
        break;
      case Kind::kText: {
        const log_format::Text text =
            arg.text.data == nullptr ? log_format::Text{"(null)", sizeof "(null)" - 1} : arg.text;
        // Text is padded only with spaces, even after a '0' flag.
        PutPadded(log, text.data, text.size, width, ' ');
        break;
      }
    }
    if (arg.kind != Kind::kText) PutPadded(log, number, end - number, width, pad);
    run = p + 1;
  }
  Put(log, run, std::strlen(run));
}

void LogWrite(LogStream* log, std::string_view text) {
  if (log == nullptr) return;
  Put(log, text.data(), text.size());
}

LogStream LogOpen(bool truncate) {
  LogStream log;
  // Binary mode keeps the C runtime from turning the CR LF written here into CR CR LF on Windows.
  log.file = os::Os().fopen(kLogPath, truncate ? "wb" : "ab");
  return log;
}

void LogClose(LogStream* log) {
  if (log->file != nullptr) {
    // Pending text lives only in this buffer, so it must be written before fclose. Clearing `file`
    // afterwards makes later writes and a second close do nothing.
    Flush(log);
    std::fclose(log->file);
  }
  log->file = nullptr;
}

}  // namespace qel
