#include "door/show_file.h"

#include <algorithm>
#include <limits>
#include <vector>
#include "base/text.h"

#include "base/failures.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "platform/files.h"
#include "term/clear.h"
#include "term/put_text.h"
#include "term/screen_copy.h"

namespace {

constexpr int kPageLines = 21;

// A file's lines as they are read, a piece at a time, so a long file (the scoreboard of
// a big board) is never held whole. Lines end in CR LF; a lone LF (a file written on
// Linux) ends one too, a lone CR stays part of its line. A DOS text file ends at its
// first Ctrl-Z.
struct LineReader {
  std::string path;  // for the error log
  platform::FileReader file;
  std::string buffer;
  size_t pos = 0;
  bool ended = false;
};

bool NextLine(LineReader& r, std::string& line) {
  for (;;) {
    const size_t lf = r.buffer.find('\n', r.pos);
    if (lf != std::string::npos) {
      const size_t stop = lf > r.pos && r.buffer[lf - 1] == '\r' ? lf - 1 : lf;
      line.assign(r.buffer, r.pos, stop - r.pos);
      r.pos = lf + 1;
      return true;
    }
    if (r.ended) {
      if (r.pos >= r.buffer.size()) return false;
      line.assign(r.buffer, r.pos);
      r.pos = r.buffer.size();
      return true;
    }
    r.buffer.erase(0, r.pos);
    r.pos = 0;
    const size_t had = r.buffer.size();
    r.buffer.resize(had + (1 << 14));
    size_t got = 0;
    const int code = platform::ReadPiece(r.file, r.buffer.data() + had, r.buffer.size() - had, got);
    if (code != 0) ReportFileError(static_cast<int16_t>(code), loc::kShowFileRead, r.path);
    r.buffer.resize(had + got);
    const size_t eof = r.buffer.find('\x1A', had);
    if (eof != std::string::npos) r.buffer.resize(eof);
    r.ended = got == 0 || eof != std::string::npos;
  }
}

// Art saves the cursor near its start. The whole sequence is looked for, not only
// its "[s" tail: a player named "x[s" on the scoreboard must not turn the table into
// one unbroken piece of art for every caller.
bool IsAnsiArt(const std::vector<std::string>& lines) {
  for (size_t k = 0; k < lines.size() && k < 3; ++k)
    if (lines[k].find("\x1b[s") != std::string::npos) return true;
  return false;
}

void ShowRaw(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line;
  DrawOutput([&](platform::Screen& s) { s.Write(joined + "\r\n"); });
  SendToCaller(joined + std::string(1, '\0'));
  caller.cursorRow = static_cast<int16_t>(std::min<size_t>(lines.size(), std::numeric_limits<int16_t>::max()));
}

void ShowLines(std::vector<std::string> first, LineReader& rest, int16_t displayMode) {
  int page = 1;
  std::string line;
  for (size_t k = 0; k < first.size() || NextLine(rest, line); ++k) {
    if (k < first.size()) line = std::move(first[k]);
    if (displayMode == 2) {
      PutText(line, 15, 0, 0, 0, 0, 0, 0, 0, 0);
    } else {
      if (caller.localDisplay == -1) platform::LocalScreen().SetColour(MakeAttribute(15, 0));
      DrawOutput([&](platform::Screen& s) { s.Write(line + "\r\n"); });
      SendToCaller(line + std::string(1, '\0') + caller.lineEnd);
    }
    if (caller.cursorRow < std::numeric_limits<int16_t>::max()) ++caller.cursorRow;
    caller.cursorColumn = 1;
    if (++page == kPageLines + 1) {
      MorePrompt();
      if (caller.lastInput == "E" || caller.lastInput == "e") return;
      page = 1;
      ClearScreen(0);
    }
  }
}

void Prompt(const std::string& ansiText, const std::string& plainText) {
  PlainCallerRelease asked;
  const bool ansi = caller.ansiRemote == -1;
  if (caller.cursorRow == 23)
    NewLines(1);
  else
    ClearToEol(23, 1, 0);
  if (ansi)
    PutText(ansiText, 12, 0, 0, 0, 23, 1, 0, 1, 0);
  else
    PutText(plainText, 15, 0, 0, 0, 0, 0, 1, 0, 0);
  caller.noNewLineOnce = 1;
  GetInput(1, 0, 10, 0);
  if (ansi) ClearToEol(23, 1, 0);
}

// A name as DOS takes it: up to its first NUL and at most 79 characters.
std::string DosName(const std::string& name) {
  std::string n = name.substr(0, name.find('\0'));
  if (n.size() > 79) n.resize(79);
  return n;
}

}  // namespace

int16_t FileExists(const std::string& name) {
  const std::string n = DosName(name);
  if (n.empty()) return 0;
  return platform::FileReadable(platform::ResolvePath(n)) ? -1 : 0;
}

void ShowFile(const std::string& fileName, int16_t pauseAtEnd, int16_t displayMode) {
  const std::string name = TrimBlanks(fileName);
  if (FileExists(name) == 0) {
    NewLines(1);
    PutText("File not found!", 12, 0, 0, 1, 0, 0, 1, 1, 0);
    DelaySeconds(2);
    return;
  }
  if (displayMode == 1)
    ClearScreen(0);
  else
    PutText("", 15, 0, 0, 0, 1, 1, 0, 0, 0);

  LineReader reader;
  reader.path = platform::ResolvePath(DosName(name));
  int code = platform::OpenReader(reader.path, reader.file, false);
  if (code != 0) ReportFileError(static_cast<int16_t>(code), loc::kShowFileRead, reader.path);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 3 && NextLine(reader, line);) lines.push_back(line);

  if (IsAnsiArt(lines)) {
    for (std::string line; NextLine(reader, line);) lines.push_back(line);
    ShowRaw(lines);
  } else {
    ShowLines(std::move(lines), reader, displayMode);
  }

  if (pauseAtEnd == 1) PausePrompt();
}

void PausePrompt() { Prompt(" Press <%}ENTER}> to Continue ", std::string(27, ' ') + "Press <ENTER> to Continue"); }

void MorePrompt() {
  Prompt(" Press <%}ENTER}> to Continue or <%}E}> to Exit ",
         std::string(20, ' ') + "Press <ENTER> to Continue or <E> to Exit");
}
