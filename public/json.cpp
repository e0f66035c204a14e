#include "public/json.h"

#include <nlohmann/json.hpp>

#include "public/text.h"

namespace pub {

using Json = nlohmann::ordered_json;

std::string encodeJsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendJsonString(text, out);
  return out;
}

namespace {

// One ASCII character as the record's wire form writes it: the usual JSON
// escapes, and <, > and & as \u escapes.
void appendAsciiEscaped(unsigned char c, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '<':
      out += "\\u003c";
      return;
    case '>':
      out += "\\u003e";
      return;
    case '&':
      out += "\\u0026";
      return;
    default:
      if (c >= 0x20) {
        out += static_cast<char>(c);
        return;
      }
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
  }
}

}  // namespace

void appendJsonString(std::string_view text, std::string& out) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      appendAsciiEscaped(c, out);
      ++i;
      continue;
    }
    // Invalid UTF-8 becomes U+FFFD; the line and paragraph separators are
    // escaped.
    size_t length = utf8SequenceLength(text.substr(i));
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view sequence = text.substr(i, length);
    if (sequence == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (sequence == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += sequence;
    }
    i += length;
  }
  out += '"';
}

namespace {

Error parseJsonText(std::string_view bytes, Json& out) {
  try {
    // When parse throws, the assignment does not happen and out keeps its earlier value.
    out = Json::parse(bytes);
    return {};
  } catch (const Json::exception& e) {
    // A syntax error, or a number too large for a double (1e999), which
    // nlohmann reports as out of range.
    std::string text = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, ..." reads
    // better without its bracketed tag.
    size_t tag = text.find("] ");
    return Error(tag == std::string::npos ? text : text.substr(tag + 2));
  }
}

Error expectObject(const Json& json, const char* record) {
  if (json.is_object()) return {};
  return Error(std::string("json: cannot unmarshal ") + json.type_name() + " into " + record);
}

void readField(const Json& object, const char* key, std::string& field, Error& err) {
  auto it = object.find(key);
  // An explicit null counts as a missing key: the field keeps its value and no error is set.
  if (it == object.end() || it->is_null()) return;
  if (it->is_string()) {
    field = it->get<std::string>();
  } else if (!err) {
    err =
        Error(std::string("json: cannot unmarshal ") + it->type_name() + " into field \"" + key + "\" of type string");
  }
}

void readField(const Json& object, const char* key, long long& field, Error& err) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  // The test is on how the number is written: 5 passes, while 5.0 and "5" are type errors that
  // leave the field as it was.
  if (it->is_number_integer()) {
    field = it->get<long long>();
  } else if (!err) {
    err = Error(std::string("json: cannot unmarshal ") + it->type_name() + " into field \"" + key + "\" of type int64");
  }
}

}  // namespace

struct JsonReader::Tree {
  explicit Tree(Json value) : json(std::move(value)) {}
  Json json;
};

// The tree starts as JSON null, so before a parse expectObject reports an error and readField
// finds nothing.
JsonReader::JsonReader() : tree_(std::make_unique<Tree>(Json())) {}
// Defined here because destroying the unique_ptr needs the complete Tree, which the header only
// declares.
JsonReader::~JsonReader() = default;

Error JsonReader::parse(std::string_view bytes) { return parseJsonText(bytes, tree_->json); }

// The pub:: is needed: inside the class the plain name finds the member, not the helper.
Error JsonReader::expectObject(const char* record) const { return pub::expectObject(tree_->json, record); }

void JsonReader::readField(const char* key, std::string& field, Error& err) const {
  // A tree that is no object is passed over without an error; expectObject is what reports it.
  if (tree_->json.is_object()) pub::readField(tree_->json, key, field, err);
}

void JsonReader::readField(const char* key, long long& field, Error& err) const {
  if (tree_->json.is_object()) pub::readField(tree_->json, key, field, err);
}

void JsonObjectWriter::key(const char* name) {
  // The text starts as "{", so a size of 1 means no field yet and no comma: a=1 then b=2 gives
  // {"a":1,"b":2}.
  if (out_.size() > 1) out_ += ',';
  appendJsonString(name, out_);
  out_ += ':';
}

JsonObjectWriter& JsonObjectWriter::field(const char* name, std::string_view value) {
  key(name);
  appendJsonString(value, out_);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::field(const char* name, long long value) {
  key(name);
  out_ += std::to_string(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::field(const char* name, const JsonObjectWriter& object) {
  key(name);
  // text() returns a closed copy, so fields added to the nested object later do not show up here.
  out_ += object.text();
  return *this;
}

ReliedFields checkReliedFields(std::string_view bytes, std::initializer_list<const char*> integerKeys,
                               std::initializer_list<const char*> stringKeys) {
  Json json;
  Error err = parseJsonText(bytes, json);
  if (!err) err = expectObject(json, "reply");
  // Text that does not parse and JSON that is no object both end here, with jsonObject false.
  if (err) return {err, false};
  // The values read are thrown away; only err matters. It keeps the first mismatch, so a bad
  // integer field is reported ahead of a bad string field.
  long long number = 0;
  std::string text;
  for (const char* key : integerKeys) readField(json, key, number, err);
  for (const char* key : stringKeys) readField(json, key, text, err);
  return {err, true};
}

}  // namespace pub
