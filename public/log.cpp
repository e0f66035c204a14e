#include "public/log.h"

#include <algorithm>
#include <ctime>

#include "build_config.h"
#include "public/clock.h"
#include "public/console.h"
#include "public/env.h"
#include "public/json_string.h"
#include "public/text.h"
#include "public/user.h"

namespace pub {

namespace detail {

std::string renderMessage(const std::vector<MessagePiece>& pieces) {
  std::string message;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && !pieces[i - 1].isString && !pieces[i].isString) message += ' ';
    message += pieces[i].text;
  }
  return message;
}

void writeRecord(const LogSite& site, std::string_view msgtype, std::string message) {
  if (site.level == "debug" && Loglevel != "debug") return;
  logs record = logBase(site.where);
  record.Host = User_computername;
  record.Level = site.level;
  record.MsgType = msgtype;
  record.Message = std::move(message);
  logDeal(site.level, record);
}

}  // namespace detail

std::string baseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string shortFunctionName(std::string_view signature) {
  // Cut the parameter list: the first '(' outside template brackets.
  int depth = 0;
  size_t end = signature.size();
  for (size_t i = 0; i < signature.size(); ++i) {
    char c = signature[i];
    if (c == '<') ++depth;
    if (c == '>' && depth > 0) --depth;
    if (c == '(' && depth == 0 && !signature.substr(0, i).ends_with("operator")) {
      end = i;
      break;
    }
  }
  std::string_view name = signature.substr(0, end);
  // Drop template arguments at the end of the name.
  if (!name.empty() && name.back() == '>') {
    int nest = 0;
    for (size_t i = name.size(); i-- > 0;) {
      if (name[i] == '>') ++nest;
      if (name[i] == '<' && --nest == 0) {
        name = name.substr(0, i);
        break;
      }
    }
  }
  // Drop the return type, then every qualifier.
  size_t blank = name.find_last_of(' ');
  if (blank != std::string_view::npos) name = name.substr(blank + 1);
  size_t colons = name.rfind("::");
  if (colons != std::string_view::npos) name = name.substr(colons + 2);
  while (!name.empty() && (name.front() == '*' || name.front() == '&')) name.remove_prefix(1);
  return name.empty() ? "???" : std::string(name);
}

logs logBase(const SourceLocation& where) {
  logs record;
  record.Time = formatLocalTimeNow();
  std::string file = baseName(where.file_name() ? where.file_name() : "");
  std::string function =
      where.function_name() && *where.function_name() ? shortFunctionName(where.function_name()) : std::string("???");
  record.Hook = file + ":" + std::to_string(where.line()) + ":" + function;
  record.Version = COLLECTOR_VERSION;
  return record;
}

std::string styledLine(const std::string& level, std::string_view text, bool colour) {
  std::string line;
  if (colour) {
    const char* codes = "0;32";
    if (level == "debug") codes = "0;36";
    if (level == "error") codes = "97;41";
    line = std::string("\x1b[") + codes + "m";
    line += text;
    line += "\x1b[0m";
  } else {
    line = text;
  }
  line += '\n';
  return line;
}

bool colourEnabled(std::string_view noColor, std::string_view term) {
  return noColor.empty() && term != "dumb" && console::stdoutIsTerminal();
}

bool showColour(bool colourWanted, const std::function<bool()>& enableEscapes) {
  return colourWanted && enableEscapes();
}

Error encodeRecord(const logs& record, std::string& out) {
  // Written directly rather than through a JSON tree: a record is seven
  // strings, and this is the one encoding done for every record.
  const std::pair<const char*, const std::string*> fields[] = {
      {"\"_Time\":", &record.Time},      {",\"_Hook\":", &record.Hook},  {",\"_Version\":", &record.Version},
      {",\"_Host\":", &record.Host},     {",\"Level\":", &record.Level}, {",\"MsgType\":", &record.MsgType},
      {",\"Message\":", &record.Message}};
  out.clear();
  out.reserve(128 + record.Message.size() + record.Hook.size());
  out += '{';
  for (const auto& [key, value] : fields) {
    out += key;
    appendJsonString(*value, out);
  }
  out += '}';
  return {};
}

std::string encodeBoundedRecord(const logs& record) {
  std::string out;
  encodeRecord(record, out);
  if (out.size() <= MaxRecordBytes) return out;
  // Only the message is cut: a record whose other fields, with an empty
  // message and the cut mark, are too long goes out whole, if a datagram
  // can carry it.
  logs cut = record;
  const std::string& message = record.Message;
  auto encodeKeeping = [&](size_t keep) {
    cut.Message = message.substr(0, keep) + "…(" + std::to_string(message.size() - keep) + " bytes cut)";
    encodeRecord(cut, out);
    return out.size() <= MaxRecordBytes;
  };
  if (!encodeKeeping(0)) {
    encodeRecord(record, out);
    return out;
  }
  // The longest start of the message, cut at a character boundary, with
  // which the record fits: escapes make the encoded length differ from the
  // message's, so it is searched for.
  // A message of MaxRecordBytes bytes alone would not fit: the search
  // starts below that, whatever the message's length.
  size_t fits = 0, tooLong = std::min(message.size(), MaxRecordBytes);
  while (tooLong - fits > 1) {
    size_t middle = fits + (tooLong - fits) / 2;
    (encodeKeeping(utf8Prefix(message, middle)) ? fits : tooLong) = middle;
  }
  encodeKeeping(utf8Prefix(message, fits));
  return out;
}

bool recordsToConsole() { return !DomainComputer() && Windows() && isDomainLogon(); }

namespace {

// The process's one sink: records have one way out.
RecordSink* recordSink = nullptr;

}  // namespace

RecordSink* installRecordSink(RecordSink* sink) {
  RecordSink* previous = recordSink;
  recordSink = sink;
  return previous;
}

void SendLog(const std::string& message, const RecordOrigin& origin) {
  if (recordSink) recordSink->send(message, origin);
}

namespace {

// The writer is the Hook's last field.
RecordOrigin originOf(const logs& record) {
  size_t colon = record.Hook.rfind(':');
  return {record.MsgType, colon == std::string::npos ? record.Hook : record.Hook.substr(colon + 1), record.Level,
          record.Level == "error" ? record.Message : std::string()};
}

}  // namespace

void logDeal(const std::string& level, const logs& record) {
  std::string textbyte = encodeBoundedRecord(record);
  if (!recordsToConsole()) {
    SendLog(textbyte, originOf(record));
    return;
  }
  if (recordSink) recordSink->show(level, textbyte);
}

}  // namespace pub
